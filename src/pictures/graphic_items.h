// Graphic items: one bitmap drawn into another at a place and size, with a global opacity
// and, when the source carries alpha, its per-pixel alpha. The album card is composited with
// them (its icons and small thumbnails); all work is in memory on picture-library bitmaps.
//
// Sampling is nearest-neighbour with 16.16 fixed-point steps; a scaled item drawn below
// opacity 3 draws nothing. Blends divide by 255 with rounding, so a fully opaque pixel at full
// opacity lands unchanged, and an item reaching the destination's right or bottom edge draws
// its last column and row.
//
// Threading: none; the caller owns both bitmaps for the call.
#pragma once

#include <cstdint>

#include "pictures/bitmap.h"

namespace pictures {

// A rectangle with exclusive right and bottom edges.
struct GrRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Where an item lies on its canvas and how opaque it is.
class CGrItem {
  public:
    // `tag` is kept for the caller; drawing does not read it.
    CGrItem(int x, int y, int w, int h, int tag, std::uint8_t opacity)
        : x_(x), y_(y), w_(w), h_(h), tag_(tag), opacity_(opacity) {}
    virtual ~CGrItem() = default;
    // Draws the item into `dst`, inside `clip` only.
    virtual void Draw(Bitmap* dst, const GrRect& clip) const = 0;

    int tag() const { return tag_; }

  protected:
    int x_, y_, w_, h_;
    int tag_;
    std::uint8_t opacity_;
};

// An item whose picture is a bitmap (not owned; it must outlive the item).
class CDIBGrItem : public CGrItem {
  public:
    CDIBGrItem(int x, int y, int w, int h, int tag, std::uint8_t opacity, const Bitmap* source)
        : CGrItem(x, y, w, h, tag, opacity), source_(source) {}
    void Draw(Bitmap* dst, const GrRect& clip) const override;

  private:
    const Bitmap* source_;
};

// Draws `src` into `dst` over `rect` (scaled when the sizes differ) at `opacity`, clipped to
// `rect`.
void DrawBitmapBlended(Bitmap* dst, const GrRect& rect, const Bitmap& src, std::uint8_t opacity);

}  // namespace pictures
