// The main window's closing on a real top-level window with the tray faked: the close box
// hides with the balloon, without a tray it ends the window, a forced close signs out, saves the position and
// destroys the window; a click on the inbox balloon opens the inbox once.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

#include "core/live_option.h"
#include "core/string_table.h"
#include "mainwnd/frame/frame_closing.h"
#include "mainwnd/frame/tray_host.h"
#include "mainwnd/model/frame/closing_decision.h"
#include "support/gui_test_support.h"

namespace {

// Joins a real frame, a faked tray and the closing logic, and writes what they call into one list,
// so that tests can compare the order across all of them. The callbacks capture this rig, which
// therefore has to outlive the frame.
struct ClosingRig {
    ClosingRig(bool tray_available) {
        for (const char* name : {"ExitToTray", "ShutdownWhileOnlineConfirm"}) {
            user.RegisterInt(name, "Application", 1, false);
        }
        user.RegisterInt("TrayBalloonViewsLeft", "Application", 3, false);
        user.Register("WindowPosition", "Application", CLiveOption::kTypeBinary);
        frame = new wxFrame(nullptr, wxID_ANY, "Tarvo", wxPoint(40, 30), wxSize(500, 400));
        tray = std::make_unique<mainwnd::TrayHost>(frame, mainwnd::TrayHost::Callbacks{
                                                              [this] { calls.push_back("restore"); },
                                                              [this] { calls.push_back("exit"); },
                                                              [this] { calls.push_back("inbox"); }});
        // The override goes in before Add, so the fake is already in place when the icon is added.
        // Balloons are recorded as their kind and title; the body text is not.
        tray->TEST_Override(tray_available, [this](int kind, const std::string& title) {
            calls.push_back("balloon " + std::to_string(kind) + " " + title);
        });
        tray->Add();
        mainwnd::FrameClosing::Hooks hooks;
        hooks.has_shared_albums = [] { return false; };
        hooks.is_online = [this] { return online; };
        hooks.run_sign_out = [this] { calls.push_back("signout"); };
        hooks.before_destroy = [this] { calls.push_back("unsubscribe"); };
        closing = std::make_unique<mainwnd::FrameClosing>(frame, tray.get(), hooks, &user);
        // The handler does not skip the event, so the default wxWidgets handler, which would
        // destroy the frame, does not run. A false answer vetoes the close; after a true one,
        // destroying the frame is up to the closing object.
        frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            if (!closing->OnCloseRequested()) e.Veto();
        });
        frame->Show();
        gui_test::PumpUntil([this] { return frame->IsShownOnScreen(); }, 2000);
    }
    // The frame is null here if the test has already closed it. Otherwise its deletion is pumped
    // through now, while the tray, the closing object and the call list still exist.
    ~ClosingRig() {
        if (frame) frame->Destroy();
        gui_test::PumpUntil([] { return false; }, 20);
    }
    CLiveOption user;
    // Turns null by itself when the window is deleted, which is what the tests wait for and what
    // keeps the destructor from destroying it twice.
    wxWeakRef<wxFrame> frame;
    std::unique_ptr<mainwnd::TrayHost> tray;
    std::unique_ptr<mainwnd::FrameClosing> closing;
    std::vector<std::string> calls;
    bool online = false;
};

TEST(FrameClosing, CloseBoxHidesInTheTrayAndAForcedCloseEndsTheWindow) {
    ClosingRig rig(true);
    rig.frame->Close();
    EXPECT_FALSE(rig.frame->IsShown());
    EXPECT_EQ(std::vector<std::string>{std::string("balloon 0 ") + LoadTarvoString(6271)}, rig.calls);

    rig.calls.clear();
    rig.closing->RestoreWindow();
    EXPECT_TRUE(rig.frame->IsShown());

    rig.online = true;
    // ExitToTray is still 1 and the tray is available, yet this close must not hide the window.
    // The sign-out has to come before the unsubscribing.
    ASSERT_TRUE(rig.closing->ForceClose());
    EXPECT_EQ((std::vector<std::string>{"signout", "unsubscribe"}), rig.calls);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !rig.frame; }, 2000)) << "the window is destroyed";
    std::vector<uint8_t> placement;
    EXPECT_TRUE(rig.user.GetBinary("WindowPosition", &placement));
    EXPECT_EQ(44u, placement.size());
}

TEST(FrameClosing, WithoutATrayTheCloseBoxEndsTheWindow) {
    ClosingRig rig(false);
    rig.online = true;
    rig.frame->Close();
    EXPECT_EQ((std::vector<std::string>{"signout", "unsubscribe"}), rig.calls) << "no balloon without a tray";
    EXPECT_EQ(mainwnd::model::CloseOutcome::kClosed, rig.closing->last_outcome());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !rig.frame; }, 2000)) << "the window is destroyed";
    // The count of balloon views starts at 3 and must stay there, since no balloon was shown.
    uint32_t left = 0;
    rig.user.GetInt("TrayBalloonViewsLeft", &left);
    EXPECT_EQ(3u, left);
}

// A balloon click acts on the balloon shown last: after "still running" it adds nothing, after the
// inbox balloon it adds one "inbox", and the repeated click adds no second one. Command 2108
// reaches the restore callback and 2107 the exit callback.
TEST(FrameClosing, TrayMenuAndBalloonClicks) {
    ClosingRig rig(true);
    rig.tray->OnMenuCommand(2108);
    rig.tray->OnMenuCommand(2107);
    rig.tray->ShowBalloon(mainwnd::model::kBalloonStillRunning, "t", "x");
    rig.tray->OnBalloonClicked();
    rig.tray->ShowBalloon(mainwnd::model::kBalloonNewInboxItem, "t", "x");
    rig.tray->OnBalloonClicked();
    rig.tray->OnBalloonClicked();
    EXPECT_EQ((std::vector<std::string>{"restore", "exit", "balloon 0 t", "balloon 1000 t", "inbox"}), rig.calls);
}

}  // namespace
