#include "controls/model/html/tooltip_compose.h"

#include <algorithm>
#include <vector>

#include "controls/model/html/draw_manager.h"

Surface ComposeBalloonRgba(const Surface& balloon, const BalloonShape& shape, const TooltipShadow& shadow,
                           int transparency) {
    transparency = std::clamp(transparency, 0, 100);
    const int w = balloon.width, h = balloon.height;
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
        for (std::size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = static_cast<Pixel>(255 - (shade.pixels[i] & 0xFF)) << 24;
    }

    // The balloon over the shadow, straight (not premultiplied) alpha.
    const int ab = MulDiv(255, 100 - transparency, 100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!inside[static_cast<std::size_t>(y) * w + x]) continue;
            Pixel& d = out.At(x, y);
            const int as = static_cast<int>(d >> 24);
            const int a = ab + as * (255 - ab) / 255;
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
            d = (static_cast<Pixel>(a) << 24) | channel(16) | channel(8) | channel(0);
        }
    return out;
}
