// CPPDrawManager: the drawing toolbox of the markup tooltips on plain Surfaces: effect fills
// (64-band gradients and palette patterns), framed rectangles and styled lines, tiling, percent
// blends, effect copies of images, soft or hard drop shadows and masked images and icons.
// UI thread only; nothing is kept between calls except the palette image the pattern fills
// re-create and the pattern random source. The caller owns every Surface passed in or returned.
#pragma once

#include <cstdint>

#include "controls/model/markup/ce_xdib.h"
#include "controls/model/markup/surface.h"

// The pattern fills' random source: 15 bits per draw, whatever the C library's range, so that
// the fills' "rand() / (32767 / n)" maths holds. Seedable for repeatable tests.
class PatternRandom {
  public:
    explicit PatternRandom(std::uint32_t seed = 1) : state_(seed) {}
    void Seed(std::uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    // A draw in [0, n) for n up to 32767; larger n are spread over the whole range instead of
    // dividing by zero.
    int Below(int n);

  private:
    std::uint32_t state_;
};

class CPPDrawManager {
  public:
    enum Effect {
        EFFECT_SOLID = 0,
        EFFECT_HGRADIENT,
        EFFECT_VGRADIENT,
        EFFECT_HCGRADIENT,
        EFFECT_VCGRADIENT,
        EFFECT_3HGRADIENT,
        EFFECT_3VGRADIENT,
        EFFECT_NOISE,
        EFFECT_DIAGSHADE,
        EFFECT_HSHADE,
        EFFECT_VSHADE,
        EFFECT_HBUMP,
        EFFECT_VBUMP,
        EFFECT_SOFTBUMP,
        EFFECT_HARDBUMP,
        EFFECT_METAL,
    };
    enum PenStyle { PEN_NULL = 0, PEN_SOLID, PEN_DASH, PEN_DOT, PEN_DASHDOT, PEN_DASHDOTDOT, PEN_DOUBLE };
    enum ImageEffect : unsigned {
        IMAGE_EFFECT_GRAYEN = 0x0001,
        IMAGE_EFFECT_DARKEN = 0x0002,
        IMAGE_EFFECT_LIGHTEN = 0x0004,
        IMAGE_EFFECT_MONOCHROME = 0x0008,
        IMAGE_EFFECT_SHADOW = 0x0100,
        IMAGE_EFFECT_SOFT_SHADOW = 0x0200,
        IMAGE_EFFECT_INVERT = 0x8000,
        IMAGE_EFFECT_MASK = 0x8008,
    };

    CPPDrawManager() = default;
    virtual ~CPPDrawManager() = default;

    static ColorRef Grey(ColorRef c);
    static ColorRef Invert(ColorRef c);
    static ColorRef Darken(ColorRef c, double factor);
    static ColorRef Lighten(ColorRef c, double amount);
    static ColorRef Mix(ColorRef a, double weight_a, ColorRef b, double weight_b);

    static void FillRect(Surface& dc, const HtmlRect& rect, ColorRef colour);
    void FillEffect(Surface& dc, const HtmlRect& rect, int effect, ColorRef begin, ColorRef middle,
                    ColorRef end, std::uint8_t granularity = 0, std::uint8_t blend = 0);
    static void FillGradient(Surface& dc, int left, int top, int right, int bottom, ColorRef first,
                             ColorRef second, bool horizontal);
    // Pattern effects 7 to 15 into the palette image, then copied to (x, y). Empty sizes draw
    // nothing; a hard bump smaller than 6 x 2 has no room for its bevels and falls back to the
    // plain horizontal bump.
    void FillPattern(Surface& dc, int x, int y, int width, int height, int effect, std::uint8_t granularity,
                     std::uint8_t blend, ColorRef begin, ColorRef middle, ColorRef end);
    static void DrawRectangle(Surface& dc, const HtmlRect& rect, ColorRef light, ColorRef dark, int style,
                              int width = 1);
    static void DrawLine(Surface& dc, int x1, int y1, int x2, int y2, ColorRef colour, int style = PEN_SOLID,
                         int width = 1);
    static void TileBlt(Surface& dest, int x, int y, int width, int height, const Surface& src, int sx,
                        int sy, int tile_width, int tile_height);
    static void BlendImages(Surface& dest, int x, int y, int width, int height, const Surface& src, int sx,
                            int sy, int opacity);
    static Surface EffectCopy(const Surface& src, int width, int height, unsigned effect, bool use_mask,
                              ColorRef mask_colour, ColorRef fill_colour);
    static void DrawShadow(Surface& dest, int x, int y, int width, int height, const Surface& mask, bool soft,
                           int blur_x, int blur_y);
    static void PaintImage(Surface& dest, int x, int y, int width, int height, const Surface& bitmap,
                           bool use_mask, ColorRef mask_colour, unsigned effect, bool shadowed, int shadow_dx,
                           int shadow_dy, int blur_x, int blur_y, ColorRef shadow_colour);
    // Icons are Surfaces whose alpha byte is the mask (below 0x80 transparent).
    static void PaintIcon(Surface& dest, int x, int y, int width, int height, const Surface& icon,
                          unsigned effect, bool shadowed, int shadow_dx, int shadow_dy, int blur_x,
                          int blur_y, ColorRef shadow_colour);
    static Surface StretchIcon(const Surface& icon, int width, int height);
    // Nearest-pixel scaling of a whole image into (x, y, width, height) of dest.
    static void StretchBlt(Surface& dest, int x, int y, int width, int height, const Surface& src);

    PatternRandom& Random() { return random_; }
    const CCeXDib& PatternImage() const { return dib_; }

  private:
    CCeXDib dib_;
    PatternRandom random_;
};
