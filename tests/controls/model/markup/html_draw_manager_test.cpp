/*
 * Checks the static drawing routines of CPPDrawManager by painting small in-memory surfaces and
 * comparing single pixels, whole pixel arrays or a checksum with expected values. At turns a
 * stored pixel back into a ColorRef, and Checksum folds a surface into one number for the golden
 * comparison. Pattern fills draw on the manager's random source, so those tests need an instance
 * that is seeded before each fill. Several calls carry no assertion of their own and pass by
 * returning.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "controls/model/markup/draw_manager.h"

namespace {

constexpr ColorRef kWhite = MakeColorRef(255, 255, 255);
constexpr ColorRef kBlack = MakeColorRef(0, 0, 0);
constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kBlue = MakeColorRef(0, 0, 255);
constexpr ColorRef kMagenta = MakeColorRef(255, 0, 255);

ColorRef At(const Surface& s, int x, int y) {
    return ColorFromPixel(s.At(x, y));
}

// Folds the pixels in storage order, so the same colours in other places give another sum. Only
// the PixelRgb part enters the hash. The multiplication wraps modulo 2^64, which is defined for
// unsigned types. Changing either constant invalidates the golden sums below.
std::uint64_t Checksum(const Surface& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (Pixel p : s.pixels) {
        h ^= PixelRgb(p);
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

TEST(CPPDrawManager, ColourOperations) {
    // Channels are weighted, not averaged: pure red gives 76, where a plain average would give 85.
    EXPECT_EQ(CPPDrawManager::Grey(MakeColorRef(255, 0, 0)), MakeColorRef(76, 76, 76));
    EXPECT_EQ(CPPDrawManager::Invert(MakeColorRef(0, 10, 255)), MakeColorRef(255, 245, 0));
    EXPECT_EQ(CPPDrawManager::Darken(MakeColorRef(100, 200, 50), 0.5), MakeColorRef(50, 100, 25));
    EXPECT_EQ(CPPDrawManager::Darken(MakeColorRef(100, 200, 50), 1.0), MakeColorRef(100, 200, 50));
    // Lighten scales by 1 + 0.25 and clamps: 100 becomes 125, 220 would be 275 and stops at 255,
    // and a zero channel stays zero.
    EXPECT_EQ(CPPDrawManager::Lighten(MakeColorRef(100, 220, 0), 0.25), MakeColorRef(125, 255, 0));
    EXPECT_EQ(CPPDrawManager::Lighten(MakeColorRef(100, 220, 0), 0.0), MakeColorRef(100, 220, 0));
    // Half of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(CPPDrawManager::Mix(kRed, 0.5, kBlue, 0.5), MakeColorRef(127, 0, 127));
}

TEST(CPPDrawManager, SolidFillsAndGradientBands) {
    CPPDrawManager dm;
    // Effect numbers with no fill of their own, negative ones included, must fall back to a solid
    // fill in the first colour.
    for (int effect : {0, 99, -3}) {
        Surface a(20, 10), b(20, 10);
        dm.FillEffect(a, HtmlRect{2, 1, 15, 8}, effect, kRed, kBlue, kWhite);
        CPPDrawManager::FillRect(b, HtmlRect{2, 1, 15, 8}, kRed);
        EXPECT_EQ(a.pixels, b.pixels) << effect;
    }

    // Ten pixels hold 64 bands: the first visible one is band 6, the last is one step short.
    Surface g(10, 1);
    // The expected greys follow from the 64 bands: 255 * 6 / 64 = 23.9 gives 23, and 255 * 63 / 64
    // = 251.02 gives 251.
    CPPDrawManager::FillGradient(g, 0, 0, 10, 1, kBlack, kWhite, true);
    EXPECT_EQ(At(g, 0, 0), MakeColorRef(23, 23, 23));
    EXPECT_EQ(At(g, 9, 0), MakeColorRef(251, 251, 251));

    Surface v(4, 128);
    // The third colour is the one reached in the middle. With 128 rows each half has 64, so row 64
    // is pure white and row 127 is one step from black: 255 / 64 = 3.98, cut to 3.
    dm.FillEffect(v, HtmlRect{0, 0, 4, 128}, CPPDrawManager::EFFECT_VCGRADIENT, kBlack, kBlack, kWhite);
    EXPECT_EQ(At(v, 0, 0), kBlack);
    EXPECT_EQ(At(v, 0, 64), kWhite);
    EXPECT_EQ(At(v, 0, 127), MakeColorRef(3, 3, 3));

    Surface empty(4, 4);
    const auto before = empty.pixels;
    // The rectangle has equal left and right edges, so no effect from 0 to 15 may touch a pixel,
    // although its height is 2.
    for (int effect = 0; effect <= 15; ++effect)
        dm.FillEffect(empty, HtmlRect{2, 2, 2, 4}, effect, kRed, kRed, kRed);
    EXPECT_EQ(empty.pixels, before);
}

TEST(CPPDrawManager, PatternFillsAreRepeatableAndGuarded) {
    CPPDrawManager dm;
    std::map<int, std::uint64_t> sums;
    for (int effect = 7; effect <= 15; ++effect) {
        Surface a(40, 30), b(40, 30);
        dm.Random().Seed(42);
        dm.FillPattern(a, 0, 0, 40, 30, effect, 5, 10, kRed, kWhite, kBlue);
        // Without this second seeding the next fill would continue the random sequence where the
        // first one stopped, and the surfaces could differ.
        dm.Random().Seed(42);
        dm.FillPattern(b, 0, 0, 40, 30, effect, 5, 10, kRed, kWhite, kBlue);
        EXPECT_EQ(a.pixels, b.pixels) << effect;
        sums[effect] = Checksum(a);
    }
    // Compares neighbouring effects only, which catches two adjacent effect numbers running the
    // same pattern.
    for (int e = 7; e < 15; ++e) EXPECT_NE(sums[e], sums[e + 1]);
    // Golden sums of the seeded patterns: a change in the pattern maths shows here.
    const std::map<int, std::uint64_t> golden = {
        {7, 3019028313437282127ULL},   {8, 2224289416347509858ULL},  {9, 14122961138211140107ULL},
        {10, 18217090053634784700ULL}, {11, 6699831149441949100ULL}, {12, 2698839281045410830ULL},
        {13, 9130114338459216405ULL},  {14, 4890511861439644914ULL}, {15, 16103611241218016783ULL},
    };
    for (const auto& [effect, sum] : golden) EXPECT_EQ(sums[effect], sum) << "effect " << effect;

    // Sizes that would divide by zero: narrow hard bumps, a metal fill taller than the random range.
    Surface small(8, 8);
    // These fills have no expected pixels: a division by zero would bring down the test run.
    dm.FillPattern(small, 0, 0, 5, 1, CPPDrawManager::EFFECT_HARDBUMP, 3, 0, kRed, kWhite, kBlue);
    dm.FillPattern(small, 0, 0, 0, 4, CPPDrawManager::EFFECT_NOISE, 3, 0, kRed, kWhite, kBlue);
    Surface tall(1, 40000);
    dm.FillPattern(tall, 0, 0, 1, 40000, CPPDrawManager::EFFECT_METAL, 0, 0, kRed, kWhite, kBlue);
    // The range asked for matches the height of the tall fill. ASSERT ends the test at the first
    // bad value instead of reporting up to a thousand.
    for (int i = 0; i < 1000; ++i) {
        int r = dm.Random().Below(40000);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 40000);
    }
    // Noise without granularity is palette entry 128 (1 between white and black), blended half-way
    // to the begin colour.
    Surface flat(6, 6);
    // The blend works out as (1 + 255) / 2 = 128 in each channel.
    dm.FillPattern(flat, 0, 0, 6, 6, CPPDrawManager::EFFECT_NOISE, 0, 50, kWhite, kBlack, kBlack);
    for (Pixel p : flat.pixels) EXPECT_EQ(ColorFromPixel(p), MakeColorRef(128, 128, 128));
}

TEST(CPPDrawManager, FramesAndLines) {
    Surface s(20, 20, PixelFromColor(kWhite));
    // A double pen of width 1 draws two rings with a one-pixel gap: columns 0 and 2 on the left,
    // 19 and 17 on the right, as the right edge 20 is exclusive. The first colour takes the left
    // and top, the second the right and bottom.
    CPPDrawManager::DrawRectangle(s, HtmlRect{0, 0, 20, 20}, kRed, kBlue, CPPDrawManager::PEN_DOUBLE, 1);
    EXPECT_EQ(At(s, 0, 5), kRed);
    EXPECT_EQ(At(s, 1, 5), kWhite);
    EXPECT_EQ(At(s, 2, 5), kRed);
    EXPECT_EQ(At(s, 5, 2), kRed);
    EXPECT_EQ(At(s, 19, 5), kBlue);
    EXPECT_EQ(At(s, 17, 5), kBlue);
    EXPECT_EQ(At(s, 5, 19), kBlue);
    EXPECT_EQ(At(s, 3, 5), kWhite);

    Surface none(10, 10, PixelFromColor(kWhite));
    // Either a null pen or a zero width is enough to suppress drawing, so the surface must stay
    // white.
    CPPDrawManager::DrawRectangle(none, HtmlRect{0, 0, 10, 10}, kRed, kRed, CPPDrawManager::PEN_NULL, 1);
    CPPDrawManager::DrawRectangle(none, HtmlRect{0, 0, 10, 10}, kRed, kRed, CPPDrawManager::PEN_SOLID, 0);
    CPPDrawManager::DrawLine(none, 0, 0, 9, 0, kRed, CPPDrawManager::PEN_NULL, 1);
    for (Pixel p : none.pixels) EXPECT_EQ(ColorFromPixel(p), kWhite);

    Surface l(40, 10, PixelFromColor(kWhite));
    // The given y is the first stroke; the second lies two rows lower, at 3, leaving row 2
    // untouched.
    CPPDrawManager::DrawLine(l, 0, 1, 40, 1, kBlack, CPPDrawManager::PEN_DOUBLE, 1);
    EXPECT_EQ(At(l, 10, 1), kBlack);
    EXPECT_EQ(At(l, 10, 3), kBlack);
    EXPECT_EQ(At(l, 10, 2), kWhite);
    CPPDrawManager::DrawLine(l, 0, 6, 40, 6, kBlack, CPPDrawManager::PEN_DOT, 1);
    EXPECT_EQ(At(l, 0, 6), kBlack);
    EXPECT_EQ(At(l, 3, 6), kWhite);
    // Coordinates far outside the target neither spin nor write.
    CPPDrawManager::DrawLine(l, -2000000000, 0, 2000000000, 0, kRed, CPPDrawManager::PEN_SOLID, 3);
}

TEST(CPPDrawManager, BlendsAndTiles) {
    Surface src(4, 4, PixelFromColor(kRed));
    // Only the first element spells out its type, and the braced ones after it take that type.
    // Opacity 100 replaces the target, 0 leaves it, and 50 yields 127 from 127.5.
    for (auto [opacity, expect] : {std::pair{100, kRed}, {0, kBlue}, {50, MakeColorRef(127, 0, 127)}}) {
        // A new target for each opacity, since blends into one surface would build up.
        Surface dst(4, 4, PixelFromColor(kBlue));
        CPPDrawManager::BlendImages(dst, 0, 0, 4, 4, src, 0, 0, opacity);
        EXPECT_EQ(At(dst, 2, 2), expect) << opacity;
    }
    Surface tile(2, 2, PixelFromColor(kBlack));
    tile.At(0, 0) = PixelFromColor(kRed);
    Surface dst(5, 5, PixelFromColor(kWhite));
    // Source pixels repeat modulo 2, so (2, 2) and (4, 0) map to the red (0, 0), and (3, 1) to a
    // black one. The last column holds half a tile, and row 3 lies below the 3-row area.
    CPPDrawManager::TileBlt(dst, 0, 0, 5, 3, tile, 0, 0, 2, 2);
    EXPECT_EQ(At(dst, 2, 2), kRed);
    EXPECT_EQ(At(dst, 4, 0), kRed);
    EXPECT_EQ(At(dst, 3, 1), kBlack);
    EXPECT_EQ(At(dst, 0, 3), kWhite);
}

TEST(CPPDrawManager, EffectCopiesAndMaskedImages) {
    Surface img(3, 1);
    img.At(0, 0) = PixelFromColor(kMagenta);
    img.At(1, 0) = PixelFromColor(MakeColorRef(100, 200, 40));
    img.At(2, 0) = PixelFromColor(kRed);
    // The mask marks the key colour: magenta pixels turn white and the others black, whatever
    // their own colour.
    Surface mask =
        CPPDrawManager::EffectCopy(img, 3, 1, CPPDrawManager::IMAGE_EFFECT_MASK, true, kMagenta, kWhite);
    EXPECT_EQ(At(mask, 0, 0), kWhite);
    EXPECT_EQ(At(mask, 1, 0), kBlack);
    EXPECT_EQ(At(mask, 2, 0), kBlack);
    // The flags combine: red first becomes grey 76, then darkens to three quarters, 57. The key
    // pixel takes no part and comes out black.
    Surface grey = CPPDrawManager::EffectCopy(
        img, 3, 1, CPPDrawManager::IMAGE_EFFECT_GRAYEN | CPPDrawManager::IMAGE_EFFECT_DARKEN, true, kMagenta,
        0);
    EXPECT_EQ(At(grey, 0, 0), kBlack);
    EXPECT_EQ(At(grey, 2, 0), MakeColorRef(57, 57, 57));

    Surface dst(3, 1, PixelFromColor(kBlue));
    CPPDrawManager::PaintImage(dst, 0, 0, 3, 1, img, true, kMagenta, 0, false, 0, 0, 0, 0, 0);
    EXPECT_EQ(At(dst, 0, 0), kBlue);
    EXPECT_EQ(At(dst, 1, 0), MakeColorRef(100, 200, 40));
    EXPECT_EQ(At(dst, 2, 0), kRed);

    // Icons carry their mask in the alpha byte.
    Surface icon(2, 2, 0);
    icon.At(1, 1) = PixelFromColor(kRed);
    Surface back(4, 4, PixelFromColor(kWhite));
    // The 2 by 2 icon is stretched to 4 by 4, so target (3, 3) reads source (1, 1), while (0, 0)
    // reads a pixel with zero alpha and keeps the background.
    CPPDrawManager::PaintIcon(back, 0, 0, 4, 4, icon, 0, false, 0, 0, 0, 0, 0);
    EXPECT_EQ(At(back, 0, 0), kWhite);
    EXPECT_EQ(At(back, 3, 3), kRed);
}

TEST(CPPDrawManager, SoftShadowIsHalfDarkInTheMiddleAndFades) {
    // The tooltip's mask: white outside, grey 127 (darkness 50) where the balloon is.
    const int w = 60, h = 40;
    Surface mask(w, h, PixelFromColor(MakeColorRef(127, 127, 127)));
    Surface dst(w + 10, h + 10, PixelFromColor(kWhite));
    CPPDrawManager::DrawShadow(dst, 6, 6, w, h, mask, true, 7, 7);
    int centre = ColorRed(At(dst, 6 + w / 2, 6 + h / 2));
    EXPECT_NEAR(centre, 127, 2);
    int edge = ColorRed(At(dst, 6, 6 + h / 2));
    // On the mask's left column the blur mixes in white from outside, so the edge must be clearly
    // lighter than the middle.
    EXPECT_GT(edge, centre + 40);
    EXPECT_EQ(At(dst, 2, 2), kWhite);

    // The cost is the same at any blur, and the values stay in range at a wide one.
    Surface wide(w, h, PixelFromColor(kWhite));
    CPPDrawManager::DrawShadow(wide, 0, 0, w, h, mask, true, 31, 30);
    // Averaging greys of 127 with white can't give less than 127, so a darker pixel would mean the
    // sums went wrong.
    for (Pixel p : wide.pixels) EXPECT_GE(ColorRed(ColorFromPixel(p)), 127);

    Surface hard(4, 4, PixelFromColor(kWhite));
    Surface half(4, 4, PixelFromColor(MakeColorRef(128, 128, 128)));
    // With no blur the mask's grey arrives on white unchanged.
    CPPDrawManager::DrawShadow(hard, 0, 0, 4, 4, half, false, 0, 0);
    EXPECT_EQ(At(hard, 1, 1), MakeColorRef(128, 128, 128));
}
