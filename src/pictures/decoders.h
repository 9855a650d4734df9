// The decoders of every format the library reads, each over bytes in memory, and the
// content detection that picks one. Each fills a PictureInfo from the header and, when
// `out` is not null, decodes the first picture of the file into it at full size (32 bits
// per pixel, bitmap.h; transparent pixels are laid on white, unless the caller asks to keep
// a PNG's alpha for the find-alike signature).
//
// A header that asks for more than the library's bounds, a truncated file or a hostile
// one ends with false and a text before anything large is allocated: sizes are checked
// against the bytes the file has wherever its format allows, and a picture of more pixels
// than its coding can expand its bytes to (DataCanHold, bitmap.h; each decoder names its
// ratio) is refused, and past kPixelBudget one that its bytes do not hold densely, so that
// no file costs a bitmap far larger than itself.
//
// Threading: none; every call is independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures/bitmap.h"
#include "pictures/jpeg_codec.h"

namespace pictures {

// The pixels a picture decoded whole may have at any ratio its coding allows: beyond them a
// ratio alone bounds nothing, since a file padded to the size the ratio asks for (a few
// hundred kilobytes) would still decode into a bitmap of a gigabyte. The viewer keeps pictures
// to the same budget.
constexpr std::int64_t kPixelBudget = 40'000'000;
// Past the budget a picture's file must hold a byte for every this many pixels, as an
// uncompressed one-bit picture does: its bitmap then costs at most 32 bytes a byte of file.
constexpr std::uint64_t kPixelsPerByteOverBudget = 8;
// True when a picture of `pixels` pixels from `bytes` bytes of data may be decoded whole:
// within the budget, or dense enough past it. Every decoder asks it, beside its coding's
// ratio (DataCanHold), before it allocates; JPEG only where it decodes at full scale.
bool WholeDecodeAllowed(std::uint64_t pixels, std::uint64_t bytes);

// The image type code of the content (picture_info.h's numbers), 0 when unknown.
int DetectImageType(const std::uint8_t* data, std::size_t size);

bool DecodePng(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error,
               bool keep_alpha = false);
bool DecodeTiff(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
bool DecodeGif(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
bool DecodeBmp(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
// PGM and PPM, plain and raw.
bool DecodePnm(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);

bool DecodeTga(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
bool DecodePcx(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
bool DecodeSgi(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
// The merged picture of a Photoshop file (8 bits per channel: grey, indexed, RGB, CMYK).
bool DecodePsd(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
// IFF interleaved bitmaps (1-8 planes with a colour map, or 24 planes).
bool DecodeIff(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error);
// Targa files have no signature: a header whose fields are all plausible.
bool LooksLikeTga(const std::uint8_t* data, std::size_t size);

// By detected type; JPEG at full size. False for an unknown format. `keep_alpha` leaves a
// PNG's transparency in the bitmap (Bitmap::alpha) instead of laying it on white.
bool DecodeAny(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error,
               bool keep_alpha = false);

}  // namespace pictures
