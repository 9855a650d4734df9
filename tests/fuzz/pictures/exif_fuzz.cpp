// The EXIF readers over any bytes: the date texts read by hand from an APP1 block, and the
// orientation, whose marker walk finds the block in a file's head before the library reads it.
// The bytes are read as the block itself and as a file's head, raw and with the block put in
// an APP1 segment after the start of image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/exif_orientation.h"
#include "pictures/jpeg_codec.h"

namespace {

void CheckOrientation(const std::uint8_t* data, std::size_t size) {
    const int orientation = pictures::ExifOrientationOf(data, size);
    if (orientation < 1 || orientation > 8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string orig, dig;
    if (pictures::ReadExifDates(data, size, &orig, &dig) && (orig.size() > size || dig.size() > size))
        std::abort();
    CheckOrientation(data, size);
    if (size + 2 <= 0xFFFF) {
        std::vector<std::uint8_t> head = {0xFF,
                                          0xD8,
                                          0xFF,
                                          0xE1,
                                          static_cast<std::uint8_t>((size + 2) >> 8),
                                          static_cast<std::uint8_t>(size + 2)};
        head.insert(head.end(), data, data + size);
        CheckOrientation(head.data(), head.size());
    }
    return 0;
}
