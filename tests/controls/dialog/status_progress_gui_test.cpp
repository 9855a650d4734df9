/*
 * Checks how a status bar places and enables the controls it hosts, how the progress bar paints,
 * and how the slider answers keys and the mouse. Each test builds its control inside a frame and
 * destroys the frame at the end, which takes the child windows with it. Input events are made by
 * hand and processed synchronously, so their effect can be checked on the next line; the painting
 * is compared with a stored picture.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "controls/dialog/ext_status_bar.h"
#include "controls/dialog/mac_progress.h"
#include "controls/model/dialog/strip_model.h"
#include "controls_test_util.h"
#include "support/gui_test_support.h"

namespace {

TEST(StatusBar, HostedControlsFollowTheirPanes) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "status", wxDefaultPosition, wxSize(600, 300));
    auto* bar = new CExtStatusControlBar(frame, wxID_ANY, wxSTB_DEFAULT_STYLE);
    frame->SetStatusBar(bar);
    bar->SetPanes({6352, 6355, 6359, 6363});
    auto* button = new wxButton(bar, wxID_ANY, "x");
    auto* icon = new wxPanel(bar);
    auto* hidden = new wxPanel(bar);
    hidden->Hide();
    // 1234 is not among the pane ids, so the control is refused, and the refusal must not stop it
    // from being added to a real pane next.
    EXPECT_FALSE(bar->AddPaneControl(button, 1234, false));
    ASSERT_TRUE(bar->AddPaneControl(button, 6359, false));
    ASSERT_TRUE(bar->AddPaneControl(icon, 6352, true));
    ASSERT_TRUE(bar->AddPaneControl(hidden, 6352, true));
    frame->Show();

    StatusBarPaneInfo info;
    // Panes are read by index here but named by id when adding: index 2 is pane 6359, the
    // button's.
    ASSERT_TRUE(bar->GetPaneInfoEx(2, &info));
    info.width = 120;
    ASSERT_TRUE(bar->SetPaneInfoEx(2, info));
    for (int width : {600, 450, 800}) {
        frame->SetSize(width, 300);
        bar->SetSize(0, 0, width, 24);
        wxRect field;
        ASSERT_TRUE(bar->GetFieldRect(2, field));
        EXPECT_GE(button->GetRect().x, field.x) << width;
        EXPECT_LE(button->GetRect().GetRight(), field.GetRight()) << width;
        EXPECT_TRUE(button->IsShown());
        EXPECT_FALSE(hidden->IsShown()) << "a hidden control of a shared pane stays hidden";
    }

    // A disabled pane disables its control; enabling the pane enables it again.
    info.style |= controls::kPaneDisabled;
    ASSERT_TRUE(bar->SetPaneInfoEx(2, info));
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_TRUE(icon->IsEnabled());
    info.style &= ~controls::kPaneDisabled;
    ASSERT_TRUE(bar->SetPaneInfoEx(2, info));
    EXPECT_TRUE(button->IsEnabled());

    // Four panes give indexes 0 to 3, so -1 and 4 lie just outside. A failed read must leave the
    // caller's struct as it was.
    StatusBarPaneInfo untouched{77, 5, 9, "keep"};
    EXPECT_FALSE(bar->GetPaneInfoEx(-1, &untouched));
    EXPECT_FALSE(bar->GetPaneInfoEx(4, &untouched));
    EXPECT_EQ(untouched.id, 77u);
    EXPECT_EQ(untouched.text, "keep");
    EXPECT_FALSE(bar->SetPaneInfoEx(4, untouched));
    frame->Destroy();
}

TEST(MacProgress, LooksAtZeroHalfAndFull) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "progress");
    auto* bar = new CMacProgressCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(120, 14));
    bar->SetRange(100);
    // Three strips of 14 rows, for the values 0, 50 and 100, make the 42 rows of one picture.
    wxImage all(120, 42);
    for (int i = 0; i < 3; ++i) {
        bar->SetValue(i * 50);
        EXPECT_EQ(bar->GetValue(), i * 50);
        const wxImage one = controls_test::PaintOffScreen(120, 14, [&](wxDC& dc) { bar->Paint(dc); });
        all.Paste(one, 0, i * 14);
    }
    bar->SetValue(500);  // clamped
    EXPECT_EQ(bar->GetValue(), 100);
    controls_test::ExpectGolden(all, "mac_progress");
    frame->Destroy();
}

TEST(MacSlider, KeysDragAndPressedThumb) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "slider");
    auto* slider = new CMacSliderCtrl(frame, 5, 10, 0, 100, wxDefaultPosition, wxSize(211, 30));
    int events = 0;
    slider->Bind(wxEVT_SLIDER, [&](wxCommandEvent& e) {
        ++events;
        // The slider's value must already be the new one when its event is sent.
        EXPECT_EQ(e.GetInt(), slider->GetValue());
    });
    frame->Show();
    const auto key = [&](int code) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(slider);
        slider->ProcessWindowEvent(e);
    };
    key(WXK_RIGHT);
    EXPECT_EQ(slider->GetValue(), 11);
    key(WXK_END);
    EXPECT_EQ(slider->GetValue(), 100);
    key(WXK_END);  // no change, no event
    key(WXK_HOME);
    EXPECT_EQ(slider->GetValue(), 0);
    // Right (10 to 11), the first End (to 100) and Home (to 0) each send one event.
    EXPECT_EQ(events, 3);

    const auto mouse = [&](wxEventType type, int x) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, 15));
        // The button counts as held during the press and the motion, which makes the motion a
        // drag.
        e.m_leftDown = type != wxEVT_LEFT_UP;
        e.SetEventObject(slider);
        slider->ProcessWindowEvent(e);
    };
    const wxRect channel = slider->ChannelRect();
    mouse(wxEVT_LEFT_DOWN, channel.x + channel.width / 2);
    EXPECT_EQ(slider->GetValue(), 50);
    EXPECT_TRUE(slider->IsThumbPressed());
    // A whole channel width past the right end: the value stops at the maximum.
    mouse(wxEVT_MOTION, channel.x + channel.width * 2);
    EXPECT_EQ(slider->GetValue(), 100);
    mouse(wxEVT_LEFT_UP, 0);
    EXPECT_FALSE(slider->IsThumbPressed());
    frame->Destroy();
}

}  // namespace
