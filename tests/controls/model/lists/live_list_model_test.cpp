/*
 * Exercises the state behind a list whose items can carry several icons shown in turn, and the
 * layout computed from it. AddItemIcon fills the state, Tick moves the cycling items on, and
 * LayOutLiveListIcons turns icons, ordinal and overlay into positions. Forget has to clear
 * whatever was stored for an item, since the timer runs as long as one item cycles.
 */
#include "controls/model/lists/live_list_model.h"

#include <gtest/gtest.h>

using namespace controls;

TEST(LiveListState, ThreeIconsCycleInOrderAndWrap) {
    LiveListState s;
    s.AddItemIcon(7, 10);
    // One icon does not cycle, which ordinal -1 expresses; the second icon starts the cycle and
    // the need for a timer.
    EXPECT_EQ(s.CycleOrdinal(7), -1);
    EXPECT_FALSE(s.TimerNeeded());
    s.AddItemIcon(7, 11);
    s.AddItemIcon(7, 12);
    EXPECT_TRUE(s.TimerNeeded());
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
        const auto row = LayOutLiveListIcons(0, s.Icons(7), s.CycleOrdinal(7), -1);
        ASSERT_EQ(row.icons.size(), 1u);
        shown.push_back(row.icons[0].icon);
        // Tick returns the items it moved on, so the fourth pass is back at icon 10.
        EXPECT_EQ(s.Tick(), std::vector<TreeItemId>{7});
    }
    EXPECT_EQ(shown, (std::vector<int>{10, 11, 12, 10}));
}

TEST(LiveListState, RemoveAllThenAddKeepsCyclingAndShowsTheNewIconFromTheNextTick) {
    LiveListState s;
    s.AddItemIcon(3, 1);
    s.AddItemIcon(3, 2);
    s.Tick();  // ordinal 1
    s.RemoveItemIcons(3);
    s.AddItemIcon(3, 9);
    EXPECT_EQ(s.CycleOrdinal(3), 1);
    // Ordinal 1 points behind the only icon left, so nothing is drawn until the next tick wraps to
    // 0.
    EXPECT_TRUE(LayOutLiveListIcons(0, s.Icons(3), s.CycleOrdinal(3), -1).icons.empty());
    s.Tick();
    const auto row = LayOutLiveListIcons(0, s.Icons(3), s.CycleOrdinal(3), -1);
    ASSERT_EQ(row.icons.size(), 1u);
    EXPECT_EQ(row.icons[0].icon, 9);
}

TEST(LiveListState, ForgettingTheLastCyclingItemStopsTheTimerAndDropsItsOverlay) {
    LiveListState s;
    s.AddItemIcon(1, 1);
    s.AddItemIcon(1, 2);
    s.AddItemIcon(2, 1);
    s.AddItemIcon(2, 2);
    s.SetOverlay(2, 40);
    s.Dim(2);
    s.SetIconButton(2);
    s.Forget(1);
    // Item 2 still has two icons in turn.
    EXPECT_TRUE(s.TimerNeeded());
    s.Forget(2);
    EXPECT_FALSE(s.TimerNeeded());
    EXPECT_EQ(s.Overlay(2), -1);
    EXPECT_FALSE(s.IsDimmed(2));
    EXPECT_FALSE(s.IsIconButton(2));
    s.SetOverlay(5, 3);
    s.SetOverlay(5, -1);
    EXPECT_EQ(s.Overlay(5), -1);
}

TEST(LiveListLayout, SlotsAndIconButtonRect) {
    // Slots are 16 wide and the first icon stands at 16 * (level + 1) = 32. Two icons at level 1
    // put the text behind four slots, plus a gap of 3.
    const auto row = LayOutLiveListIcons(1, {4, 5}, -1, 8);
    EXPECT_EQ(row.icons, (std::vector<LiveListIcon>{{4, 32, 8}, {5, 48, 8}}));
    EXPECT_EQ(row.text_left, 16 * 4 + 3);
    EXPECT_EQ(LayOutLiveListIcons(0, {}, -1, -1).text_left, 16 + 3);
    // The 18 by 18 rectangle reaches one pixel beyond the icon slot on each side: 16 - 1 = 15 and
    // 22 - 1 = 21.
    EXPECT_EQ(LiveListIconButtonRect(0, 22), (WinRect{15, 21, 33, 39}));
    EXPECT_EQ(LiveListIconButtonRect(2, 0), (WinRect{47, -1, 65, 17}));
}

TEST(LiveListLayout, FontAndColourTable) {
    struct Case {
        bool selected, focused, bold, underlined, dimmed;
        LiveListLook look;
    } cases[] = {
        {false, false, false, false, false, {5, -1, 0, -1}},
        {true, true, false, false, false, {5, 10, 0, 8}},
        {true, false, false, false, false, {5, 11, 0, 9}},
        {false, false, false, false, true, {5, -1, 0x808080, -1}},
        {false, false, false, true, true, {6, -1, 0, -1}},  // underlined wins over dimmed
        {false, false, true, true, true, {4, -1, 0, -1}},   // bold keeps the window font
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveListItemLook(c.selected, c.focused, c.bold, c.underlined, c.dimmed), c.look)
            << c.selected << c.focused << c.bold << c.underlined << c.dimmed;
    }
}
