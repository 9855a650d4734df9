/*
 * Runs the rule-table layout manager against a fake window that records what it is asked and told.
 * A table is a flat array: a group record, its children, a GroupEnd, and an empty record as
 * terminator. The manager works on the caller's array, so the tests read the computed rectangles
 * straight from the table after a layout. Control sizes come from the window's answer, the
 * control's answer or the control's current rectangle, and the moves go out as one batch. Splitter
 * moves, rejected tables and the limits for dragging a sizer are covered as well.
 */
#include "controls/model/win_mgr.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

// A window with controls by id; each control may answer the size query.
class FakeWindow : public IWinMgrWindow {
  public:
    struct Control {
        bool visible = true;
        WinRect rect;
        // Without a value the control declines the size query, and the manager must find a size
        // elsewhere.
        std::optional<WinMgrSizeInfo> answer;
    };
    WinRect client{0, 0, 100, 100};
    bool visible = true;
    int frame_w = 0, frame_h = 0;
    std::map<std::uint32_t, Control> controls;
    std::optional<WinMgrSizeInfo> window_answer;
    // Records control queries only, so a test can tell that the window's own answer came first.
    std::vector<std::uint32_t> asked;
    std::map<std::uint32_t, WinRect> moved;
    int batches = 0;

    WinRect ClientRect() override { return client; }
    bool IsVisible() override { return visible; }
    bool HasControl(std::uint32_t id) override { return controls.count(id) != 0; }
    // The lookup throws for an unknown id, so the manager has to ask HasControl before it uses an
    // id.
    bool IsControlVisible(std::uint32_t id) override { return controls.at(id).visible; }
    WinRect ControlRect(std::uint32_t id) override { return controls.at(id).rect; }
    bool AskWindowForSize(std::uint32_t id, WinMgrSizeInfo* info) override {
        // The same answer serves for whatever id is asked.
        if (!window_answer) return false;
        *info = *window_answer;
        return true;
    }
    bool AskControlForSize(std::uint32_t id, WinMgrSizeInfo* info) override {
        asked.push_back(id);
        auto& c = controls.at(id);
        if (!c.answer) return false;
        *info = *c.answer;
        return true;
    }
    void BeginMoves(int) override { ++batches; }
    void MoveControl(std::uint32_t id, const WinRect& rect) override { moved[id] = rect; }
    int FrameExtraWidth() override { return frame_w; }
    int FrameExtraHeight() override { return frame_h; }
};

// The maximum sizes keep their defaults; a test that needs a limit sets it afterwards.
WinMgrSizeInfo Answer(int dw, int dh, int minw = 0, int minh = 0) {
    WinMgrSizeInfo i;
    i.desired_width = dw, i.desired_height = dh, i.min_width = minw, i.min_height = minh;
    return i;
}

constexpr std::uint32_t kSpacer = kWinMgrSpacerId;

// One table per edge case: a top-to-bottom root of 100 x 100 with the given children; the test
// checks the children's heights after the layout.
struct LayoutCase {
    const char* name;
    std::vector<CWinMgrRule> children;
    // One height per child in table order, without the records that open and close the group.
    std::vector<int> heights;
    bool window_visible = true;
};

