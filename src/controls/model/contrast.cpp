/*
 * Measures how far apart two colours are in brightness and shifts a text colour until it stands
 * out enough. Each channel is made linear before it is weighted. The dark test and ReadableOn both
 * rest on ContrastRatio, so they judge by one measure.
 */
#include "controls/model/contrast.h"

#include <algorithm>
#include <cmath>

namespace controls {
namespace {
double Linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
}  // namespace

double RelativeLuminance(Rgb c) {
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkColour(Rgb c) {
    return ContrastRatio(c, kWhite) > ContrastRatio(c, kBlack);
}

Rgb BlendColours(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (static_cast<double>(y) - x) * t));
    };
    return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

Rgb ReadableOn(Rgb fg, Rgb bg, double min_ratio) {
    if (ContrastRatio(fg, bg) >= min_ratio) return fg;
    const Rgb toward = IsDarkColour(bg) ? kWhite : kBlack;
    // Grey 119 on white reaches about 4.48, so step 1 tries 113, which passes 4.5. If even step 20
    // falls short, plain black or white comes back below min_ratio.
    for (int step = 1; step <= 20; ++step) {
        const Rgb c = BlendColours(fg, toward, step / 20.0);
        if (ContrastRatio(c, bg) >= min_ratio) return c;
    }
    return toward;
}

}  // namespace controls
