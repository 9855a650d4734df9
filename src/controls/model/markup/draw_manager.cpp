/*
 * Rasterises lines, fills, patterns, images and icons straight into Surface pixels and clips as it
 * writes, so positions may lie partly outside the target. Gradients end in FillRect. Patterns are
 * first built as palette indices in dib_, with noise from random_, and reach the target in one
 * final Draw. Images and icons share one route: scale to the final size, split into a mask and a
 * colour Surface, darken the target for the shadow, then merge with MaskedCopy. The shadow has to
 * come first, because it changes what is already on the target and the picture must land on top of
 * it.
 */
#include "controls/model/markup/draw_manager.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

// Takes channel sums outside 0 to 255, which weighted mixes can produce, and clamps each one
// before packing.
ColorRef MakeColor(int r, int g, int b) {
    return MakeColorRef(Clamp255(r), Clamp255(g), Clamp255(b));
}

void PutPixel(Surface& dc, int x, int y, Pixel p) {
    if (dc.Inside(x, y)) dc.At(x, y) = p;
}

// On/off runs of the dashed pens, in pixels along the line.
const std::vector<int>& DashPattern(int style) {
    // Empty on purpose: Stroke then gets a period of 0 and draws each step. In the other lists
    // even positions are drawn runs and odd positions are gaps.
    static const std::vector<int> kSolid;
    static const std::vector<int> kDash{18, 6};
    static const std::vector<int> kDot{3, 3};
    static const std::vector<int> kDashDot{9, 6, 3, 6};
    static const std::vector<int> kDashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
        case CPPDrawManager::PEN_DASH:
            return kDash;
        case CPPDrawManager::PEN_DOT:
            return kDot;
        case CPPDrawManager::PEN_DASHDOT:
            return kDashDot;
        case CPPDrawManager::PEN_DASHDOTDOT:
            return kDashDotDot;
        default:
            return kSolid;
    }
}