TEST(WinMgr, GroupLayoutEdgeCases) {
    // All cases share 100 pixels. A negative fixed size is an upper wish: -80 beside a rigid 40
    // gets 60, and -20 after a rigid 100 gets 0. With two rests and a fixed 10, the last rest gets
    // the whole 90. Control 5 is hidden and answers 25, so it takes 0 in a shown window; in a
    // window not yet shown its answer 25 wins over the packed 30.
    const std::vector<LayoutCase> cases = {
        {"fixed is rigid, the rest takes what is left",
         {{RuleFixed, kSpacer, 20}, {RuleRest, kSpacer, 0}},
         {20, 80}},
        {"negative fixed gives way before a rigid one",
         {{RuleFixed, kSpacer, -80}, {RuleFixed, kSpacer, 40}},
         {60, 40}},
        {"negative fixed may be squeezed to nothing",
         {{RuleFixed, kSpacer, 100}, {RuleFixed, kSpacer, -20}},
         {100, 0}},
        {"percent truncates toward zero", {{RulePercent, kSpacer, 33}, {RuleRest, kSpacer, 0}}, {33, 67}},
        {"the last of two rests takes the space, the first keeps its minimum",
         {{RuleRest, kSpacer, 0}, {RuleFixed, kSpacer, 10}, {RuleRest, kSpacer, 0}},
         {0, 10, 90}},
        {"fit-to-control takes its packed size",
         {{RuleToFit, kSpacer, WinMgrSize(50, 30)}, {RuleRest, kSpacer, 0}},
         {30, 70}},
        {"hidden control of a shown window takes no space",
         {{RuleToFit, 5, WinMgrSize(50, 30)}, {RuleRest, kSpacer, 0}},
         {0, 100}},
        {"hidden control of a window not shown yet is still asked",
         {{RuleToFit, 5, WinMgrSize(50, 30)}, {RuleRest, kSpacer, 0}},
         {25, 75},
         false},
    };
    for (const auto& c : cases) {
        std::vector<CWinMgrRule> table;
        table.push_back({GroupTopToBottom, 0, 0});
        table.insert(table.end(), c.children.begin(), c.children.end());
        table.push_back({GroupEnd, kSpacer, 0});
        table.push_back({});
        // The manager keeps using this array, so the table must be complete first; a later
        // push_back could move the storage away from under it.
        CWinMgr mgr(table.data());
        ASSERT_TRUE(mgr.IsValid()) << c.name;
        FakeWindow w;
        w.visible = c.window_visible;
        w.controls[5] = {false, {}, Answer(50, 25)};
        mgr.LayoutClient(&w);
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            // Child i is record i + 1, because record 0 opens the group.
            EXPECT_EQ(table[i + 1].rect.Height(), c.heights[i]) << c.name << ", child " << i;
            EXPECT_EQ(table[i + 1].rect.Width(), 100) << c.name << ", child " << i;
        }
        // Each child must start where the one before ended, without gaps or overlaps.
        int top = 0;
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            EXPECT_EQ(table[i + 1].rect.top, top) << c.name;
            top = table[i + 1].rect.bottom;
        }
    }
}

TEST(WinMgr, MarginsAreCutToHalfAndNegativeOnesAddNoMinimum) {
    CWinMgrRule table[] = {
        {GroupLeftToRight, 0, WinMgrMargins(30, -4)}, {RuleFixed, kSpacer, 10}, {GroupEnd, kSpacer, 0}, {}};
    CWinMgr mgr(table);
    FakeWindow w;
    WinMgrSizeInfo info;
    mgr.GetSizeLimits(&info, &table[0], &w);
    EXPECT_EQ(info.min_width, 10 + 60);  // 2 x 30 added to the minimum
    EXPECT_EQ(info.min_height, 0);       // -4: not added to the minimum ...
    EXPECT_EQ(info.desired_height, 8);   // ... but to the desired size

    w.client = {0, 0, 40, 40};
    mgr.LayoutClient(&w);
    // The cut margins use up the whole width, so the fixed 10 is left with none. The margin of -4
    // still insets the layout by 4, from 4 to 36.
    EXPECT_EQ(table[1].rect, (WinRect{20, 4, 20, 36}));  // 30 cut to 20 = half the width
}

