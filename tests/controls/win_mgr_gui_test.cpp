/*
 * Lays out real child windows from a rule table and checks the sizer bar that moves a boundary
 * between them. A drag ends in one message from the bar to its parent, whose handler moves the
 * splitter in the table and then moves the windows to match. The last test checks how a window
 * manager's host wrapper finds controls, reads their rectangles and asks them for their sizes.
 */
#include "controls/win_mgr_ui.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <vector>

#include "controls/window_message.h"
#include "support/gui_test_support.h"

namespace {

// A shown frame with a panel laid out by a rule table: a panel taking the rest on the left, a
// vertical sizer bar and a quarter-width panel on the right; the frame's panel records what the bar reports.
struct SizerFixture {
    CWinMgrRule rules[6] = {{GroupLeftToRight, 0, 0},
                            {RuleRest, 10, 0},
                            {RuleFixed, 30, 6},
                            {RulePercent, 20, 25},
                            {GroupEnd, kWinMgrSpacerId, 0},
                            {}};
    // Declared after the rules because it is built on them. It works on this very array, so the
    // tests can read the computed rectangles from it.
    CWinMgr mgr{rules};
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "sizer", wxDefaultPosition, wxSize(400, 200));
    wxPanel* host = new wxPanel(frame);
    CSizerBar* bar = new CSizerBar;
    std::vector<WinMgrQuery> reports;

    SizerFixture() {
        new wxPanel(host, 10);
        new wxPanel(host, 20);
        bar->Create(0, host, &mgr, 30, wxRect(0, 0, 6, 10));
        host->Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
            auto* q = reinterpret_cast<WinMgrQuery*>(m.GetLParam());
            // The message number is tested first, so the parameter is read as a query only when
            // the message really carries one.
            if (m.GetMessage() != WinMgrMessage() || q->code != kWinMgrSizerMoved) return m.Skip();
            reports.push_back(*q);
            WxWinMgrWindow w(host);
            // The splitter move changes only the rectangles in the table; MoveControls then
            // applies them to the windows, so the order matters.
            mgr.MoveSplitter(mgr.FindRule(q->control_id), q->dx, q->dy, &w);
            mgr.MoveControls(&w);
            m.SetResult(1);
        });
        frame->Show();
        // The host gets its final size before the layout, which computes its rectangles from it.
        host->SetSize(frame->GetClientSize());
        WxWinMgrWindow w(host);
        mgr.LayoutClient(&w);
        mgr.MoveControls(&w);
    }
    ~SizerFixture() { frame->Destroy(); }

    void Mouse(wxEventType type, int x, int y) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetEventObject(bar);
        bar->ProcessWindowEvent(e);
    }
};

TEST(SizerBar, DragIsClampedAndMovesTheBoundary) {
    SizerFixture f;
    const int width = f.host->GetClientSize().x;
    ASSERT_GT(width, 200);
    // The percentage is taken of the full width, bar included: a width of 400 puts the bar at 400
    // - 6 - 100 = 294.
    const int bar_x = width - 6 - width * 25 / 100;
    EXPECT_EQ(f.bar->GetPosition().x, bar_x);
    EXPECT_EQ(f.bar->Orientation(), 0);  // higher than wide: a vertical bar

    f.Mouse(wxEVT_LEFT_DOWN, 2, 5);
    EXPECT_TRUE(f.bar->IsDragging());
    f.Mouse(wxEVT_MOTION, -40, 50);
    // Positions are relative to the bar. The motion before this sends no report; the release sends
    // the single one checked below.
    f.Mouse(wxEVT_LEFT_UP, -5000, 50);  // far past the left neighbour's edge
    EXPECT_FALSE(f.bar->IsDragging());
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].dx, -bar_x);  // clamped: the left panel shrinks to nothing
    EXPECT_EQ(f.reports[0].dy, 0);
    EXPECT_EQ(f.bar->GetPosition().x, 0);
    EXPECT_EQ(f.rules[1].rect.Width(), 0);
    // With the left panel at zero width the bar covers 0 to 5, and the right panel starts directly
    // after it.
    EXPECT_EQ(f.rules[3].rect.left, 6);
}

TEST(SizerBar, EscapeAndCaptureLossReportNothing) {
    SizerFixture f;
    f.Mouse(wxEVT_LEFT_DOWN, 2, 5);
    wxKeyEvent esc(wxEVT_KEY_DOWN);
    esc.m_keyCode = WXK_ESCAPE;
    f.bar->ProcessWindowEvent(esc);
    EXPECT_FALSE(f.bar->IsDragging());
    // The drag has already ended, so this release must not be taken as its finish and move the
    // boundary.
    f.Mouse(wxEVT_LEFT_UP, 30, 5);
    EXPECT_TRUE(f.reports.empty());

    f.Mouse(wxEVT_LEFT_DOWN, 2, 5);
    wxMouseCaptureLostEvent lost(f.bar->GetId());
    f.bar->ProcessWindowEvent(lost);
    EXPECT_FALSE(f.bar->IsDragging());
    f.Mouse(wxEVT_LEFT_UP, 30, 5);
    EXPECT_TRUE(f.reports.empty());
}

TEST(WinMgrWindow, HiddenControlsAndSizeAnswers) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "host");
    wxPanel* host = new wxPanel(frame);
    wxPanel* child = new wxPanel(host, 7, wxPoint(3, 4), wxSize(30, 20));
    child->Bind(controls::EVT_WINDOW_MESSAGE, [](controls::WindowMessageEvent& m) {
        if (m.GetMessage() != WinMgrMessage()) return m.Skip();
        m.SetResult(AnswerWinMgrSize(m.GetLParam(), 44, 22, 11, 5));
    });
    WxWinMgrWindow w(host);
    EXPECT_TRUE(w.HasControl(7));
    EXPECT_FALSE(w.HasControl(kWinMgrSpacerId));
    EXPECT_FALSE(w.HasControl(0));
    // The right and bottom edges are exclusive: 3 + 30 = 33 and 4 + 20 = 24.
    EXPECT_EQ(w.ControlRect(7), (WinRect{3, 4, 33, 24}));
    WinMgrSizeInfo info;
    // The host has no handler for the size question, so it goes unanswered; the child bound one
    // above and answers.
    EXPECT_FALSE(w.AskWindowForSize(7, &info));
    ASSERT_TRUE(w.AskControlForSize(7, &info));
    EXPECT_EQ(info.desired_width, 44);
    EXPECT_EQ(info.min_height, 5);
    frame->Destroy();
}

}  // namespace