// A pen stroke from (x1, y1) up to but not including (x2, y2), the way a line is drawn from a
// current position; a wide pen stamps a square around each point.
void Stroke(Surface& dc, int x1, int y1, int x2, int y2, ColorRef colour, int style, int width) {
    width = std::clamp(width, 1, 4096);
    const std::vector<int>& dash = DashPattern(style);
    int period = 0;
    for (int d : dash) period += d;
    const Pixel p = PixelFromColor(colour);
    // The brush offsets put the extra pixel of an even width up and to the left: width 3 covers -1
    // to 1, width 4 covers -2 to 1.
    const int lo = -(width / 2);
    const int hi = lo + width - 1;
    // A stroke that misses the target draws nothing; one that meets it has coordinates near it.
    if (std::max(x1, x2) < -width || std::min(x1, x2) > dc.width + width || std::max(y1, y2) < -width ||
        std::min(y1, y2) > dc.height + width)
        return;
    // Bound the walk to the target so that a wild coordinate cannot spin for long.
    const long long ldx = std::llabs(static_cast<long long>(x2) - x1);
    const long long ldy = std::llabs(static_cast<long long>(y2) - y1);
    const long long steps = std::max(ldx, ldy);
    // A 100 x 50 target with a 1-pixel pen allows 4 * 150 + 4 + 64 = 668 steps; a longer line is
    // dropped whole, not shortened. The bound also makes the narrowing of ldx and ldy to int below
    // lossless.
    if (steps > 4LL * (dc.width + dc.height) + 4LL * width + 64) return;
    int dx = static_cast<int>(ldx), sx = x1 < x2 ? 1 : -1;
    int dy = -static_cast<int>(ldy), sy = y1 < y2 ? 1 : -1;
    // Bresenham's error term, with dy kept negative so that one loop serves all directions. The
    // loop runs once per step of the longer axis and draws before it moves, which is why the end
    // point is left out and a zero-length line draws nothing.
    int err = dx + dy;
    int x = x1, y = y1;
    for (long long k = 0; k < steps; ++k) {
        bool on = true;
        if (period > 0) {
            // Finds the run that step k falls in. For dash-dot {9, 6, 3, 6} the period is 24; k =
            // 16 leaves 7 after the first run and 1 after the second, so it lies in run 2, which
            // is drawn. Steps count along the longer axis, so dashes on a diagonal come out longer
            // than on a horizontal line.
            int phase = static_cast<int>(k % period);
            for (std::size_t i = 0; i < dash.size(); ++i) {
                if (phase < dash[i]) {
                    on = (i % 2) == 0;
                    break;
                }
                phase -= dash[i];
            }
        }
        if (on) {
            for (int oy = lo; oy <= hi; ++oy)
                for (int ox = lo; ox <= hi; ++ox) PutPixel(dc, x + ox, y + oy, p);
        }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Walks the outline as a closed loop: up the left side, along the top, down the right side and
// back along the bottom. Each stroke omits its end point and the next one starts there. With a
// 1-pixel solid pen the bottom-left corner is therefore light and the top-right corner dark. The
// rectangle's right and bottom are exclusive, hence the - 1.
void Frame(Surface& dc, const HtmlRect& r, int inset, ColorRef light, ColorRef dark, int style, int width) {
    int l = r.left + inset, t = r.top + inset, rr = r.right - 1 - inset, b = r.bottom - 1 - inset;
    Stroke(dc, l, b, l, t, light, style, width);
    Stroke(dc, l, t, rr, t, light, style, width);
    Stroke(dc, rr, t, rr, b, dark, style, width);
    Stroke(dc, rr, b, l, b, dark, style, width);
}

// Parts of the region outside src keep the initial opaque black, so the result has the requested
// size even when src is smaller.
Surface CopyRegion(const Surface& src, int sx, int sy, int width, int height) {
    Surface out(width, height, kOpaque);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (src.Inside(sx + x, sy + y)) out.At(x, y) = src.At(sx + x, sy + y);
    return out;
}

}  // namespace

int PatternRandom::Below(int n) {
    if (n <= 0) return 0;
    int divisor = 32767 / n;
    // For n above 32767 the integer divisor is 0, so the draw is scaled instead: n = 65536 and a
    // draw of 16384 give 32768. The product needs 64 bits because it can exceed an int.
    if (divisor == 0) return static_cast<int>(static_cast<long long>(Next()) * n / 32768);
    return Next() / divisor;
}

ColorRef CPPDrawManager::Grey(ColorRef c) {
    // Weighted brightness, truncated to an int: pure red gives 0.299 * 255 = 76.
    int v = static_cast<int>(0.299 * ColorRed(c) + 0.587 * ColorGreen(c) + 0.114 * ColorBlue(c));
    return MakeColor(v, v, v);
}

ColorRef CPPDrawManager::Invert(ColorRef c) {
    return MakeColorRef(255 - ColorRed(c), 255 - ColorGreen(c), 255 - ColorBlue(c));
}

ColorRef CPPDrawManager::Darken(ColorRef c, double factor) {
    // Written as a negated range test so that NaN is rejected too. A factor of 1.0 returns the
    // colour untouched, which DrawShadow uses for white mask pixels; 0 gives black.
    if (!(factor >= 0.0 && factor < 1.0)) return c;
    return MakeColor(static_cast<int>(ColorRed(c) * factor), static_cast<int>(ColorGreen(c) * factor),
                     static_cast<int>(ColorBlue(c) * factor));
}

ColorRef CPPDrawManager::Lighten(ColorRef c, double amount) {
    // Channels are multiplied, not moved towards white, so black stays black. With 0.25 a channel
    // of 200 becomes 250, and 220 would become 275 and is capped at 255.
    if (!(amount > 0.0 && amount <= 1.0)) return c;
    double f = 1.0 + amount;
    return MakeColor(std::min(255, static_cast<int>(ColorRed(c) * f)),
                     std::min(255, static_cast<int>(ColorGreen(c) * f)),
                     std::min(255, static_cast<int>(ColorBlue(c) * f)));
}

// The weights are not normalised; a caller that wants a plain blend passes two that add up to 1.
ColorRef CPPDrawManager::Mix(ColorRef a, double wa, ColorRef b, double wb) {
    return MakeColor(static_cast<int>(ColorRed(a) * wa + ColorRed(b) * wb),
                     static_cast<int>(ColorGreen(a) * wa + ColorGreen(b) * wb),
                     static_cast<int>(ColorBlue(a) * wa + ColorBlue(b) * wb));
}

void CPPDrawManager::FillRect(Surface& dc, const HtmlRect& rect, ColorRef colour) {
    // Trimming the bounds first lets the loops index without a test per pixel. An inverted or
    // fully outside rectangle leaves an empty range and draws nothing.
    int l = std::max(rect.left, 0), t = std::max(rect.top, 0);
    int r = std::min(rect.right, dc.width), b = std::min(rect.bottom, dc.height);
    const Pixel p = PixelFromColor(colour);
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) dc.At(x, y) = p;
}

