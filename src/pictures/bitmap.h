// The one pixel layout of the picture library and the filters that work on it.
//
// A Bitmap is 32 bits per pixel, rows top to bottom with no padding, each pixel the four
// bytes B, G, R, X in memory (libjpeg-turbo's JCS_EXT_BGRX, so the JPEG codec reads and
// writes it without a conversion). X is ignored and written as 255, except in a bitmap
// whose `alpha` is set: a decoder asked to keep transparency leaves the straight
// (unpremultiplied) alpha there, so that the find-alike signature reads the stored colours;
// FlattenAlpha lays such a bitmap on white before anything shows it. Bitmaps are plain
// values: a decoder fills one, the caller owns it; share one as std::shared_ptr<const
// Bitmap> once made. Only the viewer turns one into a window-system bitmap, on its thread.
//
// Every filter returns a new bitmap (or an empty one when the input is empty), never
// enlarges beyond what it is asked for, and keeps each side at least 1.
//
// Threading: none; a bitmap is used by one thread at a time, or read by many once shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

// Largest side and pixel count any decoder allocates; a header asking for more is refused
// before anything is allocated.
constexpr int kMaxSide = 32000;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;  // 1 GiB of pixels

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4
    bool alpha = false;                // X holds straight alpha (see above)

    bool Empty() const { return width <= 0 || height <= 0; }
    // Makes room for width x height pixels (filled with opaque black); false (bitmap left
    // empty) for a size outside the bounds or when memory runs out.
    bool Allocate(int w, int h);
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
};

// Lays a bitmap with alpha on white and makes it opaque (alpha cleared); nothing for an
// opaque one.
void FlattenAlpha(Bitmap* bitmap);

// True when a picture of w x h may be allocated.
bool SizeAllowed(std::int64_t w, std::int64_t h);

// The size that fits w x h into max_w x max_h keeping the aspect (each side at least 1);
// the size itself when it fits already.
void FitSize(int w, int h, int max_w, int max_h, int* out_w, int* out_h);

enum class ResizeFilter { kBilinear, kGaussian };
// Resamples to exactly w x h; the kernel widens with the reduction so that a large
// reduction averages instead of skipping pixels. Alpha is resampled like the colours.
Bitmap Resize(const Bitmap& in, int w, int h, ResizeFilter filter = ResizeFilter::kBilinear);

// Quarter turns clockwise: 90, 180, 270; -90 is 270, -180 is 180, -270 is 90; any other
// value that is not a multiple of 90 is treated as 270, 0 returns a copy.
Bitmap Rotate(const Bitmap& in, int degrees);
// Normalises a rotation to 0, 90, 180 or 270.
int NormaliseRotation(int degrees);

// The centred w x h part (clamped to the bitmap).
Bitmap CropCentre(const Bitmap& in, int w, int h);

}  // namespace pictures
