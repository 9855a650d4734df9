/*
 * Derives shade families from a base colour and turns a bar's state into a flat list of coloured
 * rectangles. ProgressPaintOps lays the track, then the filled part in light3, then hands the list
 * to a shading routine whose strokes append to it. Later rectangles cover earlier ones, so the
 * list must be painted in order, as RenderPaintOps does. Strokes can reach past the client area,
 * so a painter has to clip.
 */
#include "controls/model/dialog/progress_model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace controls {
namespace {

using Channels = std::array<int, 3>;

Channels Split(COLORREF c) { return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)}; }
// Each channel must lie in 0 to 255: nothing is masked here, and a larger value would spill into
// the next channel. The top byte of a colour that went through Split comes back as 0.
COLORREF Join(const Channels& ch) {
    return static_cast<COLORREF>(ch[0]) | static_cast<COLORREF>(ch[1]) << 8 | static_cast<COLORREF>(ch[2]) << 16;
}
template <typename F>
COLORREF PerChannel(COLORREF c, F f) {
    Channels ch = Split(c);
    for (int& v : ch) v = f(v);
    return Join(ch);
}

struct Pt {
    int x, y;
};

// Collects the shading strokes as one-pixel rectangles.
class Strokes {
  public:
    explicit Strokes(std::vector<PaintRect>* out) : out_(out) {}
    void Line(COLORREF c, std::initializer_list<Pt> points) {
        const Pt* p = points.begin();
        for (std::size_t i = 1; i < points.size(); ++i) Segment(c, p[i - 1], p[i]);
    }
    void Pixel(COLORREF c, Pt p) { out_->push_back({{p.x, p.y, p.x + 1, p.y + 1}, c}); }
    void Frame(COLORREF c, const WinRect& r) {
        Line(c, {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                 {r.left, r.top}});
    }

  private:
    // Axis-aligned only (the tables have nothing else); the end point is left out.
    void Segment(COLORREF c, Pt a, Pt b) {
        if (a.y == b.y && a.x != b.x) {
            // Running backwards, the span shifts by one so that the start is painted and the end
            // is not: from x = 5 to x = 2 gives lo = 3 and hi = 6, which is pixels 3, 4 and 5.
            const int lo = a.x < b.x ? a.x : b.x + 1, hi = a.x < b.x ? b.x : a.x + 1;
            out_->push_back({{lo, a.y, hi, a.y + 1}, c});
        } else if (a.x == b.x && a.y != b.y) {
            const int lo = a.y < b.y ? a.y : b.y + 1, hi = a.y < b.y ? b.y : a.y + 1;
            out_->push_back({{a.x, lo, a.x + 1, hi}, c});
        }
    }
    std::vector<PaintRect>* out_;
};

// From the top the rows run dark1, base, light1, light2; from the bottom dark2, dark1, base,
// light1, light2. Between them the light3 fill laid earlier shows through.
void ShadeHorizontal(Strokes& s, const WinRect& f, const ProgressColors& c) {
    const int L = f.left, T = f.top, R = f.right, B = f.bottom;
    s.Line(c.light1, {{L + 2, B - 4}, {R - 2, B - 4}});
    s.Line(c.light1, {{L + 2, T + 2}, {R - 2, T + 2}});
    s.Pixel(c.light1, {L + 1, B - 3});
    s.Pixel(c.light1, {L + 1, T + 1});
    s.Line(c.light2, {{L + 2, B - 5}, {R - 3, B - 5}, {R - 3, T + 3}, {L + 1, T + 3}});
    s.Pixel(c.light2, {L + 1, B - 4});
    s.Pixel(c.light2, {L + 1, T + 2});
    s.Line(c.base, {{L, B - 1}, {L, T}, {L + 2, T}});
    s.Pixel(c.base, {L + 1, B - 2});
    s.Line(c.base, {{L + 2, B - 3}, {R - 2, B - 3}});
    s.Line(c.base, {{L + 2, T + 1}, {R - 1, T + 1}});
    s.Line(c.dark1, {{L + 2, B - 2}, {R - 2, B - 2}, {R - 2, T + 1}});
    s.Line(c.dark1, {{L + 2, T}, {R, T}});
    s.Pixel(c.dark1, {L + 1, B - 1});
    s.Line(c.dark2, {{L + 2, B - 1}, {R - 1, B - 1}, {R - 1, T}});
    // Columns R and R + 1 lie just outside the fill, on the track; on a full bar they fall beyond
    // the client area.
    s.Line(c.edge1, {{R, T}, {R, B}});
    s.Line(c.edge2, {{R + 1, T}, {R + 1, B}});
}