void CPPDrawManager::FillGradient(Surface& dc, int left, int top, int right, int bottom, ColorRef first,
                                  ColorRef second, bool horizontal) {
    const long long size =
        horizontal ? static_cast<long long>(right) - left : static_cast<long long>(bottom) - top;
    if (size <= 0) return;
    for (int i = 0; i < 64; ++i) {
        // Band edges come from the full size each time, so rounding does not add up and the last
        // band ends exactly at size. Below 64 pixels some bands are empty and skipped: at size 10
        // the first band with a pixel is i = 6, from 60 / 64 = 0 to 70 / 64 = 1.
        int from = static_cast<int>(size * i / 64);
        int to = static_cast<int>(size * (i + 1) / 64);
        if (to <= from) continue;
        // The last band has i = 63, so it still holds 1/64 of the first colour: from 0 to 255 it
        // reaches 251, not 255.
        ColorRef c = MakeColorRef((ColorRed(first) * (64 - i) + ColorRed(second) * i) / 64,
                                  (ColorGreen(first) * (64 - i) + ColorGreen(second) * i) / 64,
                                  (ColorBlue(first) * (64 - i) + ColorBlue(second) * i) / 64);
        if (horizontal)
            FillRect(dc, HtmlRect{left + from, top, left + to, bottom}, c);
        else
            FillRect(dc, HtmlRect{left, top + from, right, top + to}, c);
    }
}

void CPPDrawManager::FillEffect(Surface& dc, const HtmlRect& r, int effect, ColorRef begin, ColorRef middle,
                                ColorRef end, std::uint8_t granularity, std::uint8_t blend) {
    // Midpoints for the two-part gradients. The halves share this edge without gap or overlap, and
    // an odd size gives its spare pixel to the second half.
    const int mx = r.left + (r.right - r.left) / 2;
    const int my = r.top + (r.bottom - r.top) / 2;
    switch (effect) {
        case EFFECT_HGRADIENT:
            FillGradient(dc, r.left, r.top, r.right, r.bottom, begin, end, true);
            break;
        case EFFECT_VGRADIENT:
            FillGradient(dc, r.left, r.top, r.right, r.bottom, begin, end, false);
            break;
        case EFFECT_HCGRADIENT:
            FillGradient(dc, r.left, r.top, mx, r.bottom, begin, end, true);
            FillGradient(dc, mx, r.top, r.right, r.bottom, end, begin, true);
            break;
        case EFFECT_VCGRADIENT:
            FillGradient(dc, r.left, r.top, r.right, my, begin, end, false);
            FillGradient(dc, r.left, my, r.right, r.bottom, end, begin, false);
            break;
        case EFFECT_3HGRADIENT:
            FillGradient(dc, r.left, r.top, mx, r.bottom, begin, middle, true);
            FillGradient(dc, mx, r.top, r.right, r.bottom, middle, end, true);
            break;
        case EFFECT_3VGRADIENT:
            FillGradient(dc, r.left, r.top, r.right, my, begin, middle, false);
            FillGradient(dc, r.left, my, r.right, r.bottom, middle, end, false);
            break;
        case EFFECT_NOISE:
        case EFFECT_DIAGSHADE:
        case EFFECT_HSHADE:
        case EFFECT_VSHADE:
        case EFFECT_HBUMP:
        case EFFECT_VBUMP:
        case EFFECT_SOFTBUMP:
        case EFFECT_HARDBUMP:
        case EFFECT_METAL:
            FillPattern(dc, r.left, r.top, r.Width(), r.Height(), effect, granularity, blend, begin, middle,
                        end);
            break;
        default:
            // Covers EFFECT_SOLID as well as values outside the enum; only begin is used.
            FillRect(dc, r, begin);
            break;
    }
}