TEST(WinMgr, GroupLimitsSumAlongAndCapTheMaximum) {
    CWinMgrRule table[] = {{GroupTopToBottom, 0, 0}, {RuleRest, 1, 0},       {RuleRest, 2, 0},
                           {RuleFixed, kSpacer, 7},  {GroupEnd, kSpacer, 0}, {}};
    CWinMgr mgr(table);
    FakeWindow w;
    w.controls[1] = {true, {}, Answer(30, 10, 20, 5)};
    WinMgrSizeInfo second = Answer(60, 10, 10, 5);
    second.max_width = 80;
    w.controls[2] = {true, {}, second};
    WinMgrSizeInfo info;
    mgr.GetSizeLimits(&info, &table[0], &w);
    EXPECT_EQ(info.max_height, kWinMgrUnlimited);
    // Along the group the sizes add up, and the fixed spacer counts with its 7 in both the minimum
    // and the desired height.
    EXPECT_EQ(info.min_height, 5 + 5 + 7);
    EXPECT_EQ(info.desired_height, 10 + 10 + 7);
    EXPECT_EQ(info.min_width, 20);  // across: the largest minimum
    EXPECT_EQ(info.desired_width, 60);
    EXPECT_EQ(info.max_width, 80);  // across: the smallest maximum

    // The window answers before its control is asked.
    w.window_answer = Answer(1, 2);
    // The earlier query has already filled this list, so it must be emptied before the check below
    // means anything.
    w.asked.clear();
    mgr.GetSizeLimits(&info, &table[1], &w);
    EXPECT_EQ(info.desired_height, 2);
    EXPECT_TRUE(w.asked.empty());
}

TEST(WinMgr, ToFitSizesMoveControlsAndMinMax) {
    CWinMgrRule table[] = {{GroupTopToBottom, 0, WinMgrMargins(2, 2)},
                           {RuleToFit, 10, 0},
                           {RuleRest, 11, 0},
                           {RuleFixed, kSpacer, 4},
                           {GroupEnd, kSpacer, 0},
                           {}};
    CWinMgr mgr(table);
    FakeWindow w;
    w.controls[10] = {true, {5, 5, 45, 25}, std::nullopt};
    w.controls[11] = {true, {0, 0, 10, 10}, Answer(10, 10, 10, 30)};
    // This has to run before the layout, as the fit rule starts with size 0. Control 10 gives no
    // answer, so its current rectangle counts: 45 - 5 = 40 by 25 - 5 = 20.
    mgr.InitToFitSizes(&w);
    EXPECT_EQ(table[1].parameter, WinMgrSize(40, 20));

    mgr.LayoutClient(&w);
    mgr.MoveControls(&w);
    EXPECT_EQ(w.batches, 1);
    EXPECT_EQ(w.moved[10], (WinRect{2, 2, 98, 22}));
    // The margins leave 2 to 98. The fitted control takes 20, ending at 22, and the spacer holds
    // the last 4, so the rest runs from 22 to 94.
    EXPECT_EQ(w.moved[11], (WinRect{2, 22, 98, 94}));
    EXPECT_EQ(w.moved.size(), 2u);  // the spacer names no window

    WinMgrMinMax mm;
    w.visible = false;
    w.frame_w = 8, w.frame_h = 30;
    mgr.GetMinMaxInfo(&w, &mm);
    // The 30 here is the minimum of control 11, with 4 for the spacer and 4 for the margins. The
    // frame, also 30 high, is added only once the window is visible, which gives 68.
    EXPECT_EQ(mm.min_track_height, 0 + 30 + 4 + 4);  // bare client minimum while not shown
    w.visible = true;
    mgr.GetMinMaxInfo(&w, &mm);
    EXPECT_EQ(mm.min_track_height, 38 + 30);
    EXPECT_EQ(mm.min_track_width, 10 + 4 + 8);
}

TEST(WinMgr, SplitterMovesBothNeighboursAndLaysOutGroups) {
    // A group can itself be a child: its record combines the group kind with a sizing rule in one
    // field. The inner group gets 100 - 4 - 50 = 46.
    CWinMgrRule table[] = {{GroupLeftToRight, 0, 0}, {GroupTopToBottom | RuleRest, 0, 0},
                           {RuleRest, 20, 0},        {GroupEnd, kSpacer, 0},
                           {RuleFixed, 30, 4},       {RuleFixed, 40, 50},
                           {GroupEnd, kSpacer, 0},   {}};
    CWinMgr mgr(table);
    ASSERT_TRUE(mgr.IsValid());
    FakeWindow w;
    w.controls[30] = {true, {}, std::nullopt};
    mgr.LayoutClient(&w);
    EXPECT_EQ(table[1].rect, (WinRect{0, 0, 46, 100}));
    EXPECT_EQ(table[4].rect, (WinRect{46, 0, 50, 100}));

    CWinMgrRule* sizer = mgr.FindRule(30);
    ASSERT_EQ(sizer, &table[4]);
    // The bar lies between left and right neighbours, so only the -6 counts and the 99 is ignored.
    // The left group shrinks from 46 to 40, the bar keeps its width of 4, and the right neighbour
    // now starts at 44.
    mgr.MoveSplitter(sizer, -6, 99, &w);
    EXPECT_EQ(table[1].rect.right, 40);
    EXPECT_EQ(table[2].rect, (WinRect{0, 0, 40, 100}));  // the group's child laid out again
    EXPECT_EQ(table[4].rect, (WinRect{40, 0, 44, 100}));
    EXPECT_EQ(table[5].rect.left, 44);
}