void ShadeVertical(Strokes& s, std::vector<PaintRect>* out, const WinRect& f, const ProgressColors& c) {
    const int L = f.left, T = f.top, R = f.right, B = f.bottom;
    // Under 4 rows the point at B - 3 lies above T + 1, so strokes meant to run upwards would turn
    // round. A flat block with a frame replaces them.
    if (B - T < 4) {
        out->push_back({f, c.base});
        s.Frame(c.dark1, f);
        return;
    }
    s.Line(c.base, {{L, T + 1}, {L, T}, {R, T}});
    s.Line(c.base, {{L + 1, B - 2}, {L + 1, T + 1}});
    s.Line(c.base, {{R - 3, B - 3}, {R - 3, T + 1}});
    s.Pixel(c.base, {R - 2, T + 1});
    s.Line(c.light1, {{L + 2, B - 3}, {L + 2, T + 1}});
    s.Line(c.light1, {{R - 4, B - 3}, {R - 4, T + 1}});
    s.Pixel(c.light1, {L + 1, T + 1});
    s.Pixel(c.light1, {R - 3, T + 1});
    s.Line(c.light2, {{L + 3, B - 3}, {L + 3, T + 1}});
    s.Line(c.light2, {{R - 5, B - 3}, {R - 5, T + 1}});
    s.Pixel(c.light2, {L + 2, T + 1});
    s.Pixel(c.light2, {R - 4, T + 1});
    s.Line(c.dark1, {{L, B - 1}, {L, T + 1}});
    s.Line(c.dark1, {{L + 2, B - 2}, {R - 2, B - 2}, {R - 2, T + 1}});
    s.Pixel(c.dark1, {R - 1, T + 1});
    s.Line(c.dark2, {{L + 1, B - 1}, {R - 1, B - 1}, {R - 1, T + 1}});
}

}  // namespace

COLORREF Lighten51(COLORREF c) {
    // 204 becomes 255, but 205 would reach 256 and stays 205: a bright channel is kept, not
    // capped.
    return PerChannel(c, [](int v) { return v + 51 >= 256 ? v : v + 51; });
}
COLORREF Darken51(COLORREF c) {
    return PerChannel(c, [](int v) { return v > 50 ? v - 51 : v; });
}
COLORREF DarkenBy(COLORREF c, int n) {
    return PerChannel(c, [n](int v) { return v < n ? v : v - n; });
}
COLORREF MidColor(COLORREF a, COLORREF b) {
    const Channels ca = Split(a), cb = Split(b);
    Channels out{};
    for (int i = 0; i < 3; ++i) {
        // Integer division truncates towards zero, hence the + 1 for a negative d: from 10 to 5, d
        // is -5 and the result 7, where d / 2 would give 8.
        const int d = cb[static_cast<std::size_t>(i)] - ca[static_cast<std::size_t>(i)];
        // Arithmetic shift rounds towards minus infinity, as the halving must.
        out[static_cast<std::size_t>(i)] = ca[static_cast<std::size_t>(i)] + (d >= 0 ? d / 2 : -((-d + 1) / 2));
    }
    return Join(out);
}

// With the default base, red and green go 128, 179, 230 and then stay at 230, as 281 is too large,
// so light3 equals light2; blue stays 255. edge1 and edge2 keep their fixed defaults whatever the
// base.
ProgressColors MakeProgressColors(COLORREF base) {
    ProgressColors c{};
    c.base = base;
    c.light1 = Lighten51(base);
    c.light2 = Lighten51(c.light1);
    c.light3 = Lighten51(c.light2);
    c.dark1 = Darken51(base);
    c.dark2 = Darken51(c.dark1);
    return c;
}

std::vector<PaintRect> ProgressPaintOps(int w, int h, int lower, int upper, int pos, bool vertical,
                                        const ProgressColors& colors) {
    std::vector<PaintRect> ops;
    ops.push_back({{0, 0, w, h}, kProgressTrack});
    // Must come before the divisions below, as den would be zero.
    if (upper == lower) return ops;
    // 64 bits keep the subtraction and the product with the size from overflowing. With w = 200, a
    // range of 0 to 100 and pos 37, the fill ends at 74; vertically, with h = 200, its top is 126.
    const std::int64_t num = std::int64_t{pos} - lower, den = std::int64_t{upper} - lower;
    WinRect fill{0, 0, w, h};
    if (vertical) {
        fill.top = h - static_cast<int>(h * num / den);
    } else {
        fill.right = static_cast<int>(w * num / den);
    }
    // The division truncates, so a small position can fill no pixel: pos 1 of 100 on a width of 50
    // gives 0.
    if (fill.Width() <= 0 || fill.Height() <= 0) return ops;
    ops.push_back({fill, colors.light3});
    Strokes s(&ops);
    if (vertical) {
        ShadeVertical(s, &ops, fill, colors);
    } else {
        ShadeHorizontal(s, fill, colors);
    }
    return ops;
}

SliderColors MakeSliderColors(COLORREF base, COLORREF btn_shadow, COLORREF dark_shadow, COLORREF btn_face,
                              COLORREF highlight) {
    SliderColors c{};
    c.base = base;
    c.light1 = Lighten51(base);
    c.light2 = Lighten51(c.light1);
    c.dark1 = Darken51(base);
    c.dark2 = Darken51(c.dark1);
    c.shadow_mid = MidColor(btn_shadow, dark_shadow);
    c.face_mid = MidColor(btn_face, btn_shadow);
    c.highlight = highlight;
    return c;
}

std::vector<COLORREF> RenderPaintOps(const std::vector<PaintRect>& ops, int w, int h) {
    std::vector<COLORREF> px(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 0);
    for (const PaintRect& op : ops) {
        for (int y = std::max(op.rect.top, 0); y < std::min(op.rect.bottom, h); ++y) {
            for (int x = std::max(op.rect.left, 0); x < std::min(op.rect.right, w); ++x) {
                px[static_cast<std::size_t>(y) * w + x] = op.color;
            }
        }
    }
    return px;
}

}  // namespace controls