void CPPDrawManager::FillPattern(Surface& dc, int x0, int y0, int w, int h, int effect,
                                 std::uint8_t granularity, std::uint8_t blend, ColorRef begin,
                                 ColorRef middle, ColorRef end) {
    if (w <= 0 || h <= 0) return;
    // A hard bump divides by w / 6 and by h * h / 4 further down; these limits keep both at 1 or
    // more.
    if (effect == EFFECT_HARDBUMP && (w < 6 || h < 2)) effect = EFFECT_HBUMP;
    // Has to come before the palette and pixel writes, since it drops the previous image and sets
    // up the block they go into. On failure nothing is drawn.
    if (!dib_.Create(w, h, 8)) return;

    // The palette is a ramp from end at index 0 through middle near 128 to begin at 255, so the
    // patterns below only compute a brightness index. Both loops write entry 128 and the second
    // one stands: 127 parts middle and 1 part begin.
    for (int i = 0; i <= 128; ++i)
        dib_.SetPaletteIndex(
            static_cast<std::uint8_t>(i),
            static_cast<std::uint8_t>((ColorRed(end) * (128 - i) + ColorRed(middle) * i) / 128),
            static_cast<std::uint8_t>((ColorGreen(end) * (128 - i) + ColorGreen(middle) * i) / 128),
            static_cast<std::uint8_t>((ColorBlue(end) * (128 - i) + ColorBlue(middle) * i) / 128));
    for (int i = 128; i <= 255; ++i)
        dib_.SetPaletteIndex(
            static_cast<std::uint8_t>(i),
            static_cast<std::uint8_t>((ColorRed(middle) * (255 - i) + ColorRed(begin) * (i - 127)) / 128),
            static_cast<std::uint8_t>((ColorGreen(middle) * (255 - i) + ColorGreen(begin) * (i - 127)) / 128),
            static_cast<std::uint8_t>((ColorBlue(middle) * (255 - i) + ColorBlue(begin) * (i - 127)) / 128));
    dib_.BlendPalette(begin, blend);

    const int n = granularity;
    // The index range left for shading once noise has its share. With n = 10 shading gets 0 to 235
    // and noise adds 0 to 20, which together just fill a byte.
    const int s = 255 - 2 * n;
    // Noise from 0 to about 2n, so callers subtract n where it should centre on zero. The test for
    // 0 avoids dividing by zero and also takes no draw from random_. As n is at most 255, the
    // divisor stays at 64 or more.
    auto rnd = [&]() { return n == 0 ? 0 : random_.Next() / (32767 / (2 * n)); };
    std::uint8_t* bits = dib_.GetBits();
    const int line = dib_.GetLineWidth();
    // Addresses rows in storage order, where j = 0 is the bottom row of the picture, unlike
    // SetPixelIndex, which counts from the top. High j is therefore the upper edge in the formulas
    // below.
    auto at = [&](int x, int j) -> std::uint8_t& { return bits[static_cast<std::size_t>(j) * line + x]; };
    // Keeps the low byte only, so a value outside 0 to 255 wraps to the other end of the palette;
    // the formulas have to leave room for the noise.
    auto put = [&](int x, int j, int v) { at(x, j) = static_cast<std::uint8_t>(v & 0xFF); };
    // A cubic curve that is flat in the middle, steep at the ends and keeps the sign: 64 gives 16
    // and 127 gives 125.
    auto bump = [](int v) { return v * v * v / 16384; };

    switch (effect) {
        case EFFECT_NOISE:
            for (int j = 0; j < h; ++j)
                for (int x = 0; x < w; ++x) put(x, j, 128 - n + rnd());
            break;
        case EFFECT_DIAGSHADE:
            for (int j = 0; j < h; ++j)
                for (int x = 0; x < w; ++x) put(x, j, (j * (s / 2)) / h + ((s / 2) * (w - x)) / w + rnd());
            break;
        case EFFECT_HSHADE:
            for (int j = 0; j < h; ++j)
                for (int x = 0; x < w; ++x)
                    put(x, j, static_cast<int>(static_cast<long long>(j) * s / h) + rnd());
            break;
        case EFFECT_VSHADE:
            for (int j = 0; j < h; ++j)
                for (int x = 0; x < w; ++x)
                    put(x, j, static_cast<int>(static_cast<long long>(s) * (w - x) / w) + rnd());
            break;
        case EFFECT_HBUMP:
            for (int j = 0; j < h; ++j) {
                // Maps the rows to -127 and up. With h = 100 and no noise, row 0 gives index 3,
                // row 25 gives 128 - 16 = 112 and row 50 gives 128, so most of the height stays
                // close to middle.
                int v = static_cast<int>(255LL * j / h) - 127;
                for (int x = 0; x < w; ++x) put(x, j, 128 + (bump(v) * (128 - n)) / 128 + rnd() - n);
            }
            break;
        case EFFECT_VBUMP:
            for (int j = 0; j < h; ++j)
                for (int x = 0; x < w; ++x) {
                    int v = static_cast<int>(255LL * (w - x) / w) - 127;
                    put(x, j, 128 + (bump(v) * (128 - n)) / 128 + rnd() - n);
                }
            break;
        case EFFECT_SOFTBUMP:
            for (int j = 0; j < h; ++j) {
                int a = bump(static_cast<int>(255LL * j / h) - 127);
                for (int x = 0; x < w; ++x) {
                    int b = bump(static_cast<int>(255LL * (w - x) / w) - 127);
                    // Two bumps added together can pass the byte range. Clamping to n and 255 - n
                    // leaves room for the noise: with n = 10 the value stays in 10 to 245 before
                    // up to 10 is added or taken away.
                    int v = std::clamp(128 + ((a + b) * (128 - n)) / 128, n, 255 - n);
                    put(x, j, v + rnd() - n);
                }
            }
            break;
        case EFFECT_HARDBUMP: {
            for (int j = 0; j < h; ++j) {
                int v = static_cast<int>(255LL * j / h) - 127;
                // The bump shrinks by 2n here, twice as much as in the plain bump, because the
                // bevel pass below adds noise to the same pixels a second time.
                for (int x = 0; x < w; ++x) put(x, j, 128 + ((bump(v) * (64 - n) * 2) / 128) + rnd() - n);
            }
            const int t = std::min(w / 6, 16);
            const long long quarter = static_cast<long long>(h) * h / 4;
            for (int j = 0; j < h; ++j) {
                long long o = j - h / 2;
                // Narrows the side bevels towards the top and bottom, which gives them a curved
                // inner edge. For w = 100 and h = 40, t is 16 and quarter is 400: the middle row
                // has radius 0 and bevels at x < 16 and x > 84, while row 10 has radius 4 and
                // bevels at x < 12 and x > 88.
                int radius = static_cast<int>(t * o * o / quarter);
                for (int x = 0; x < w; ++x) {
                    if (x - w / 2 > radius + w / 2 - t)
                        put(x, j, n + (128 * (w - x)) / t);
                    else if (x - w / 2 + radius + w / 2 - t < 0)
                        put(x, j, 255 - n - (128 * x) / t);
                    put(x, j, at(x, j) + rnd() - n);
                }
            }
            break;
        }
        case EFFECT_METAL: {
            // The final pass adds shading to whatever index is stored, so pixels without a scratch
            // must start at 0.
            dib_.Clear(0);
            for (int k = 0; k < 200; ++k) {
                // The order of these draws fixes the picture for a given seed; swapping them
                // changes the scratches.
                int y = random_.Below(h);
                int x = random_.Below(w);
                int len = random_.Below(std::min(w, h));
                // Scratch brightness from 0 to 40, since 32767 / 819 is 40.
                int v = random_.Next() / 819;
                for (int l = 0; l < len / 2; ++l) {
                    if (x - l > 0 && y + l < h)
                        dib_.SetPixelIndex(x - l, y + l, static_cast<std::uint8_t>(v));
                    // The mirrored stroke can land outside the image; SetPixelIndex drops those.
                    if (x + l < w && y - l > 0)
                        dib_.SetPixelIndex(w + l - x, y - l, static_cast<std::uint8_t>(v));
                }
            }
            // Takes the 40 of the scratches off the range and splits the rest between the two
            // ramps. With n = 10 that is (235 - 40) / 2 = 97, and 97 + 97 + 40 + 20 = 254 still
            // fits a byte.
            const int m = (s - 40) / 2;
            for (int j = 0; j < h; ++j)
                for (int x = 0; x < w; ++x)
                    put(x, j,
                        at(x, j) + static_cast<int>(static_cast<long long>(j) * m / h) +
                            static_cast<int>(static_cast<long long>(m) * (w - x) / w) + rnd());
            break;
        }
        default:
            break;
    }
    dib_.Draw(dc, x0, y0);
}

