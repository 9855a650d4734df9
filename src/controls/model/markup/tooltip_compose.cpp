/*
 * Builds a tooltip's picture in memory, from background fill to a final image with alpha. The
 * background and the frame are painted on an opaque surface of the window's size, and composing
 * then cuts that surface to the balloon outline and lays it over the shadow. Framing and composing
 * each rasterise the shape at the picture's own size, so both need the same shape and size for the
 * border to follow the cut. No state is kept between calls.
 */
#include "controls/model/markup/tooltip_compose.h"

#include <algorithm>
#include <vector>

#include "controls/model/markup/draw_manager.h"

Surface ComposeBalloonRgba(const Surface& balloon, const BalloonShape& shape, const TooltipShadow& shadow,
                           int transparency) {
    transparency = std::clamp(transparency, 0, 100);
    const int w = balloon.width, h = balloon.height;
    // Negative offsets count as zero, so the balloon stays at the origin and the result is never
    // smaller than it.
    const int dx = std::max(shadow.dx, 0), dy = std::max(shadow.dy, 0);
    Surface out(w + dx, h + dy, 0);
    if (balloon.Empty()) return out;
    const std::vector<std::uint8_t> inside = RasterizeBalloon(shape, w, h);

    if (dx != 0 || dy != 0) {
        // The same darkening the balloon would give the screen under it, measured on white:
        // what is left of 255 is the shadow's coverage.
        const int g = ShadowGrey(shadow.darkness, transparency);
        Surface mask(w, h, PixelFromColor(MakeColorRef(255, 255, 255)));
        for (std::size_t i = 0; i < inside.size(); ++i)
            if (inside[i]) mask.pixels[i] = PixelFromColor(MakeColorRef(g, g, g));
        Surface shade(out.width, out.height, PixelFromColor(MakeColorRef(255, 255, 255)));
        CPPDrawManager::DrawShadow(shade, dx, dy, w, h, mask, shadow.soft, shadow.blur_x, shadow.blur_y);
        // White gives alpha 0, and a grey of 155 gives alpha 100 with black colour bytes. This
        // overwrites every pixel of the result, so it has to run before the balloon is laid on
        // top.
        for (std::size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = static_cast<Pixel>(255 - (shade.pixels[i] & 0xFF)) << 24;
    }

    // The balloon over the shadow, straight (not premultiplied) alpha.
    const int ab = MulDiv(255, 100 - transparency, 100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels outside the outline keep the bare shadow, or stay fully transparent.
            if (!inside[static_cast<std::size_t>(y) * w + x]) continue;
            Pixel& d = out.At(x, y);
            const int as = static_cast<int>(d >> 24);
            const int a = ab + as * (255 - ab) / 255;
            // Reached only at full transparency where no shadow falls; it also keeps the divisor
            // below from being zero.
            if (a == 0) {
                d = 0;
                continue;
            }
            const Pixel src = balloon.At(x, y);
            // The shadow under it is black, so only the balloon's share of the colour is left.
            auto channel = [&](int shift) {
                return static_cast<Pixel>(std::min(255, static_cast<int>((src >> shift) & 0xFF) * ab / a))
                       << shift;
            };
            // At transparency 50, ab is 128; over shadow alpha 100, a is 128 + 49 = 177, and a
            // channel of 200 is stored as 144.
            d = (static_cast<Pixel>(a) << 24) | channel(16) | channel(8) | channel(0);
        }
    return out;
}

Surface PaintBalloonBackground(int width, int height, const HtmlRect& body, int placement, const TooltipTool& tool) {
    Surface out(width, height, PixelFromColor(tool.begin));
    if (out.Empty() || body.IsEmpty()) return out;
    CPPDrawManager draw;
    draw.FillEffect(out, body, tool.effect, tool.begin, tool.middle, tool.end, tool.granularity, 5);
    // The anchor strip repeats the body's edge row or column one pixel inside the body.
    const int side = (placement >> 4) & 0x0F;
    // The source line lies outside the range being filled, so it is not overwritten during the
    // copy. Ranges are clipped to the picture.
    auto copy_row = [&](int from, int y0, int y1) {
        if (from < 0 || from >= height) return;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = 0; x < width; ++x) out.At(x, y) = out.At(x, from);
    };
    auto copy_column = [&](int from, int x0, int x1) {
        if (from < 0 || from >= width) return;
        for (int y = 0; y < height; ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) out.At(x, y) = out.At(from, y);
    };
    // A placement of 0x21 gives side 2; sides above 3 leave the surroundings in the begin colour.
    switch (side) {
        case 0: copy_row(body.top + 1, 0, body.top); break;                // below: strip above the body
        case 1: copy_row(body.bottom - 1, body.bottom, height); break;     // above: strip under it
        case 2: copy_column(body.left + 1, 0, body.left); break;           // right: strip at its left
        case 3: copy_column(body.right - 1, body.right, width); break;     // left: strip at its right
        default: break;
    }
    return out;
}

void FrameBalloon(Surface& picture, const BalloonShape& shape, ColorRef colour, int border_width,
                  int border_height) {
    if (picture.Empty() || border_width <= 0 || border_height <= 0) return;
    const int w = picture.width, h = picture.height;
    const std::vector<std::uint8_t> inside = RasterizeBalloon(shape, w, h);
    // Tests the outline and not the painted pixels, so pen pixels already written cannot affect
    // later ones.
    auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && inside[static_cast<std::size_t>(y) * w + x]; };
    const Pixel pen = PixelFromColor(colour);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!in(x, y)) continue;
            bool edge = false;
            // With a width of 2 and a row inside from x 0 to 9, this marks 0, 1, 8 and 9.
            for (int d = 1; d <= border_width && !edge; ++d) edge = !in(x - d, y) || !in(x + d, y);
            for (int d = 1; d <= border_height && !edge; ++d) edge = !in(x, y - d) || !in(x, y + d);
            if (edge) picture.At(x, y) = pen;
        }
}
