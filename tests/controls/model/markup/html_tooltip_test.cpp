/*
 * Drives the tooltip model with a fake host in place of windows, timers and screen. Mouse moves
 * and clock advances go into CPPToolTipModel, which calls back into FakeHost to start timers and
 * to show, paint or hide the tip, and the tests read what the host recorded. The last three tests
 * cover the geometry instead: placement near screen edges, the balloon outline, and the composed
 * image with its shadow.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/model/markup/tooltip_compose.h"
#include "controls/model/markup/tooltip_model.h"

namespace {

// Timers on a fake clock; window 1 covers x < 500, window 2 (child of 1) covers x >= 500 and
// y < 100, nothing else is a window of the owner.
class FakeHost : public ITooltipHost {
  public:
    // Stores the absolute due time, so starting a running timer again replaces its deadline.
    void StartTimer(int id, int ms) override { timers[id] = now + ms; }
    void KillTimer(int id) override { timers.erase(id); }
    HtmlPoint CursorPos() override { return cursor; }
    bool IsTooltipVisible() override { return visible; }
    // A hidden tip can't be under the cursor, even if a test left over_tip set.
    bool IsCursorOverTooltip() override { return visible && over_tip; }
    TooltipWindowId ChildWindowAt(HtmlPoint p) override { return p.x < 500 ? 1 : (p.y < 100 ? 2 : 0); }
    TooltipWindowId ParentOf(TooltipWindowId w) override { return w == 2 ? 1 : 0; }
    // Window 2 has its origin at (500, 0), so screen (510, 10) is (10, 10) inside it.
    HtmlPoint ScreenToClient(TooltipWindowId w, HtmlPoint p) override {
        return w == 2 ? HtmlPoint{p.x - 500, p.y} : p;
    }
    void NotifyDisplay(TooltipWindowId, HtmlPoint& point, TooltipTool& tool) override {
        ++notices;
        // The text is built before the point is shifted: a move to (10, 10) gives "item at 10"
        // shown at (5, 5), which proves that both changes reach ShowTooltip.
        tool.text = "item at " + std::to_string(point.x);
        point.x -= 5;
        point.y -= 5;
    }
    void ShowTooltip(HtmlPoint point, const TooltipTool& tool, int transparency) override {
        visible = true;
        shown.push_back(tool.text);
        shown_at = point;
        // Shares the list with PaintTooltip, so a fade reads as one sequence from its first frame.
        paints.push_back(transparency);
    }
    void PaintTooltip(int transparency) override { paints.push_back(transparency); }
    void HideTooltipWindow() override { visible = false; }
    void MoveTooltipTo(HtmlPoint p) override { moved_to = p; }
    void ClickTooltip(HtmlPoint p) override { clicks.push_back(p); }

    // Runs the clock forward, firing due timers in order.
    void Advance(CPPToolTipModel& model, int ms) {
        const long long until = now + ms;
        for (;;) {
            // Zero means that nothing is due, so timer ids must not be zero.
            int next_id = 0;
            // One past the end lets a timer due exactly at the end still fire.
            long long next_at = until + 1;
            // The strict comparison over an ordered map lets the lowest id win when two are due
            // together.
            for (auto [id, at] : timers)
                if (at < next_at) {
                    next_at = at;
                    next_id = id;
                }
            if (next_id == 0) break;
            // The clock moves to the due time before the callback, so timers the model starts
            // there count from that moment.
            now = next_at;
            // A periodic timer keeps running until killed.
            timers[next_id] = now + Period(next_id);
            model.OnTimer(next_id);
        }
        now = until;
    }
    // Without a period the repeat lies 1000000 ms ahead, beyond the spans these tests advance, so
    // the timer fires once unless restarted.
    int Period(int id) const { return periods.count(id) ? periods.at(id) : 1000000; }
    void Move(CPPToolTipModel& model, HtmlPoint p) {
        // The stored cursor must agree with the relayed move, as the model can ask for it through
        // CursorPos.
        cursor = p;
        model.RelayMouseMove(p);
    }

    long long now = 0;
    std::map<int, long long> timers;
    std::map<int, int> periods;
    HtmlPoint cursor;
    bool visible = false;
    bool over_tip = false;
    int notices = 0;
    std::vector<std::string> shown;
    HtmlPoint shown_at;
    std::vector<int> paints;
    HtmlPoint moved_to;
    std::vector<HtmlPoint> clicks;
};

struct Panes {
    FakeHost host;
    // Declared after host, because it is constructed from it and must be destroyed first.
    CPPToolTipModel tip{host};
    explicit Panes(std::uint32_t behaviour) {
        tip.SetNotify(true);
        // The tool has no text of its own; the notice supplies it at display time.
        tip.AddTool(1, "");
        tip.SetDefaultBehaviour(behaviour);
        tip.SetTransparency(10);
    }
};

}  // namespace

TEST(TooltipModel, ToolLookup) {
    FakeHost host;
    CPPToolTipModel tip(host);
    tip.AddTool(1, "whole");
    ASSERT_TRUE(tip.FindToolAt(HtmlPoint{10, 10}));
    EXPECT_EQ(tip.FindToolAt(HtmlPoint{10, 10})->second.text, "whole");
    // A child without tools falls back to its parent.
    EXPECT_EQ(tip.FindToolAt(HtmlPoint{600, 10})->first, 1u);
    EXPECT_FALSE(tip.FindToolAt(HtmlPoint{600, 500}));

    const HtmlRect a{0, 0, 50, 50};
    // A tool added without a rectangle covers the whole window until one with a rectangle arrives.
    // Adding the same rectangle again replaces the text instead of creating a second tool.
    tip.AddTool(1, "a", &a);
    EXPECT_FALSE(tip.FindToolAt(HtmlPoint{100, 100}));  // the empty rectangle no longer matches
    EXPECT_EQ(tip.FindToolAt(HtmlPoint{10, 10})->second.text, "a");
    tip.AddTool(1, "a2", &a);
    EXPECT_EQ(tip.FindToolAt(HtmlPoint{10, 10})->second.text, "a2");
    const HtmlRect b{0, 0, 20, 20};
    tip.AddTool(2, "b", &b);
    // The child now has its own tool, which wins over the parent's.
    EXPECT_EQ(tip.FindToolAt(HtmlPoint{510, 10})->second.text, "b");
    tip.RemoveAllTools();
    EXPECT_FALSE(tip.FindToolAt(HtmlPoint{10, 10}));
}

TEST(TooltipModel, RearmShowsAgainWithAFreshNotice) {
    Panes p(TOOLTIP_REARM);
    p.host.Move(p.tip, HtmlPoint{10, 10});
    // One millisecond short of the 500 ms delay, to pin the exact moment of showing.
    p.host.Advance(p.tip, 499);
    EXPECT_FALSE(p.host.visible);
    p.host.Advance(p.tip, 1);
    ASSERT_TRUE(p.host.visible);
    EXPECT_EQ(p.tip.GetState(), CPPToolTipModel::SHOWN);
    EXPECT_EQ(p.host.shown.back(), "item at 10");
    EXPECT_EQ(p.host.shown_at, (HtmlPoint{5, 5}));
    EXPECT_EQ(p.host.paints.back(), 10);

    p.host.Move(p.tip, HtmlPoint{30, 12});
    EXPECT_FALSE(p.host.visible);
    p.host.Advance(p.tip, 300);
    p.host.Move(p.tip, HtmlPoint{40, 12});  // still moving: the delay starts again
    p.host.Advance(p.tip, 300);
    EXPECT_FALSE(p.host.visible);
    // Only 500 ms after the second move does the tip return: 300 had passed, and 200 complete the
    // delay.
    p.host.Advance(p.tip, 200);
    EXPECT_TRUE(p.host.visible);
    EXPECT_EQ(p.host.notices, 2);
    EXPECT_EQ(p.host.shown.back(), "item at 40");

    // Auto-pop after five seconds; leaving the tool hides and forgets it.
    p.host.Advance(p.tip, 5000);
    EXPECT_FALSE(p.host.visible);
    p.host.Move(p.tip, HtmlPoint{600, 500});
    EXPECT_TRUE(p.host.timers.empty());
}

TEST(TooltipModel, MovingOntoTheTip) {
    // The casts give the list a single element type. With no flags, moving onto the tip hides it;
    // the two flags keep it open, and tracking also moves it along.
    for (std::uint32_t behaviour : {0u, unsigned{TOOLTIP_STAY_OVER_TIP}, unsigned{TOOLTIP_TRACK}}) {
        Panes p(behaviour);
        p.host.Move(p.tip, HtmlPoint{10, 10});
        p.host.Advance(p.tip, 500);
        ASSERT_TRUE(p.host.visible);
        p.host.over_tip = true;
        p.host.Move(p.tip, HtmlPoint{20, 20});
        EXPECT_EQ(p.host.visible, behaviour != 0) << behaviour;
        if (behaviour == TOOLTIP_TRACK) {
            EXPECT_EQ(p.host.moved_to, (HtmlPoint{20, 20}));
        }
        if (behaviour == TOOLTIP_STAY_OVER_TIP) {
            // One millisecond short of the five-second auto-pop, so the tip must still be there.
            p.host.Advance(p.tip, 4999);
            EXPECT_TRUE(p.host.visible);
        }
    }
    // Without Rearm a move inside the same tool only hides.
    Panes p(0);
    p.host.Move(p.tip, HtmlPoint{10, 10});
    p.host.Advance(p.tip, 500);
    p.host.Move(p.tip, HtmlPoint{11, 10});
    p.host.Advance(p.tip, 1000);
    EXPECT_FALSE(p.host.visible);
}

TEST(TooltipModel, PopupByCodeIgnoresMovesAndNeverAutoHides) {
    FakeHost host;
    CPPToolTipModel tip(host);
    tip.SetDelayTime(CPPToolTipModel::DELAY_AUTOPOP, 15000);
    // A non-zero icon makes the model wrap the text in a two-cell table, with the message's own
    // markup left intact.
    tip.PopupTextAt(HtmlPoint{300, 300}, "New mail <a msg=inbox>open</a>", 7, 32, 32);
    ASSERT_TRUE(host.visible);
    EXPECT_EQ(host.shown.back(),
              "<table><tr><td><icon idres=7 width=32 height=32></td><td>New mail <a "
              "msg=inbox>open</a></td></tr></table>");
    EXPECT_TRUE(tip.DisplayedTool().behaviour & TOOLTIP_NO_AUTO_HIDE);
    host.Move(tip, HtmlPoint{10, 10});
    host.Move(tip, HtmlPoint{900, 900});
    // Four times the auto-pop time set above, yet the tip must remain.
    host.Advance(tip, 60000);
    EXPECT_TRUE(host.visible);
    // The click is passed on only as a click on the tip, so the cursor has to count as being over
    // it; the tip closes afterwards.
    host.over_tip = true;
    tip.RelayLeftButtonDown(HtmlPoint{310, 305});
    EXPECT_EQ(host.clicks.size(), 1u);
    EXPECT_FALSE(host.visible);

    tip.PopupTextAt(HtmlPoint{300, 300}, "again", 7, 32, 32);
    EXPECT_TRUE(host.visible);
    tip.RelayHidingEvent();  // a key, a non-client click, the application deactivated
    EXPECT_FALSE(host.visible);
    // An empty notice text leaves the tooltip at rest, not stuck in the pop-up state.
    tip.SetNotify(false);
    tip.PopupAt(HtmlPoint{1, 1}, TooltipTool{});
    EXPECT_EQ(tip.GetState(), CPPToolTipModel::HIDDEN);
    // A normal hover must work again, which shows that no pop-up state was left behind.
    tip.AddTool(1, "mouse");
    host.Move(tip, HtmlPoint{12, 12});
    host.Advance(tip, 500);
    EXPECT_TRUE(host.visible);
}

TEST(TooltipModel, FadesStepByTwenty) {
    Panes p(TOOLTIP_REARM);
    p.tip.SetDelayTime(CPPToolTipModel::DELAY_FADE_IN, 10);
    p.tip.SetDelayTime(CPPToolTipModel::DELAY_FADE_OUT, 10);
    // The model's delay sets the first tick and these periods the following ones in Advance;
    // without them the fade would stop after one step.
    p.host.periods[CPPToolTipModel::TIMER_FADE_IN] = 10;
    p.host.periods[CPPToolTipModel::TIMER_FADE_OUT] = 10;
    p.host.Move(p.tip, HtmlPoint{10, 10});
    p.host.Advance(p.tip, 500 + 100);
    // Showing paints at 100, then each tick takes off 20. The last step goes from 20 to 10, the
    // configured transparency, not to 0.
    EXPECT_EQ(p.host.paints, (std::vector<int>{100, 80, 60, 40, 20, 10}));
    EXPECT_EQ(p.tip.GetState(), CPPToolTipModel::SHOWN);
    p.host.paints.clear();
    p.tip.HideTooltip();
    p.host.Advance(p.tip, 100);
    // Fading out starts from 10 and adds 20 per tick. After 90 the next step would pass 100, so
    // the window is hidden instead of painted.
    EXPECT_EQ(p.host.paints, (std::vector<int>{30, 50, 70, 90}));
    EXPECT_FALSE(p.host.visible);
    EXPECT_EQ(p.tip.GetState(), CPPToolTipModel::HIDDEN);
}

TEST(TooltipModel, PlacementFlipsAtTheScreenEdges) {
    const HtmlRect screen{0, 0, 1280, 1024};
    const HtmlRect body{0, 0, 100, 50}, text{12, 12, 88, 38};
    TooltipSizes panes = BalloonSizes(true);
    // Clearing these entries removes the anchor, so the window equals the body and its corner
    // lands on the point.
    for (int i = 4; i < 9; ++i) panes[i] = 0;
    struct Case {
        HtmlPoint point;
        int placement;
        HtmlPoint origin;  // where the window's top-left lands
    };
    // The placement changes only when the window would leave the screen: 1250 + 100 exceeds 1280,
    // and 20 - 50 is above the top edge.
    const Case cases[] = {
        {{500, 500}, 0x10, {500, 450}},    // bottom-left corner on the point
        {{1250, 500}, 0x11, {1150, 450}},  // right edge: bottom-right corner
        {{500, 20}, 0x00, {500, 20}},      // top edge: top-left corner
    };
    for (const Case& c : cases) {
        TooltipPlacement p = PlaceTooltip(0x10, c.point, body, text, panes, screen);
        EXPECT_EQ(p.placement, c.placement);
        EXPECT_EQ((HtmlPoint{c.point.x - p.anchor.x, c.point.y - p.anchor.y}), c.origin);
    }

    const TooltipSizes balloon = BalloonSizes(true);
    TooltipPlacement p = PlaceTooltip(0x10, HtmlPoint{500, 500}, body, text, balloon, screen);
    // The anchor adds 16 to the body's height of 50, and its tip lies 16 from the left. Flipped to
    // the right it lies at 100 - 16 = 84.
    EXPECT_EQ(p.window, (HtmlRect{0, 0, 100, 66}));
    EXPECT_EQ(p.anchor, (HtmlPoint{16, 66}));
    p = PlaceTooltip(0x10, HtmlPoint{1250, 500}, body, text, balloon, screen);
    EXPECT_EQ(p.placement, 0x11);
    EXPECT_EQ(p.anchor, (HtmlPoint{84, 66}));
    p = PlaceTooltip(0x10, HtmlPoint{500, 30}, body, text, balloon, screen);
    EXPECT_EQ(p.placement, 0x00);
    // With the balloon below the point the anchor sits on top, pushing body and text down by 16:
    // 12 becomes 28.
    EXPECT_EQ(p.body.top, 16);
    EXPECT_EQ(p.text.top, 28);
    // Too close to the left edge: the anchor moves so that the window stays on the screen.
    p = PlaceTooltip(0x10, HtmlPoint{5, 500}, body, text, balloon, screen);
    // An anchor at 16 would put the window's left edge at 5 - 16 = -11; at 5 the edge is exactly
    // 0.
    EXPECT_EQ(p.anchor.x, 5);
    p = PlaceTooltip(0x20, HtmlPoint{1250, 500}, body, text, balloon, screen);
    EXPECT_EQ(p.placement, 0x30);
    // Here the anchor is on the side, so the window is 100 + 16 wide and ends at the point.
    EXPECT_EQ(p.anchor.x, 116);
}

TEST(TooltipModel, BalloonOutlineAndShadowGrey) {
    const TooltipSizes balloon = BalloonSizes(true);
    BalloonShape s = MakeBalloonRegion(0x10, HtmlPoint{16, 66}, 100, 66, balloon);
    EXPECT_TRUE(s.has_anchor);
    // The body is the window without the 16 rows of the anchor.
    EXPECT_EQ(s.body, (HtmlRect{0, 0, 100, 50}));
    EXPECT_TRUE(s.Contains(16, 64));   // near the tip
    EXPECT_FALSE(s.Contains(60, 60));  // beside the anchor
    EXPECT_FALSE(s.Contains(0, 0));    // rounded corner
    EXPECT_TRUE(s.Contains(50, 25));

    TooltipSizes panes = balloon;
    for (int i = 4; i < 9; ++i) panes[i] = 0;
    s = MakeBalloonRegion(0x10, HtmlPoint{0, 50}, 100, 50, panes);
    EXPECT_FALSE(s.has_anchor);
    TooltipSizes square = BalloonSizes(false);
    s = MakeBalloonRegion(0x10, HtmlPoint{0, 50}, 100, 50, square);
    std::vector<std::uint8_t> mask = RasterizeBalloon(s, 100, 50);
    // Square corners without an anchor fill the whole window, so every mask entry must be set.
    for (std::uint8_t v : mask) EXPECT_EQ(v, 1);

    // Transparency thins the darkness first: 50 at 10% becomes 45, and 255 * 55 / 100 = 140.25
    // gives 140. Without it 127.5 rounds up to 128.
    EXPECT_EQ(ShadowGrey(50, 0), 128);
    EXPECT_EQ(ShadowGrey(50, 10), 140);
    EXPECT_EQ(ShadowGrey(100, 0), 0);
    EXPECT_EQ(ShadowGrey(150, 100), 255);
}

TEST(TooltipModel, ComposedImageCarriesBalloonAndShadowAsAlpha) {
    TooltipSizes panes = BalloonSizes(true);
    for (int i = 4; i < 9; ++i) panes[i] = 0;
    const BalloonShape shape = MakeBalloonRegion(0x10, HtmlPoint{0, 50}, 100, 50, panes);
    const Pixel info = PixelFromColor(MakeColorRef(255, 255, 225));
    const Surface balloon(100, 50, info);

    Surface out = ComposeBalloonRgba(balloon, shape, TooltipShadow{}, 0);
    // The image grows by 6 in each direction to hold the shadow, so column 103 shows shadow only.
    ASSERT_EQ(out.width, 106);
    ASSERT_EQ(out.height, 56);
    EXPECT_EQ(out.At(50, 25), info);
    EXPECT_EQ(out.At(0, 0) >> 24, 0u);    // the rounded corner
    const Pixel under = out.At(103, 30);  // shadow beyond the balloon's right edge
    EXPECT_EQ(PixelRgb(under), 0u);
    EXPECT_GT(under >> 24, 0u);
    EXPECT_LT(under >> 24, 128u);

    // At 10 % the balloon lets a little of its shadow through; fully transparent shows nothing.
    out = ComposeBalloonRgba(balloon, shape, TooltipShadow{}, 10);
    EXPECT_GT(out.At(90, 45) >> 24, 230u);
    // No shadow adds to this pixel: 90% of 255 is 229.5, rounded to 230. The one near the lower
    // right gets more from the shadow beneath.
    EXPECT_EQ(out.At(5, 5) >> 24, 230u);
    out = ComposeBalloonRgba(balloon, shape, TooltipShadow{}, 100);
    for (Pixel p : out.pixels) EXPECT_EQ(p >> 24, 0u);

    TooltipShadow none;
    // Without an offset the image keeps the balloon's size, and the right edge stays in the
    // balloon's full colour.
    none.dx = none.dy = 0;
    out = ComposeBalloonRgba(balloon, shape, none, 0);
    EXPECT_EQ(out.width, 100);
    EXPECT_EQ(out.At(99, 25), info);
}
