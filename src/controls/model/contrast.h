// Colour arithmetic for readable text: relative luminance and the contrast ratio of two colours
// (the usual sRGB formulas: 1:1 for equal colours up to 21:1 for black on white), and the text
// colour to draw on a given background. Colours are the theme's Rgb triples.
//
// Threading: pure functions; any thread.
#pragma once

#include "controls/model/theme_tables.h"

namespace controls {

// The contrast the program asks of text on its background.
inline constexpr double kReadableContrast = 4.5;

double RelativeLuminance(Rgb c);
double ContrastRatio(Rgb a, Rgb b);
// A background on which light text reads better than dark text (a dark theme's window).
bool IsDarkColour(Rgb c);
// `a` moved toward `b` by `t` (0: a, 1: b), each channel rounded.
Rgb BlendColours(Rgb a, Rgb b, double t);
// `fg` when it reads on `bg` with at least `min_ratio`; else `fg` moved toward black or white
// (whichever contrasts more with `bg`) just far enough. Keeps the hue of a link or a state
// colour where it can.
Rgb ReadableOn(Rgb fg, Rgb bg, double min_ratio = kReadableContrast);

}  // namespace controls