void CPPDrawManager::DrawRectangle(Surface& dc, const HtmlRect& rect, ColorRef light, ColorRef dark,
                                   int style, int width) {
    if (style == PEN_NULL || width <= 0) return;
    // Double and unknown styles use a solid pen; the second frame or line of a double is added
    // separately.
    const int pen = (style >= PEN_DASH && style <= PEN_DASHDOTDOT) ? style : PEN_SOLID;
    // Insetting by half the pen keeps a wide frame inside the rectangle: width 3 is centred one
    // pixel in and covers pixels 0 to 2.
    const int half = width / 2;
    Frame(dc, rect, half, light, dark, pen, width);
    // Two pen widths further in leaves a gap as wide as the pen: at width 3 the frames cover 0 to
    // 2 and 6 to 8.
    if (style == PEN_DOUBLE) Frame(dc, rect, half + 2 * width, light, dark, pen, width);
}

void CPPDrawManager::DrawLine(Surface& dc, int x1, int y1, int x2, int y2, ColorRef colour, int style,
                              int width) {
    if (style == PEN_NULL || width <= 0) return;
    const int pen = (style >= PEN_DASH && style <= PEN_DASHDOTDOT) ? style : PEN_SOLID;
    Stroke(dc, x1, y1, x2, y2, colour, pen, width);
    if (style == PEN_DOUBLE) {
        // The second line is shifted across the direction of the first: down for a horizontal
        // line, right for a vertical one, and both for a slanted one.
        int dx = (y1 != y2) ? 2 * width : 0;
        int dy = (x1 != x2) ? 2 * width : 0;
        Stroke(dc, x1 + dx, y1 + dy, x2 + dx, y2 + dy, colour, pen, width);
    }
}

