// The glassy progress bar and slider without a window: the colour families derived from one
// base colour, and the progress bar's picture as a list of filled rectangles (a one-pixel line
// is a one-pixel-wide rectangle), so every drawing back end paints the same pixels.
//
// Lines follow the classic rule: a polyline draws every point of each segment except the
// final end point.
//
// Threading: none; plain values.
#pragma once

#include <vector>

#include "controls/model/theme_tables.h"
#include "controls/model/win_mgr.h"

namespace controls {

// Per channel: +51 unless that reaches 256 (then the channel stays).
COLORREF Lighten51(COLORREF c);
// Per channel: -51 when above 50, else unchanged.
COLORREF Darken51(COLORREF c);
// Per channel: -n unless below n.
COLORREF DarkenBy(COLORREF c, int n);
// Per channel a + (b - a) / 2, the halving rounded towards minus infinity.
COLORREF MidColor(COLORREF a, COLORREF b);

inline constexpr COLORREF kProgressBase = 0xFF8080;
inline constexpr COLORREF kProgressTrack = 0xFFF5F5;

struct ProgressColors {
    COLORREF base, light1, light2, light3, dark1, dark2;
    COLORREF edge1 = 0xEF8080, edge2 = 0xE08080;
};
ProgressColors MakeProgressColors(COLORREF base = kProgressBase);

struct PaintRect {
    WinRect rect;
    COLORREF color;
};

// The bar's picture on a w x h client area: the track, the filled part and its shading, in
// painting order. An empty range or a position at the lower end draws only the track.
std::vector<PaintRect> ProgressPaintOps(int w, int h, int lower, int upper, int pos, bool vertical,
                                        const ProgressColors& colors);

// The slider's thumb family from the thumb's base colour and the system colours.
struct SliderColors {
    COLORREF base, light1, light2, dark1, dark2, shadow_mid, face_mid, highlight;
};
SliderColors MakeSliderColors(COLORREF base, COLORREF btn_shadow, COLORREF dark_shadow, COLORREF btn_face,
                              COLORREF highlight);

// Paints `ops` onto a w x h buffer of COLORREF values (rows top to bottom), clipped: for
// tests and off-screen checks.
std::vector<COLORREF> RenderPaintOps(const std::vector<PaintRect>& ops, int w, int h);

}  // namespace controls
