#include "controls/model/dialog/strip_model.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

TEST(StripModel, PictureStaticTurnAndPlacement) {
    const std::pair<int, int> turns[] = {{0, 0},     {360, 0},   {-360, 0},  {90, 90},   {180, 180}, {270, 270},
                                         {-90, 270}, {-180, 180}, {-270, 90}, {45, 270}, {-400, 0}};
    for (const auto& [rotation, turn] : turns) EXPECT_EQ(StaticPicTurn(rotation), turn) << rotation;

    EXPECT_EQ(StaticPicRect(100, 100, 40, 20), (WinRect{30, 40, 70, 60}));    // own size, centred
    EXPECT_EQ(StaticPicRect(100, 100, 400, 200), (WinRect{0, 25, 100, 75}));  // shrunk to the width
    EXPECT_EQ(StaticPicRect(100, 100, 0, 0), (WinRect{}));
}

TEST(StripModel, TabLayout) {
    BitmapTabs tabs;
    tabs.SetTabSize(140, 22);
    tabs.Insert("a", 1, -1);
    tabs.Insert("b", 2, 5);
    EXPECT_EQ(tabs.Layout(400)[0], (WinRect{60, 0, 200, 22}));
    // More tabs than fit: cut off at both sides.
    tabs.Insert("c", 3, -1);
    const auto rects = tabs.Layout(300);
    EXPECT_EQ(rects[0].left, -60);
    EXPECT_EQ(rects[2].right, 360);
    EXPECT_EQ(tabs.HitTest(300, 150, 10), 1);
    EXPECT_EQ(tabs.HitTest(300, 150, 22), -1);
    EXPECT_EQ(tabs.MinWidth(), 420);

    // Inserting at 0 leaves the selected index where it was, so another tab is selected.
    ASSERT_TRUE(tabs.Select(1));
    tabs.Insert("z", 9, 0);
    EXPECT_EQ(tabs.Selected(), 1);
    EXPECT_EQ(tabs.At(1).label, "a");
    // A bad index changes nothing.
    for (int bad : {-1, 4, 100}) {
        EXPECT_FALSE(tabs.Select(bad));
        EXPECT_EQ(tabs.Selected(), 1);
    }
}

TEST(StripModel, StatusPaneRectangles) {
    StatusPaneGeometry g;
    g.item = {100, 2, 200, 22};
    g.edge = 2;
    g.small_icon = 16;
    g.bar_right = 500;
    EXPECT_EQ(StatusPaneControlRect(g), (WinRect{102, 4, 198, 20}));
    g.style = kPaneNoBorders;
    EXPECT_EQ(StatusPaneControlRect(g), (WinRect{102, 3, 198, 21}));
    // The last pane stretches to the bar's edge, short of the grip.
    g.last = true;
    g.style = kPaneStretch;
    g.size_grip = true;
    EXPECT_EQ(StatusPaneControlRect(g).right, 500 - 18 - 2);
    g.size_grip = false;
    EXPECT_EQ(StatusPaneControlRect(g).right, 498);
    g.style = 0;
    g.width = 50;
    EXPECT_EQ(StatusPaneControlRect(g).right, 100 + 50 + 6 - 2);
}

}  // namespace
}  // namespace controls
