// The main window's sign-in decisions: when a request starts the worker, asks first or does
// nothing; the stage views; the online timers.
#include <gtest/gtest.h>

#include <vector>

#include "mainwnd/model/frame/login_decision.h"

namespace {

using namespace mainwnd::model;

// The rows mostly change one or two conditions against the first, which starts silently:
// foreground present, no dialog in front, no worker, AutoLogin on, saved password usable and not
// empty.
TEST(LoginDecision, Table) {
    struct Row {
        const char* name;
        LoginRequest request;
        LoginAction action;
    };
    // The arguments are positional and five of them are bools, so a swapped pair still compiles.
    // The order is foreground, front dialog, worker attached, AutoLogin, saved password, empty
    // password.
    auto req = [](bool fg, FrontDialog front, bool attached, bool auto_login, bool saved, bool empty) {
        LoginRequest r;
        r.has_foreground = fg;
        r.front = front;
        r.controller_attached = attached;
        r.auto_login = auto_login;
        r.use_saved_password = saved;
        r.password_empty = empty;
        return r;
    };
    // An attached worker blocks a request only while has_foreground is true; with the same worker
    // and has_foreground false the answer is kStart.
    const std::vector<Row> rows = {
        {"silent sign-in", req(true, FrontDialog::kNone, false, true, true, false), LoginAction::kStart},
        {"sign-in dialog in front", req(true, FrontDialog::kSignIn, false, true, true, false), LoginAction::kNothing},
        {"progress dialog in front", req(true, FrontDialog::kSignInProgress, false, false, false, true),
         LoginAction::kNothing},
        {"sign-out dialog in front", req(true, FrontDialog::kSignOut, false, true, true, false), LoginAction::kNothing},
        {"an error box does not hold it up", req(true, FrontDialog::kError, false, true, true, false),
         LoginAction::kStart},
        {"worker attached", req(true, FrontDialog::kNone, true, true, true, false), LoginAction::kNothing},
        {"worker attached, nothing in front: replaced", req(false, FrontDialog::kNone, true, true, true, false),
         LoginAction::kStart},
        {"AutoLogin with an empty password asks", req(true, FrontDialog::kNone, false, true, true, true),
         LoginAction::kAskThenStart},
        {"AutoLogin off asks", req(true, FrontDialog::kNone, false, false, true, false), LoginAction::kAskThenStart},
        {"after a rejected password always asks", req(true, FrontDialog::kNone, false, true, false, false),
         LoginAction::kAskThenStart},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which one
    // failed.
    for (const Row& r : rows) EXPECT_EQ(r.action, DecideLogin(r.request)) << r.name;

    // 2 stands for a result that is neither of the two constants, and it ends the sign-in instead
    // of starting it.
    EXPECT_EQ(AfterSignInDialog::kStart, DecideAfterSignInDialog(kSignInOk));
    EXPECT_EQ(AfterSignInDialog::kSwitchUser, DecideAfterSignInDialog(kSignInOtherAccount));
    EXPECT_EQ(AfterSignInDialog::kStop, DecideAfterSignInDialog(2));
}

TEST(LoginDecision, StagesAndTimers) {
    EXPECT_EQ(6383, ViewOfStage(0).text_id);
    EXPECT_FALSE(ViewOfStage(0).animate);
    EXPECT_TRUE(ViewOfStage(1).animate);
    EXPECT_TRUE(ViewOfStage(2).animate);
    EXPECT_EQ(6380, ViewOfStage(2).text_id);
    EXPECT_EQ(6376, ViewOfStage(3).text_id);
    // A stage without a view of its own gets text id 0 and not the text of a neighbouring stage.
    EXPECT_EQ(0, ViewOfStage(7).text_id);

    EXPECT_EQ(TimerChange::kStart, TimersOnStatusChange(true, true));
    EXPECT_EQ(TimerChange::kKeep, TimersOnStatusChange(true, false));  // away and back: no restart
    EXPECT_EQ(TimerChange::kStop, TimersOnStatusChange(false, false));
    // The argument is in seconds: 600 * 1000 = 600000 ms. Zero gives that same period, so a
    // missing setting never makes a timer with no delay.
    EXPECT_EQ(600000, PingPeriodMs(600));
    EXPECT_EQ(2000, PingPeriodMs(2));
    EXPECT_EQ(600000, PingPeriodMs(0));
}

}  // namespace
