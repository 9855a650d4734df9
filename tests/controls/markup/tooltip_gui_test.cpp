/*
 * Drives a real CPPToolTip with made-up mouse, key and activation events, and compares composed
 * balloons with reference pictures. In the window tests a move over the pane arms the tip, pumping
 * events lets its delay run out, the owner may edit text and position in the display notice, and
 * then the tip shows. The pointer is read from a variable of the fixture, so the real mouse has no
 * say. The picture test needs no window of its own: it calls RenderTooltipPicture with a fixed
 * screen and point.
 */
#include "controls/markup/tooltip.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/window_message.h"
#include "controls_test_util.h"
#include "support/gui_test_support.h"

namespace {

// The contact template filled in, and the inbox notice as a pop-up wraps it.
const std::string kContact =
    "<font color=red style=b><al>Anna Example<br></font><hr=100%><br><b>Username:</b> anna.example<br>"
    "<b>Alias:</b> Anna Example<br><b>Has Private Access:</b> Yes<br><br><b>Status:</b> Online<br><br>"
    "Click the  <icon idres=6129 width=16 height=16>  icon to chat with this person.";
// The msg value of the link, "inbox", is what the click test expects to receive.
const std::string kInbox = "You have 3 new messages.<br><a msg=inbox>Open the inbox</a>";

// A frame, its pane and a tip whose only tool covers the whole pane. The pane plays the owner: it
// counts display notices and answers each one with another text and a point 5 pixels further left
// and up.
struct Fixture {
    wxFrame* frame = nullptr;
    wxPanel* pane = nullptr;
    CPPToolTip* tip = nullptr;
    wxPoint cursor{0, 0};
    int notices = 0;

    Fixture() {
        frame = new wxFrame(nullptr, wxID_ANY, "tooltip", wxPoint(100, 300), wxSize(400, 300));
        pane = new wxPanel(frame);
        frame->Show();
        tip = new CPPToolTip();
        EXPECT_TRUE(tip->Create(pane, true));
        tip->SetCursorSource([this] { return cursor; });
        // The panes' set-up: rearm, solid fill, no anchor, the display notice edits the text.
        tip->SetNotify(true);
        tip->SetDefaultBehaviour(TOOLTIP_REARM);
        tip->SetShadow(6, 6, 50, true, 7, 7);
        // Zeroes each size from the anchor width to the last reserved entry, which leaves a
        // balloon without an anchor.
        for (int i = TOOLTIP_ANCHOR_WIDTH; i <= TOOLTIP_RESERVED_8; ++i) tip->SetSize(i, 0);
        // A short first delay keeps the waiting in the tests short.
        tip->SetDelayTime(CPPToolTipModel::DELAY_INITIAL, 20);
        // The tool has no text of its own; what is shown comes from the notice handler below.
        tip->AddTool(pane, "");
        pane->Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& e) {
            if (e.GetMessage() != TooltipNotifyMessage()) return e.Skip();
            // The message carries the address of the display info, so changes written through it
            // reach the tip before it shows.
            auto* info = reinterpret_cast<TooltipDisplayInfo*>(e.GetLParam());
            ++notices;
            EXPECT_EQ(info->code, PPTN_DISPLAY);
            EXPECT_EQ(info->tool_window, pane);
            info->tool->text = "<b>Anna</b> is online";
            info->point->x -= 5;
            info->point->y -= 5;
        });
    }
    ~Fixture() { frame->Destroy(); }

    // A real mouse move over the pane, as the toolkit delivers it.
    void MoveOverPane(wxPoint client) {
        // Set before the event is sent, so that the tip finds the pointer where the event says it
        // is. The cursor is in screen coordinates, the event in client coordinates.
        cursor = pane->ClientToScreen(client);
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(client);
        move.SetEventObject(pane);
        pane->GetEventHandler()->ProcessEvent(move);
    }
};

