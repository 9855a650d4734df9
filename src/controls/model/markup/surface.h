// Plain 32-bit pixel images and the colour and rectangle values that the tooltip drawing works
// with, so that fills, shadows and layout run without any window system. Value types; not
// thread-safe to share while one thread writes.
#pragma once

#include <cstdint>
#include <vector>

// A colour as callers and the markup give it: red in the lowest byte, then green, then blue.
using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(int r, int g, int b) {
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int ColorRed(ColorRef c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int ColorGreen(ColorRef c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int ColorBlue(ColorRef c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Pixels hold blue in the lowest byte, then green, then red; the top byte is alpha, which only
// icons read (below 0x80 is transparent). Everything else writes opaque pixels.
using Pixel = std::uint32_t;

constexpr Pixel kOpaque = 0xFF000000u;
constexpr Pixel PixelFromColor(ColorRef c) {
    return kOpaque | (static_cast<Pixel>(ColorRed(c)) << 16) | (static_cast<Pixel>(ColorGreen(c)) << 8) |
           static_cast<Pixel>(ColorBlue(c));
}
constexpr ColorRef ColorFromPixel(Pixel p) {
    return MakeColorRef(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                        static_cast<int>(p & 0xFF));
}
constexpr Pixel PixelRgb(Pixel p) {
    return p & 0x00FFFFFFu;
}

struct HtmlPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const HtmlPoint&, const HtmlPoint&) = default;
};

struct HtmlSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const HtmlSize&, const HtmlSize&) = default;
};

// Right and bottom are exclusive, as for window rectangles.
struct HtmlRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    void Offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void Deflate(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    friend bool operator==(const HtmlRect&, const HtmlRect&) = default;
};

// A top-down image; the drawing target of every operation (what a device context is elsewhere).
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    Surface() = default;
    Surface(int w, int h, Pixel fill = kOpaque)
        : width(w > 0 ? w : 0),
          height(h > 0 ? h : 0),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Pixel& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Pixel At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool Empty() const { return width == 0 || height == 0; }
};

// Rounds like the platform's multiply-then-divide: half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);
