// The decoders of every format the library reads, each over bytes in memory, and the
// content detection that picks one. Each fills a PictureInfo from the header and, when
// `out` is not null, decodes the first picture of the file into it at full size (32 bits
// per pixel, bitmap.h; transparent pixels are laid on white, unless the caller asks to keep
// a PNG's alpha for the find-alike signature).
//
// A header that asks for more than the library's bounds, a truncated file or a hostile
// one ends with false and a text before anything large is allocated: sizes are checked
// against the bytes the file has wherever its format allows.
//
// Threading: none; every call is independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures/bitmap.h"
#include "pictures/jpeg_codec.h"

namespace pictures {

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