void CPPDrawManager::TileBlt(Surface& dest, int x, int y, int width, int height, const Surface& src, int sx,
                             int sy, int tw, int th) {
    // Besides skipping empty areas, this keeps the tile steps positive; a step of 0 would never
    // end the loops.
    if (tw <= 0 || th <= 0 || width <= 0 || height <= 0) return;
    for (int ty = 0; ty < height; ty += th)
        for (int tx = 0; tx < width; tx += tw) {
            // The last column and row of tiles are cut to fit: width 25 with tiles of 10 draws 10,
            // 10 and 5.
            int cw = std::min(tw, width - tx), ch = std::min(th, height - ty);
            for (int yy = 0; yy < ch; ++yy)
                for (int xx = 0; xx < cw; ++xx)
                    if (src.Inside(sx + xx, sy + yy) && dest.Inside(x + tx + xx, y + ty + yy))
                        dest.At(x + tx + xx, y + ty + yy) = kOpaque | src.At(sx + xx, sy + yy);
        }
}

void CPPDrawManager::BlendImages(Surface& dest, int x, int y, int width, int height, const Surface& src,
                                 int sx, int sy, int opacity) {
    const double o = std::max(opacity, 0) / 100.0;
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) {
            if (!dest.Inside(x + xx, y + yy)) continue;
            // Source pixels outside src count as black, so they darken the target in proportion to
            // the opacity.
            Pixel s = src.Inside(sx + xx, sy + yy) ? src.At(sx + xx, sy + yy) : kOpaque;
            Pixel& d = dest.At(x + xx, y + yy);
            // Handles 100 and above apart, so the weight 1.0 - o below is never negative. At 25
            // percent, source 200 over target 100 gives 50 + 75 = 125.
            if (opacity >= 100)
                d = kOpaque | s;
            else
                d = PixelFromColor(Mix(ColorFromPixel(s), o, ColorFromPixel(d), 1.0 - o));
        }
}

// Effects apply in a fixed order and may be combined; the shadow bits are ignored here.
// IMAGE_EFFECT_MASK is monochrome plus invert: masked pixels go to black and then white, and the
// others become the inverse of fill_colour.
Surface CPPDrawManager::EffectCopy(const Surface& src, int width, int height, unsigned effect, bool use_mask,
                                   ColorRef mask_colour, ColorRef fill_colour) {
    Surface out = CopyRegion(src, 0, 0, width, height);
    for (Pixel& p : out.pixels) {
        ColorRef c = ColorFromPixel(p);
        if (use_mask && c == mask_colour) {
            c = 0;
        } else {
            if (effect & IMAGE_EFFECT_GRAYEN) c = Grey(c);
            if (effect & IMAGE_EFFECT_DARKEN) c = Darken(c, 0.75);
            if (effect & IMAGE_EFFECT_LIGHTEN) c = Lighten(c, 0.25);
            if (effect & IMAGE_EFFECT_MONOCHROME) c = fill_colour;
        }
        // Runs for masked pixels too, which is what turns them white when a mask is built.
        if (effect & IMAGE_EFFECT_INVERT) c = Invert(c);
        p = PixelFromColor(c);
    }
    return out;
}

void CPPDrawManager::StretchBlt(Surface& dest, int x, int y, int width, int height, const Surface& src) {
    if (width <= 0 || height <= 0 || src.Empty()) return;
    for (int yy = 0; yy < height; ++yy) {
        if (y + yy < 0 || y + yy >= dest.height) continue;
        // Rounds down, so the index stays below src.height. Scaling 2 rows to 5 reads rows 0, 0,
        // 0, 1, 1.
        int sy = static_cast<int>(static_cast<long long>(yy) * src.height / height);
        for (int xx = 0; xx < width; ++xx) {
            if (x + xx < 0 || x + xx >= dest.width) continue;
            int sx = static_cast<int>(static_cast<long long>(xx) * src.width / width);
            // Copies the pixel unchanged, alpha included; StretchIcon depends on that to keep the
            // icon's transparency.
            dest.At(x + xx, y + yy) = src.At(sx, sy);
        }
    }
}

