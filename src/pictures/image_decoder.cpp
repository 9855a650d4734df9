#include "pictures/image_decoder.h"

#include <memory>

#include "pictures/decoders.h"
#include "pictures/exif_orientation.h"
#include "pictures/picture_info.h"
#include "pictures/sized_decoder.h"

namespace pictures {

RenditionPtr CLiveImageDecoder::ImageFromJpeg(std::vector<std::uint8_t> bytes) {
    PictureInfo info;
    MemorySource source(bytes.data(), bytes.size());
    if (bytes.empty() || !LooksLikeJpeg(bytes.data(), bytes.size()) || !ReadJpegHeader(&source, &info, nullptr))
        return nullptr;
    return std::make_shared<CLiveImageObject>(std::move(bytes), info.width, info.height);
}

RenditionPtr CLiveImageDecoder::ImageWithin(std::vector<std::uint8_t> bytes, int width, int height) {
    PictureInfo info;
    MemorySource source(bytes.data(), bytes.size());
    if (bytes.empty() || !LooksLikeJpeg(bytes.data(), bytes.size()) || !ReadJpegHeader(&source, &info, nullptr))
        return nullptr;
    const bool fits = width <= 0 || height <= 0 || (info.width <= width && info.height <= height) ||
                      (info.width <= height && info.height <= width);
    if (fits) return std::make_shared<CLiveImageObject>(std::move(bytes), info.width, info.height);
    // Larger than asked (a 16384 x 16384 "thumbnail"): made again within the box here, on the
    // caller's worker, by a decode scaled down in the JPEG library and refused past the budget,
    // so that no view ever decodes it whole. A progressive one is refused when even its scaled
    // decode would cost too much: its coefficients are kept at full size whatever the scale (a
    // flat 16384 x 16384 picture of a few hundred kilobytes took 806 MB and 2.5 s).
    if (info.progressive && info.coefficient_bytes > kMaxShrunkCoefficientBytes) return nullptr;
    return DecodeBytesToJpeg(bytes.data(), bytes.size(), width, height, CLiveImageDescriptor::kDefaultQuality, 0);
}

namespace {

// Stands the decoded picture upright by its camera's tag, turns it by the user's rotation on
// top and encodes it.
RenditionPtr EncodeRendition(Bitmap bitmap, int orientation, int quality, int rotation, std::string* error) {
    if (orientation != 1) bitmap = ApplyOrientation(bitmap, orientation);
    if (NormaliseRotation(rotation) != 0 && rotation != 0) bitmap = Rotate(bitmap, rotation);
    if (bitmap.Empty()) return nullptr;
    JpegEncodeOptions options;
    options.quality = quality;
    options.optimise = true;
    options.progressive = true;
    std::vector<std::uint8_t> jpeg;
    if (!EncodeJpeg(bitmap, options, &jpeg, error) || jpeg.empty()) return nullptr;
    return std::make_shared<CLiveImageObject>(std::move(jpeg), bitmap.width, bitmap.height);
}

bool SizeAskedFor(int width, int height, std::string* error) {
    if (width > 0 && height > 0) return true;
    if (error) *error = "No size asked for";
    return false;
}

}  // namespace

RenditionPtr CLiveImageDecoder::DecodeBytesToJpeg(const std::uint8_t* data, std::size_t size, int width, int height,
                                                  int quality, int rotation, std::string* error) {
    if (!SizeAskedFor(width, height, error)) return nullptr;
    // A camera's orientation tag stands the picture upright first; the bound applies to the
    // upright picture, and the user's turn comes on top.
    const int orientation = ExifOrientationOf(data, size);
    const bool swap = OrientationSwapsSides(orientation);
    PLSizedAnyPicDecoder decoder(swap ? height : width, swap ? width : height);
    Bitmap bitmap;
    if (!decoder.Open(data, size, error) || !decoder.GetImage(&bitmap, error)) return nullptr;
    return EncodeRendition(std::move(bitmap), orientation, quality, rotation, error);
}

RenditionPtr CLiveImageDecoder::DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                                 int rotation) {
    if (!SizeAskedFor(width, height, nullptr)) return nullptr;
    // A JPEG streams from the file: a large photograph never sits in memory whole beside
    // the codec's own buffers. The orientation comes from the head the header is read from.
    int orientation = 1;
    PLSizedAnyPicDecoder decoder(width, height);
    Bitmap bitmap;
    if (!decoder.OpenFile(path, nullptr, &orientation) || !decoder.GetImage(&bitmap, nullptr)) return nullptr;
    decoder.Close();
    return EncodeRendition(std::move(bitmap), orientation, quality, rotation, nullptr);
}

bool CLiveImageDecoder::ReadPictureInfo(const std::string& path, int* width, int* height, int* bits_per_pixel) {
    std::string date;
    return ReadPictureInfoAndExifDate(0, 0, path, &date, width, height, bits_per_pixel);
}

bool CLiveImageDecoder::DecodeFileToDib(const std::string& path, Bitmap* out) {
    std::vector<std::uint8_t> bytes;
    PictureInfo info;
    return ReadFileBytes(path, &bytes, nullptr) && DecodeAny(bytes.data(), bytes.size(), &info, out, nullptr);
}

bool CLiveImageEncoder::EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>* out) {
    JpegEncodeOptions options;
    options.quality = quality;
    return pictures::EncodeJpeg(bitmap, options, out, nullptr) && !out->empty();
}

bool CLiveImageEncoder::EncodeJpegProgressive(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>* out) {
    JpegEncodeOptions options;
    options.quality = quality;
    options.progressive = true;
    return pictures::EncodeJpeg(bitmap, options, out, nullptr) && !out->empty();
}

}  // namespace pictures