TEST(WinMgr, MalformedTablesAreRejectedNotRead) {
    struct Bad {
        const char* name;
        std::vector<CWinMgrRule> rules;
    };
    const std::vector<Bad> bad = {
        {"a leaf first", {{RuleRest, 1, 0}, {}}},
        {"a group never closed", {{GroupTopToBottom, 0, 0}, {RuleRest, 1, 0}, {}}},
        {"an end without a group", {{GroupTopToBottom, 0, 0}, {GroupEnd, 0, 0}, {GroupEnd, 0, 0}, {}}},
        {"a second top-level record", {{GroupTopToBottom, 0, 0}, {GroupEnd, 0, 0}, {RuleRest, 1, 0}, {}}},
        {"an empty table", {{}}},
    };
    // Taken by copy because the cases are const while the manager needs a table it can write to.
    for (auto b : bad) {
        std::string error;
        EXPECT_FALSE(CWinMgr::ValidateTable(b.rules.data(), &error)) << b.name;
        EXPECT_FALSE(error.empty()) << b.name;
        CWinMgr mgr(b.rules.data());
        EXPECT_FALSE(mgr.IsValid()) << b.name;
        FakeWindow w;
        w.controls[1] = {};
        // With a rejected table both calls must return without touching the window, so no batch is
        // ever begun.
        mgr.LayoutClient(&w);
        mgr.MoveControls(&w);
        EXPECT_EQ(w.batches, 0) << b.name;
        EXPECT_EQ(mgr.FindRule(1), nullptr) << b.name;
    }
    CWinMgrRule good[] = {{GroupTopToBottom, 0, 0}, {GroupEnd, 0, 0}, {}};
    // The error pointer may be null, and a group without children is valid.
    EXPECT_TRUE(CWinMgr::ValidateTable(good, nullptr));
}

TEST(WinMgr, SizerDragLimits) {
    WinMgrSizeInfo prev, next;
    prev.min_width = 20, prev.max_width = 60;
    next.min_width = 10, next.max_width = kWinMgrUnlimited;
    prev.max_height = next.max_height = kWinMgrUnlimited;
    // The left limit is the previous pane's left edge plus its minimum, 0 + 20. The right limit is
    // the smaller of 0 + 60 and 100 - 10.
    WinRect allowed = controls::SizerAllowedRect({0, 0, 40, 100}, prev, {44, 0, 100, 100}, next);
    EXPECT_EQ(allowed.left, 20);
    EXPECT_EQ(allowed.right, 60);  // prev may grow to 60, next keeps at least 10 (90)

    const controls::DragPoint start{30, 50};
    const WinRect limits{20, 0, 60, 100};
    // With false only x follows the pointer and y stays at its starting 50; with true only y
    // moves, so 300 is cut to 100 and x stays 30.
    EXPECT_EQ(controls::ClampSizerPoint({100, 7}, limits, false, start), (controls::DragPoint{60, 50}));
    EXPECT_EQ(controls::ClampSizerPoint({-5, 7}, limits, false, start), (controls::DragPoint{20, 50}));
    EXPECT_EQ(controls::ClampSizerPoint({45, 300}, limits, true, start), (controls::DragPoint{30, 100}));
    // Neighbours with no room left: the bar stays where it started.
    EXPECT_EQ(controls::ClampSizerPoint({45, 7}, WinRect{50, 0, 40, 100}, false, start),
              (controls::DragPoint{30, 50}));
}

}  // namespace