TEST(TooltipWindow, ShowsOverItsToolWithTheOwnersTextAndHidesOnAKey) {
    Fixture f;
    f.MoveOverPane(wxPoint(200, 150));
    // The move only starts the delay; the tip appears while events are pumped.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return f.tip->Model().GetState() == CPPToolTipModel::SHOWN; }));
    EXPECT_EQ(f.notices, 1);
    EXPECT_TRUE(f.tip->IsShown());
    EXPECT_EQ(f.tip->Model().DisplayedTool().text, "<b>Anna</b> is online");
    // Placed above the moved point with no anchor: its bottom-left corner sits at the point.
    const wxPoint point = f.cursor - wxPoint(5, 5);
    const wxRect r = f.tip->GetScreenRect();
    // A transparent window also holds the shadow, which reaches 6 pixels below the balloon;
    // without transparency the window ends with the balloon.
    const int shadow = f.tip->UsesTransparentWindow() ? 6 : 0;
    EXPECT_EQ(r.GetLeft(), point.x);
    // GetBottom is the last row inside the rectangle, so one is added to get the edge.
    EXPECT_EQ(r.GetBottom() + 1 - shadow, point.y);

    // The key goes to the pane, not to the tip, and hides it within the same call.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(f.pane);
    f.pane->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(f.tip->Model().GetState(), CPPToolTipModel::HIDDEN);
    EXPECT_FALSE(f.tip->IsShown());

    // Moving again arms again after the rest delay, with a fresh notice.
    f.MoveOverPane(wxPoint(210, 150));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return f.tip->IsShown(); }));
    EXPECT_EQ(f.notices, 2);
}

TEST(TooltipWindow, AMoveOffTheToolHidesAndTheApplicationLosingFocusHides) {
    Fixture f;
    HtmlRect left_half{0, 0, 100, 300};
    // The fixture's tool covers the whole pane and has to go first, or the move to x 300 would
    // still be over a tool.
    f.tip->RemoveAllTools();
    f.tip->AddTool(f.pane, "", &left_half);
    f.MoveOverPane(wxPoint(50, 100));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return f.tip->IsShown(); }));
    // Still on the pane but 200 pixels right of the tool's edge at 100. No pumping follows, so the
    // tip must hide while the move is handled.
    f.MoveOverPane(wxPoint(300, 100));
    EXPECT_FALSE(f.tip->IsShown());

    f.MoveOverPane(wxPoint(60, 100));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return f.tip->IsShown(); }));
    // The false marks a loss of activation; the event goes to the application object, not to a
    // window.
    wxActivateEvent deactivate(wxEVT_ACTIVATE_APP, false);
    wxTheApp->ProcessEvent(deactivate);
    EXPECT_FALSE(f.tip->IsShown());
    EXPECT_EQ(f.tip->Model().GetState(), CPPToolTipModel::HIDDEN);
}

TEST(TooltipWindow, APopupLinkLightsUpAndAClickSendsTheLinkMessage) {
    Fixture f;
    std::vector<std::pair<std::string, std::intptr_t>> links;
    f.frame->Bind(controls::EVT_WINDOW_MESSAGE, [&](controls::WindowMessageEvent& e) {
        if (e.GetMessage() != 1028) return e.Skip();
        // The text is copied here, while the message is being handled; the second value is the 7
        // given to SetLinkTarget.
        links.emplace_back(*reinterpret_cast<const std::string*>(e.GetWParam()), e.GetLParam());
    });
    f.tip->SetLinkTarget(f.frame, 1028, 7);
    // With notices off, the fixture's handler cannot replace the pop-up's text.
    f.tip->SetNotify(false);
    f.tip->PopupTextAt(wxPoint(300, 500), kInbox, 6129, 32, 32);
    ASSERT_TRUE(f.tip->IsShown());
    EXPECT_EQ(f.tip->Model().GetState(), CPPToolTipModel::SHOWN);
    // The texts are made for a light balloon (plain text in the window text colour), also where
    // the desktop's theme draws its tooltips dark.
    const wxImage& balloon = f.tip->Picture().balloon;
    ASSERT_TRUE(balloon.IsOk());
    // A spot 12 pixels in from the right edge at half height, meant to hit the balloon's fill and
    // not its text.
    const int bx = balloon.GetWidth() - 12, by = balloon.GetHeight() / 2;
    EXPECT_GT(wxColour(balloon.GetRed(bx, by), balloon.GetGreen(bx, by), balloon.GetBlue(bx, by)).GetLuminance(),
              0.5);

    // A pop-up by code ignores mouse moves of the owner.
    f.MoveOverPane(wxPoint(10, 10));
    EXPECT_TRUE(f.tip->IsShown());

    const auto& areas = f.tip->Drawer().HotAreas();
    ASSERT_EQ(areas.size(), 1u);
    const wxPoint inside((areas[0].rect.left + areas[0].rect.right) / 2,
                         (areas[0].rect.top + areas[0].rect.bottom) / 2);
    wxMouseEvent hover(wxEVT_MOTION);
    hover.SetPosition(inside);
    hover.SetEventObject(f.tip);
    f.tip->GetEventHandler()->ProcessEvent(hover);
    EXPECT_EQ(f.tip->Drawer().HotLink(), areas[0].number);
    EXPECT_TRUE(f.tip->IsShown());

    // The cursor source has to agree with the click's own position, so it is moved onto the link
    // as well.
    f.cursor = f.tip->ClientToScreen(inside);
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(inside);
    click.SetEventObject(f.tip);
    f.tip->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].first, "inbox");
    EXPECT_EQ(links[0].second, 7);
    EXPECT_FALSE(f.tip->IsShown());
}

