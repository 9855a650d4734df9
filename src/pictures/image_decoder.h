// CLiveImageDecoder turns picture files into renditions (JPEG bytes at a bounded size) and
// JPEG bytes into renditions; CLiveImageEncoder turns bitmaps into JPEG bytes. The
// decoder is the IImageDecoder the database uses.
//
// A rendition keeps the picture's aspect, is never enlarged and records its real size.
// Failures (unreadable file, unknown format, corrupt data, a picture beyond the bounds)
// give null; nothing is reported to the user here.
//
// Threading: both are stateless; any thread may call them, several at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/picture_services.h"
#include "pictures/bitmap.h"

namespace pictures {

// The most a progressive picture another member sent larger than asked may cost to shrink (its
// coefficients, full size at any scale): a 10-megapixel photograph's.
inline constexpr std::uint64_t kMaxShrunkCoefficientBytes = 32u << 20;

class CLiveImageDecoder : public IImageDecoder {
  public:
    RenditionPtr ImageFromJpeg(std::vector<std::uint8_t> bytes) override;
    RenditionPtr ImageWithin(std::vector<std::uint8_t> bytes, int width, int height) override;
    // Decodes bounded to width x height, rotates by quarter turns clockwise (90, 180; any
    // other non-zero rotation as three quarter turns, -90 included), and encodes a
    // progressive, optimised JPEG of `quality`.
    RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                  int rotation) override;
    bool ReadPictureInfo(const std::string& path, int* width, int* height, int* bits_per_pixel) override;

    // The same from bytes already in memory.
    static RenditionPtr DecodeBytesToJpeg(const std::uint8_t* data, std::size_t size, int width, int height,
                                          int quality, int rotation, std::string* error = nullptr);
    // The whole picture, full size; false when it cannot be read.
    static bool DecodeFileToDib(const std::string& path, Bitmap* out);
};

class CLiveImageEncoder {
  public:
    // Baseline, optimised coding.
    static bool EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>* out);
    static bool EncodeJpegProgressive(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>* out);
};

}  // namespace pictures
