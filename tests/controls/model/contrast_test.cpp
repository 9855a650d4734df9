#include "controls/model/contrast.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
constexpr Rgb kAdwaitaDark{45, 45, 45};  // a dark theme's window
constexpr Rgb kLinkBlue{0, 0, 255};

TEST(Contrast, RatioOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(kBlack, kWhite), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kWhite, kWhite), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kWhite, kBlack), ContrastRatio(kBlack, kWhite), 1e-12);
    // Black names on a dark grey window: what a dark theme showed in the trees.
    EXPECT_LT(ContrastRatio(kBlack, kAdwaitaDark), 2.0);
}

TEST(Contrast, DarkAndLightBackgrounds) {
    EXPECT_TRUE(IsDarkColour(kAdwaitaDark));
    EXPECT_TRUE(IsDarkColour(kLinkBlue));
    EXPECT_FALSE(IsDarkColour(kWhite));
    EXPECT_FALSE(IsDarkColour(Rgb{228, 233, 243}));  // the dialogs' palette background
}

TEST(Contrast, ReadableOnKeepsAReadableColourAndMendsTheRest) {
    struct Case {
        Rgb fg, bg;
        bool kept;
    } cases[] = {
        {kBlack, kWhite, true},
        {kLinkBlue, kWhite, true},
        {kLinkBlue, kAdwaitaDark, false},      // a link on a dark window gets lighter
        {kBlack, kAdwaitaDark, false},         // black text on dark grey turns light
        {kWhite, Rgb{210, 210, 210}, false},   // white on light grey turns dark
        {Rgb{128, 128, 128}, kWhite, false},
    };
    for (const Case& c : cases) {
        const Rgb out = ReadableOn(c.fg, c.bg);
        EXPECT_GE(ContrastRatio(out, c.bg), kReadableContrast);
        EXPECT_EQ(out == c.fg, c.kept);
    }
    // Only as far as needed: a link on a dark window keeps some of its blue.
    const Rgb link = ReadableOn(kLinkBlue, kAdwaitaDark);
    EXPECT_GT(link.b, link.r);
}

TEST(Contrast, Blend) {
    EXPECT_EQ(BlendColours(kBlack, kWhite, 0.0), kBlack);
    EXPECT_EQ(BlendColours(kBlack, kWhite, 1.0), kWhite);
    EXPECT_EQ(BlendColours(kBlack, kWhite, 0.5), (Rgb{128, 128, 128}));
    EXPECT_EQ(BlendColours(kBlack, kWhite, 7.0), kWhite);
}

}  // namespace
}  // namespace controls
