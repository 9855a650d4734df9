// The main window's watches on the desktop session, against stand-ins of the login manager,
// the portal and the session manager on a private bus: the sign-out before sleep with its delay
// lock, and a log-off while albums are shared that is refused on No and let through on Yes.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "mainwnd/frame/frame_closing.h"
#include "mainwnd/frame/frame_session_end.h"
#include "mainwnd/frame/frame_session_sleep.h"
#include "mainwnd/frame/tray_host.h"
#include "mainwnd/model/frame/closing_decision.h"
#include "support/fake_desktop_bus.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace session_bus_gui_test {

using testsupport::FakeDesktopBus;
using Way = mainwnd::EndSessionWatch::Way;

#define SKIP_WITHOUT(bus) \
    if (!(bus).ok()) GTEST_SKIP() << (bus).why()

int Count(const FakeDesktopBus& bus, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : bus.Calls()) n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(SleepWatch, HoldsADelayLockWhileOnlineAndSignsOutBeforeTheSleep) {
    FakeDesktopBus bus(FakeDesktopBus::kLogin);
    SKIP_WITHOUT(bus);
    int sign_outs = 0;
    mainwnd::SleepWatch watch([&] { ++sign_outs; }, bus.address());
    ASSERT_TRUE(watch.IsWatching());
    watch.SetOnline(true);
    EXPECT_TRUE(watch.HoldsLock());
    EXPECT_EQ(bus.Calls(), std::vector<std::string>{"Inhibit sleep Tarvo delay"});
    EXPECT_EQ(bus.HeldSleepLocks(), 1);

    // The sleep comes: signed out, and the lock let go so that the system may sleep.
    bus.PrepareForSleep(true);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return sign_outs == 1; }, 5000));
    EXPECT_FALSE(watch.HoldsLock());
    EXPECT_TRUE(gui_test::PumpUntil([&] { return bus.HeldSleepLocks() == 0; }, 5000));

    // Awake and still online: the lock is taken again.
    bus.PrepareForSleep(false);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return watch.HoldsLock(); }, 5000));
    EXPECT_EQ(Count(bus, "Inhibit sleep"), 2);

    // Offline, a sleep needs no sign-out.
    watch.SetOnline(false);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return bus.HeldSleepLocks() == 0; }, 5000));
    bus.PrepareForSleep(true);
    gui_test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(sign_outs, 1);
}

// One log-off after another through `way`'s signals: No holds it back until the desktop gives
// up, Yes lets it go. `query` and `give_up` send the desktop's signals.
void WalkTwoLogOffs(FakeDesktopBus& bus, Way way, const std::function<void()>& query,
                    const std::function<void()>& give_up, const std::string& released) {
    std::vector<bool> answers = {false, true};
    int asked = 0;
    mainwnd::EndSessionWatch watch([&] { return answers.at(asked++); }, bus.address());
    ASSERT_EQ(watch.way(), way);
    // The portal's monitor session comes in its answer.
    gui_test::PumpUntil([] { return false; }, 200);

    query();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return asked == 1; }, 5000)) << "the log-off asked nothing";
    EXPECT_TRUE(watch.HoldsInhibitor());
    EXPECT_EQ(watch.Refused(), 1);
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Count(bus, "Inhibit 1 "), 1) << "held back with the log-out flag";
    EXPECT_EQ(Count(bus, released), 0) << "refused: still held";

    give_up();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Count(bus, released) == 1; }, 5000)) << "never let go";
    EXPECT_FALSE(watch.HoldsInhibitor());

    // A later log-off asks again; Yes lets it go on.
    query();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return asked == 2; }, 5000));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Count(bus, released) == 2; }, 5000));
    EXPECT_FALSE(watch.HoldsInhibitor());
    EXPECT_EQ(watch.Refused(), 1);
}