void CPPDrawManager::DrawShadow(Surface& dest, int x, int y, int width, int height, const Surface& mask,
                                bool soft, int blur_x, int blur_y) {
    if (width <= 0 || height <= 0) return;
    auto darken = [&](int xx, int yy, double factor) {
        if (!dest.Inside(x + xx, y + yy)) return;
        Pixel& d = dest.At(x + xx, y + yy);
        d = PixelFromColor(Darken(ColorFromPixel(d), factor));
    };
    if (!soft) {
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
                if (mask.Inside(xx, yy)) darken(xx, yy, (mask.At(xx, yy) & 0xFF) / 255.0);
        return;
    }
    blur_x = std::max(blur_x, 1);
    blur_y = std::max(blur_y, 1);
    // An odd box has a centre pixel, so the blur does not shift the shadow: 4 becomes 5, with 2
    // pixels on each side.
    if (blur_x % 2 == 0) ++blur_x;
    if (blur_y % 2 == 0) ++blur_y;
    const int hx = blur_x / 2, hy = blur_y / 2;
    // The mask shrunk into a white field that leaves half a blur free at the edges; only its
    // blue channel counts.
    std::vector<std::uint8_t> blue(static_cast<std::size_t>(width) * height, 255);
    const int inner_w = width - 2 * hx, inner_h = height - 2 * hy;
    // When the blur takes up the whole width or height there is no inner area; the field stays
    // white and no shadow appears.
    if (inner_w > 0 && inner_h > 0 && !mask.Empty()) {
        std::vector<int> column(inner_w);
        for (int xx = 0; xx < inner_w; ++xx)
            column[xx] = static_cast<int>(static_cast<long long>(xx) * mask.width / inner_w);
        for (int yy = 0; yy < inner_h; ++yy) {
            const int sy = static_cast<int>(static_cast<long long>(yy) * mask.height / inner_h);
            std::uint8_t* out = &blue[static_cast<std::size_t>(yy + hy) * width + hx];
            for (int xx = 0; xx < inner_w; ++xx)
                out[xx] = static_cast<std::uint8_t>(mask.At(column[xx], sy) & 0xFF);
        }
    }
    // Box mean with running sums: one pass along the rows, one down the columns, so the cost
    // does not depend on the blur size. Outside the image counts as white.
    std::vector<int> rows(static_cast<std::size_t>(width) * height);
    for (int yy = 0; yy < height; ++yy) {
        const std::uint8_t* line = &blue[static_cast<std::size_t>(yy) * width];
        auto at = [&](int xx) -> int { return xx < 0 || xx >= width ? 255 : line[xx]; };
        int sum = 0;
        for (int k = -hx; k <= hx; ++k) sum += at(k);
        int* out = &rows[static_cast<std::size_t>(yy) * width];
        for (int xx = 0; xx < width; ++xx) {
            out[xx] = sum;
            // Slides the box one pixel to the right: the entering column is added and the leaving
            // one removed.
            sum += at(xx + hx + 1) - at(xx - hx);
        }
    }
    // The row sum of a row that lies wholly in white, used for rows above and below the image.
    const long long white_row = 255LL * blur_x;
    const double scale = 1.0 / (255.0 * blur_x * blur_y);
    // The sum of an all-white box, 6375 for 5 x 5. If 10 of those 25 pixels are black the sum is
    // 3825 and the factor about 0.6.
    const long long full = 255LL * blur_x * blur_y;
    std::vector<long long> sums(width, 0);
    for (int xx = 0; xx < width; ++xx)
        for (int k = -hy; k <= hy; ++k)
            sums[xx] += k < 0 || k >= height ? white_row : rows[static_cast<std::size_t>(k) * width + xx];
    for (int yy = 0; yy < height; ++yy) {
        const int add = yy + hy + 1, drop = yy - hy;
        for (int xx = 0; xx < width; ++xx) {
            // All white under the box leaves the pixel as it is (no rounding just below 1).
            if (sums[xx] < full) darken(xx, yy, static_cast<double>(sums[xx]) * scale);
            // Moves the column sum down one row. It must follow the darkening, which needs the box
            // still centred on row yy.
            sums[xx] += (add >= height ? white_row : rows[static_cast<std::size_t>(add) * width + xx]) -
                        (drop < 0 ? white_row : rows[static_cast<std::size_t>(drop) * width + xx]);
        }
    }
}

namespace {

// dest = (dest AND mask) OR colour, the two-pass transparent copy.
void MaskedCopy(Surface& dest, int x, int y, const Surface& mask, const Surface& colour) {
    // The mask is read without a bounds test, so it must be at least as large as colour. A white
    // mask over black colour keeps the target; a black mask replaces it with colour.
    for (int yy = 0; yy < colour.height; ++yy)
        for (int xx = 0; xx < colour.width; ++xx) {
            if (!dest.Inside(x + xx, y + yy)) continue;
            Pixel& d = dest.At(x + xx, y + yy);
            d = kOpaque | ((d & mask.At(xx, yy)) | colour.At(xx, yy));
        }
}

}  // namespace

