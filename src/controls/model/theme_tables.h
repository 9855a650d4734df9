// The theme's tables without a window: the 33 palette colours as COLORREF values, the recipes of
// the 16 fonts, and the index checks. COLORREF keeps red in the low byte (0x00BBGGRR), so
// 0xFF0000 is blue; ColorRefToRgb is the one place that takes a COLORREF apart.
//
// Threading: constants and pure functions; any thread.
#pragma once

#include <cstdint>

using COLORREF = std::uint32_t;

namespace controls {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb ColorRefToRgb(COLORREF c) {
    return Rgb{static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
               static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}
constexpr COLORREF MakeColorRef(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

inline constexpr int kThemeColorCount = 33;
inline constexpr int kThemeFontCount = 16;

// Palette; entry 7 was never assigned and is black.
extern const COLORREF kThemePalette[kThemeColorCount];

struct ThemeFontRecipe {
    bool arial;  // "Arial" at `tenths` of a point; else the default GUI font
    int tenths;  // point size in tenths (Arial only)
    int weight;  // 400 normal, 700 bold, 900 heavy; 0 keeps the base weight
    bool underline;
    bool antialiased;  // every font but 0; cairo smooths text anyway
};
extern const ThemeFontRecipe kThemeFonts[kThemeFontCount];

enum class ThemeTable { kColor, kFont, kSound };

// `index` when it lies inside `table`, else 0 and one log line: no caller passes a bad index,
// and one that does gets entry 0 instead of reading outside the tables.
int CheckThemeIndex(ThemeTable table, int index);

}  // namespace controls
