// EXIF orientation: how a camera says its stored pixels are to be turned to stand upright.
// A portrait photograph is usually stored landscape with orientation 6 or 8; whatever
// shows a picture (thumbnails, renditions, the viewer) applies the tag, while the
// find-alike signature stays on the stored pixel order that every client reads.
//
// Orientation values (row 0 / column 0 of the stored picture):
//   1 top / left (as stored)      2 top / right (mirrored)     3 bottom / right (half turn)
//   4 bottom / left (flipped)     5 left / top (transposed)    6 right / top (quarter turn clockwise)
//   7 right / bottom (transverse) 8 left / bottom (quarter turn anticlockwise)
// 5 to 8 swap width and height.
//
// Threading: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures/bitmap.h"

namespace pictures {

// The EXIF block starts in an APP1 segment near the file's head, before the first frame:
// the bytes of a file's head that are read for it.
inline constexpr std::size_t kExifHeadBytes = 128 * 1024;

// The orientation tag of a JPEG file's EXIF block (1 .. 8); 1 when the bytes are not a
// JPEG, have no EXIF block or no valid tag.
int ExifOrientationOf(const std::uint8_t* data, std::size_t size);
// The same for a file; reads only the head of it.
int ExifOrientationOfFile(const std::string& path);

inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The bitmap turned upright; a copy for 1 and for values outside 1 .. 8.
Bitmap ApplyOrientation(const Bitmap& in, int orientation);

}  // namespace pictures
