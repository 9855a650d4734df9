// One decoder of the picture library per target, chosen by TARVO_FUZZ_DECODER at build
// time: the header read, then a full decode when the picture is small enough for the
// fuzzer's memory limit, then the bounded decoder that renditions use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures/decoders.h"
#include "pictures/jpeg_codec.h"
#include "pictures/sized_decoder.h"

namespace {

// Runs one decoder twice over the same bytes: Decode with a null out asks for the header alone,
// with a bitmap for the pixels as well. Between the two calls the entry point drops pictures whose
// header announces more than kFuzzPixels, 4,194,304 pixels or 2048 x 2048. Only a picture that
// decodes in full goes on to the sized decoder. Refusal is a normal outcome and no pixels are
// compared, so a target fails only by crashing, hanging or a sanitizer's report.
constexpr std::int64_t kFuzzPixels = 4 << 20;

bool Decode(const std::uint8_t* data, std::size_t size, pictures::PictureInfo* info, pictures::Bitmap* out,
            std::string* error) {
    using namespace pictures;
    const std::string which = TARVO_FUZZ_DECODER;
    if (which == "jpeg") {
        // Each JPEG pass gets its own source, so none starts where an earlier one stopped reading.
        MemorySource header(data, size);
        if (!ReadJpegHeader(&header, info, error)) return false;
        if (!out) return true;
        MemorySource source(data, size);
        if (static_cast<std::int64_t>(info->width) * info->height <= kFuzzPixels) {
            MemorySource progressive(data, size);
            Bitmap drawn;
            // The result is dropped: DecodeJpeg alone decides what Decode returns.
            DecodeJpegProgressive(&progressive, &drawn, nullptr, nullptr, error);
        }
        return DecodeJpeg(&source, 8, out, error);
    }
    if (which == "png") return DecodePng(data, size, info, out, error);
    if (which == "tiff") return DecodeTiff(data, size, info, out, error);
    if (which == "gif") return DecodeGif(data, size, info, out, error);
    if (which == "bmp") return DecodeBmp(data, size, info, out, error);
    if (which == "pnm") return DecodePnm(data, size, info, out, error);
    if (which == "tga") return DecodeTga(data, size, info, out, error);
    if (which == "pcx") return DecodePcx(data, size, info, out, error);
    if (which == "sgi") return DecodeSgi(data, size, info, out, error);
    if (which == "psd") return DecodePsd(data, size, info, out, error);
    if (which == "iff") return DecodeIff(data, size, info, out, error);
    // A name that matches no branch ends every input at the header call.
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pictures::PictureInfo info;
    std::string error;
    if (!Decode(data, size, &info, nullptr, &error)) return 0;
    // Widened before multiplying, since 65535 x 65535 overflows a 32-bit int.
    if (static_cast<std::int64_t>(info.width) * info.height > kFuzzPixels) return 0;
    pictures::Bitmap out;
    if (Decode(data, size, &info, &out, &error)) {
        pictures::PLSizedAnyPicDecoder sized(96, 96);
        pictures::Bitmap thumb;
        if (sized.Open(data, size, &error)) sized.GetImage(&thumb, &error);
    }
    return 0;
}