// The composed picture over a light grey page, as a compositor would show it.
wxImage OverPage(const wxImage& rgba) {
    wxImage out(rgba.GetWidth(), rgba.GetHeight());
    for (int y = 0; y < rgba.GetHeight(); ++y)
        for (int x = 0; x < rgba.GetWidth(); ++x) {
            // A picture without an alpha channel counts as opaque.
            const int a = rgba.HasAlpha() ? rgba.GetAlpha(x, y) : 255;
            // Weighs the colour against a page of grey 230. Black at alpha 128 gives 230 * 127 /
            // 255 = 114; at alpha 0 the page alone remains.
            auto mix = [&](int c) { return static_cast<unsigned char>((c * a + 230 * (255 - a)) / 255); };
            out.SetRGB(x, y, mix(rgba.GetRed(x, y)), mix(rgba.GetGreen(x, y)), mix(rgba.GetBlue(x, y)));
        }
    return out;
}

TEST(TooltipWindow, ComposedBalloonsMatchTheirPictures) {
    ResourceHtmlResources resources;
    CPPHtmlDrawer drawer;
    drawer.SetResources(&resources);
    TooltipTool tool;
    tool.text = kContact;
    tool.placement = 0x10;
    tool.begin = tool.middle = tool.end = MakeColorRef(255, 255, 225);
    TooltipSizes no_anchor = BalloonSizes(true);
    for (int i = TOOLTIP_ANCHOR_WIDTH; i <= TOOLTIP_RESERVED_8; ++i) no_anchor[i] = 0;
    const HtmlRect screen{0, 0, 1280, 1024};
    const TooltipShadow shadow;  // 6/6, darkness 50, soft, blur 7
    TooltipPicture contact = RenderTooltipPicture(drawer, tool, HtmlPoint{400, 600}, no_anchor, shadow, screen,
                                                  10, MakeColorRef(0, 0, 0));
    ASSERT_TRUE(contact.composed.IsOk());
    EXPECT_FALSE(contact.shape.has_anchor);
    // The shadow's offset of 6 widens the composed picture beyond the balloon.
    EXPECT_EQ(contact.composed.GetWidth(), contact.balloon.GetWidth() + 6);
    controls_test::ExpectGolden(OverPage(contact.composed), "tooltip_contact");

    // The inbox pop-up: the balloon sizes with the anchor, near the right edge so it flips.
    tool.text = PopupMarkup(6129, 32, 32, kInbox);
    TooltipPicture inbox = RenderTooltipPicture(drawer, tool, HtmlPoint{1270, 900}, BalloonSizes(true), shadow,
                                                screen, 0, MakeColorRef(0, 0, 0));
    EXPECT_TRUE(inbox.shape.has_anchor);
    // Asked for as 0x10. Only 10 pixels lie between the point at 1270 and the screen's edge at
    // 1280, so the balloon goes to the other side and reports 0x11.
    EXPECT_EQ(inbox.placement.placement, 0x11);
    controls_test::ExpectGolden(OverPage(inbox.composed), "tooltip_inbox");
}

}  // namespace
