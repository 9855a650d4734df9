#include "controls/model/skin_faces.h"

#include <gtest/gtest.h>

namespace {

using controls::GridRect;
using controls::kSkinKinds;

TEST(SkinFaces, FaceChoice) {
    struct Case {
        bool pressed, disabled, hot;
        controls::ButtonFace face;
    };
    const Case cases[] = {
        {false, false, false, controls::kFaceNormal}, {true, false, false, controls::kFacePressed},
        {true, true, true, controls::kFacePressed},   {false, true, true, controls::kFaceDisabled},
        {false, false, true, controls::kFaceHot},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controls::ChooseButtonFace(c.pressed, c.disabled, c.hot), c.face)
            << c.pressed << c.disabled << c.hot;
    }
}

TEST(SkinFaces, NineGridOfTheDialogSkin) {
    // Face 2 (hot) of the 280 x 25 skin for a 100 x 30 button: faces are 70 wide.
    auto blits = controls::NineGridBlits(kSkinKinds[1], 280, 25, 2, 100, 30);
    ASSERT_EQ(blits.size(), 9u);
    EXPECT_EQ(blits[0].src, (GridRect{140, 0, 5, 5}));  // top-left corner 1:1
    EXPECT_EQ(blits[0].dst, (GridRect{0, 0, 5, 5}));
    EXPECT_EQ(blits[3].src, (GridRect{202, 17, 8, 8}));  // bottom-right
    EXPECT_EQ(blits[3].dst, (GridRect{92, 22, 8, 8}));
    EXPECT_EQ(blits[4].src, (GridRect{145, 5, 57, 12}));  // centre stretched
    EXPECT_EQ(blits[4].dst, (GridRect{5, 5, 87, 17}));
    // The collapse skin is 36 x 22: four faces of 9.
    auto small = controls::NineGridBlits(kSkinKinds[2], 36, 22, 3, 9, 22);
    EXPECT_EQ(small[0].src.x, 27);
    // A button smaller than its borders gets only the pieces that fit.
    EXPECT_LT(controls::NineGridBlits(kSkinKinds[0], 280, 25, 0, 10, 10).size(), 9u);
}

TEST(SkinFaces, PreferredAndMinimumSizes) {
    const auto& k = kSkinKinds[0];
    EXPECT_EQ(controls::ButtonPreferredSize(k, {40, 13}, {}), (controls::Extent{62, 20}));
    EXPECT_EQ(controls::ButtonPreferredSize(k, {}, {16, 16}), (controls::Extent{27, 25}));
    EXPECT_EQ(controls::ButtonPreferredSize(k, {40, 13}, {16, 16}), (controls::Extent{62 + 4 + 16, 20}));
    EXPECT_EQ(controls::ButtonMinimumSize(k), (controls::Extent{27, 25}));
}

TEST(SkinFaces, FacesAreBuiltOncePerSizeAndAFailedBuildRetries) {
    controls::FaceBuildState s;
    EXPECT_TRUE(s.NeedsBuild(0, 0));
    s.Built(50, 20, true);
    EXPECT_FALSE(s.NeedsBuild(50, 20));
    EXPECT_TRUE(s.NeedsBuild(51, 20));
    s.Built(51, 20, false);
    EXPECT_TRUE(s.NeedsBuild(51, 20));  // no stale faces of the old size
}

}  // namespace