TEST(EndSessionWatch, ThroughThePortalNoHoldsTheLogOffBackAndYesLetsItGo) {
    FakeDesktopBus bus(FakeDesktopBus::kPortal | FakeDesktopBus::kSessionManager);
    SKIP_WITHOUT(bus);
    WalkTwoLogOffs(
        bus, Way::kPortal, [&] { bus.PortalSessionState(2); }, [&] { bus.PortalSessionState(1); }, "Close");
    EXPECT_EQ(Count(bus, "CreateMonitor"), 1);
    EXPECT_EQ(Count(bus, "QueryEndResponse"), 2) << "each query answered";
    EXPECT_EQ(Count(bus, "RegisterClient"), 0) << "the portal is enough";
}

TEST(EndSessionWatch, ThroughTheSessionManagerNoHoldsTheLogOffBackAndYesLetsItGo) {
    FakeDesktopBus bus(FakeDesktopBus::kSessionManager);
    SKIP_WITHOUT(bus);
    WalkTwoLogOffs(
        bus, Way::kSessionManager, [&] { bus.QueryEndSession(); }, [&] { bus.CancelEndSession(); }, "Uninhibit");
    EXPECT_TRUE(bus.Called("RegisterClient tarvo"));
    EXPECT_EQ(Count(bus, "EndSessionResponse true"), 2) << "each query answered at once";
    EXPECT_TRUE(bus.Called("Uninhibit 1"));
    EXPECT_TRUE(bus.Called("Uninhibit 2"));
}

TEST(EndSessionWatch, WithoutABusOrAManagerNothingIsWatchedAndTheLogSaysSoOnce) {
    FakeDesktopBus empty(0);
    SKIP_WITHOUT(empty);
    const std::string before = GetLogWnd()->Text();
    {
        mainwnd::EndSessionWatch none([] { return true; }, empty.address());
        EXPECT_EQ(none.way(), Way::kNone);
        mainwnd::EndSessionWatch no_bus([] { return true; }, "unix:path=/nonexistent/bus");
        EXPECT_EQ(no_bus.way(), Way::kNone);
    }
    const std::string logged = GetLogWnd()->Text().substr(before.size());
    const std::string line = "No session manager answers";
    const std::size_t first = logged.find(line);
    // Once per run: an earlier test of this program may have said it already.
    EXPECT_TRUE(before.find(line) != std::string::npos || first != std::string::npos);
    EXPECT_EQ(logged.find(line, first == std::string::npos ? 0 : first + 1), std::string::npos);
}

// The closing's question as the frame asks it at a log-off: the sharing warning shows, and No
// keeps the log-off held back.
TEST(EndSessionWatch, TheSharingQuestionShowsAndNoRefusesTheLogOff) {
    FakeDesktopBus bus(FakeDesktopBus::kPortal);
    SKIP_WITHOUT(bus);
    CLiveOption user;
    user.RegisterInt("ShutdownWhileOnlineConfirm", "Application", 1, false);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tarvo", wxPoint(40, 30), wxSize(500, 400));
    mainwnd::TrayHost tray(frame, mainwnd::TrayHost::Callbacks{});
    mainwnd::FrameClosing::Hooks hooks;
    hooks.has_shared_albums = [] { return true; };
    hooks.is_online = [] { return true; };
    int sign_outs = 0;
    hooks.run_sign_out = [&] { ++sign_outs; };
    mainwnd::FrameClosing closing(frame, &tray, hooks, &user);
    frame->Show();
    gui_test::ModalScript script;
    script.Answer(IDNO);
    {
        mainwnd::EndSessionWatch watch([&] { return mainwnd::model::AcceptEndSession(closing); }, bus.address());
        gui_test::PumpUntil([] { return false; }, 200);
        bus.PortalSessionState(2);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() == 1; }, 5000)) << "no question";
        EXPECT_NE(script.seen()[0].text.find("You are sharing Tarvo albums!"), std::string::npos)
            << script.seen()[0].text;
        EXPECT_TRUE(gui_test::PumpUntil([&] { return watch.Refused() == 1; }, 5000));
        EXPECT_TRUE(watch.HoldsInhibitor());
        EXPECT_EQ(sign_outs, 0);
        EXPECT_TRUE(frame->IsShown()) << "the program goes on";
    }
    frame->Destroy();
    gui_test::PumpUntil([] { return false; }, 50);
}

}  // namespace session_bus_gui_test