void CPPDrawManager::PaintImage(Surface& dest, int x, int y, int width, int height, const Surface& bitmap,
                                bool use_mask, ColorRef mask_colour, unsigned effect, bool shadowed,
                                int shadow_dx, int shadow_dy, int blur_x, int blur_y,
                                ColorRef shadow_colour) {
    if (bitmap.Empty() || width <= 0 || height <= 0) return;
    Surface scaled;
    if (bitmap.width == width && bitmap.height == height) {
        scaled = bitmap;
    } else {
        // Scaling comes before masking. It picks whole source pixels and blends none, so the mask
        // colour still matches exactly afterwards.
        scaled = Surface(width, height);
        StretchBlt(scaled, 0, 0, width, height, bitmap);
    }
    const ColorRef white = MakeColorRef(255, 255, 255);
    // White as the fill ends up black after the inversion, so the mask is white where the target
    // shows through and black under the picture.
    Surface mask = EffectCopy(scaled, width, height, IMAGE_EFFECT_MASK, use_mask, mask_colour, white);
    Surface colour = EffectCopy(scaled, width, height, effect, use_mask, mask_colour, 0);
    if (shadowed) {
        if (effect & (IMAGE_EFFECT_SHADOW | IMAGE_EFFECT_SOFT_SHADOW)) {
            // The fill is inverted beforehand because the mask effect inverts it again: the
            // silhouette ends up in shadow_colour on white, and DrawShadow then uses its blue
            // channel as the strength.
            Surface shadow = EffectCopy(scaled, width, height, IMAGE_EFFECT_MASK, use_mask, mask_colour,
                                        Invert(shadow_colour));
            DrawShadow(dest, x + shadow_dx, y + shadow_dy, width, height, shadow,
                       (effect & IMAGE_EFFECT_SOFT_SHADOW) != 0, blur_x, blur_y);
        } else {
            // Without a shadow the picture sits where the shadow would: it looks pressed.
            x += shadow_dx;
            y += shadow_dy;
        }
    }
    MaskedCopy(dest, x, y, mask, colour);
}

Surface CPPDrawManager::StretchIcon(const Surface& icon, int width, int height) {
    if (icon.Empty() || width <= 0 || height <= 0) return Surface();
    // Returns a new Surface with the icon's alpha bytes carried over; bad sizes or an empty icon
    // give an empty Surface.
    Surface out(width, height, 0);
    StretchBlt(out, 0, 0, width, height, icon);
    return out;
}

void CPPDrawManager::PaintIcon(Surface& dest, int x, int y, int width, int height, const Surface& icon,
                               unsigned effect, bool shadowed, int shadow_dx, int shadow_dy, int blur_x,
                               int blur_y, ColorRef shadow_colour) {
    if (icon.Empty() || width <= 0 || height <= 0) return;
    Surface sized = (icon.width == width && icon.height == height) ? icon : StretchIcon(icon, width, height);
    const ColorRef white = MakeColorRef(255, 255, 255);
    // Split into the classic colour and mask pair: transparent pixels are black in the colour
    // image and white in the mask.
    Surface colour_bits(width, height), mask_bits(width, height);
    for (std::size_t i = 0; i < sized.pixels.size(); ++i) {
        // Alpha is a plain on/off switch: 0x7F is transparent and 0x80 is drawn solid, with no
        // partial blending.
        bool opaque = (sized.pixels[i] >> 24) >= 0x80;
        colour_bits.pixels[i] = opaque ? (kOpaque | sized.pixels[i]) : kOpaque;
        mask_bits.pixels[i] = opaque ? kOpaque : PixelFromColor(white);
    }
    // Black serves as the mask colour, as transparent pixels were just made black. Opaque black
    // pixels match too, with the same result, since grey, darken and lighten leave black unchanged
    // and the monochrome fill is black.
    Surface colour = EffectCopy(colour_bits, width, height, effect, true, 0, 0);
    if (shadowed) {
        if (effect & (IMAGE_EFFECT_SHADOW | IMAGE_EFFECT_SOFT_SHADOW)) {
            // Here the mask image is the source, so white marks the transparent pixels; they stay
            // white and the solid ones take shadow_colour.
            Surface shadow =
                EffectCopy(mask_bits, width, height, IMAGE_EFFECT_MASK, true, white, Invert(shadow_colour));
            DrawShadow(dest, x + shadow_dx, y + shadow_dy, width, height, shadow,
                       (effect & IMAGE_EFFECT_SOFT_SHADOW) != 0, blur_x, blur_y);
        } else {
            x += shadow_dx;
            y += shadow_dy;
        }
    }
    MaskedCopy(dest, x, y, mask_bits, colour);
}
