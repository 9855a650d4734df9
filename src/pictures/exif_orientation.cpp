/*
 * Finds the EXIF block of a JPEG by walking its markers, lets libexif read the orientation tag,
 * and moves a bitmap's pixels so that the picture stands upright. The file variant reads a bounded
 * head into memory and hands it to the buffer variant, which locates the block before libexif sees
 * anything. Every failure on that path ends in 1, the value that leaves pixels as stored, so
 * callers need no error branch. Turning the bitmap is a separate step that takes only the number.
 */
#include "pictures/exif_orientation.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pictures {
namespace {

// The body of the first APP1 segment that holds EXIF ("Exif\0\0" and the TIFF block), found
// by walking the markers; false when there is none before the frame starts.
bool FindExifSegment(const std::uint8_t* data, std::size_t size, const std::uint8_t** body, std::size_t* length) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // image data: no EXIF came first
        // The length is big-endian and counts its own two bytes but not the marker: 00 10 means
        // 16, so the next marker is at `at + 18`.
        const std::size_t segment = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
        if (segment < 2) return false;
        const std::size_t begin = at + 4;
        const std::size_t end = at + 2 + segment;
        // Eight is the two length bytes plus the six compared here. An APP1 segment with other
        // content is stepped over like any other segment.
        if (marker == 0xE1 && end <= size && segment >= 8 && std::memcmp(data + begin, "Exif\0\0", 6) == 0) {
            *body = data + begin;
            *length = segment - 2;
            return true;
        }
        // `end` may lie past the buffer; the loop condition then ends the walk.
        at = end;
    }
    return false;
}

struct ExifFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

}  // namespace

int ExifOrientationOf(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* body = nullptr;
    std::size_t length = 0;
    if (!data || !FindExifSegment(data, size, &body, &length)) return 1;
    std::unique_ptr<ExifData, ExifFree> exif(exif_data_new());
    if (!exif) return 1;
    // Read the block as it stands: no tags made up, no maker notes taken apart.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), body, static_cast<unsigned int>(length));
    // The entry belongs to `exif` and is valid only while that lives.
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2)
        return 1;
    // The block states its own byte order: 00 06 is 6 in big-endian but 1536 in little-endian.
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

int ExifOrientationOfFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return 1;
    std::vector<std::uint8_t> head(kExifHeadBytes);
    // A file shorter than the buffer leaves only the bytes read; an empty one gives size 0, which
    // the marker walk rejects.
    head.resize(std::fread(head.data(), 1, head.size(), f.get()));
    return ExifOrientationOf(head.data(), head.size());
}

Bitmap ApplyOrientation(const Bitmap& in, int orientation) {
    if (in.Empty()) return Bitmap();
    if (orientation < 2 || orientation > 8) return in;
    Bitmap out;
    const bool swap = OrientationSwapsSides(orientation);
    const int W = in.width, H = in.height;
    if (!out.Allocate(swap ? H : W, swap ? W : H)) return Bitmap();
    out.alpha = in.alpha;
    const auto* src = reinterpret_cast<const std::uint32_t*>(in.pixels.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(out.pixels.data());
    const int OW = out.width;
    // Each stored pixel is sent to its upright place. With W = 3, H = 2 and orientation 6 the
    // output is 2 x 3, and stored (0, 0) lands at (1, 0), the top right corner.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int dx, dy;
            switch (orientation) {
                case 2: dx = W - 1 - x; dy = y; break;
                case 3: dx = W - 1 - x; dy = H - 1 - y; break;
                case 4: dx = x; dy = H - 1 - y; break;
                case 5: dx = y; dy = x; break;
                case 6: dx = H - 1 - y; dy = x; break;
                case 7: dx = H - 1 - y; dy = W - 1 - x; break;
                default: dx = y; dy = W - 1 - x; break;  // 8
            }
            dst[static_cast<std::size_t>(dy) * OW + dx] = src[static_cast<std::size_t>(y) * W + x];
        }
    }
    return out;
}

}  // namespace pictures
