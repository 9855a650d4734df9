// The main window's closing decisions against a recording host: the tray, the balloon count,
// the sharing question, the sign-out and the deferred last step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/string_table.h"
#include "mainwnd/model/frame/closing_decision.h"

namespace {

using mainwnd::model::CloseOutcome;
using mainwnd::model::ClosingFlags;

class RecordingClosingHost : public mainwnd::model::IClosingHost {
  public:
    // Acts as the settings store and is the memory that lasts from one DecideClose call to the
    // next.
    std::map<std::string, int> settings;
    bool tray = true;
    bool shared = false;
    bool online = false;
    bool answer_yes = true;
    bool cross_thread = false;
    std::vector<std::string> calls;

    // A missing setting returns the caller's fallback, so a test that leaves a name unset
    // exercises the default used by the closing code.
    int ReadInt(const std::string& name, int fallback) override {
        auto it = settings.find(name);
        return it == settings.end() ? fallback : it->second;
    }
    void WriteInt(const std::string& name, int value) override { settings[name] = value; }
    bool HasTray() override { return tray; }
    // Records the kind and title but drops the body text, so the expected calls do not depend on
    // its wording.
    void ShowBalloon(int kind, const std::string& title, const std::string&) override {
        calls.push_back("balloon " + std::to_string(kind) + " " + title);
    }
    void HideWindow() override { calls.push_back("hide"); }
    bool HasSharedAlbums() override { return shared; }
    // Records the option name, which shows which "don't ask again" setting the question belongs
    // to. The answer is fixed in advance by answer_yes.
    bool AskYesNoWarning(const std::string&, const std::string& option) override {
        calls.push_back("ask " + option);
        return answer_yes;
    }
    bool IsOnline() override { return online; }
    void RunSignOut() override { calls.push_back("signout"); }
    bool InsideCrossThreadCall() override { return cross_thread; }
    void PostDeferredClose() override { calls.push_back("defer"); }
    void FinishClose() override { calls.push_back("finish"); }
};

TEST(ClosingDecision, CloseBoxShowsThreeBalloonsThenHidesSilently) {
    RecordingClosingHost host;
    // The expected title comes from the same string table as the real one, so the call comparison
    // checks which string is used; its wording is checked separately at the end.
    const std::string balloon = std::string("balloon 0 ") + LoadTarvoString(6271);
    for (int i = 0; i < 5; ++i) {
        // Fresh flags on each pass mean that the balloon count can be carried over by the host's
        // settings alone.
        ClosingFlags flags;
        EXPECT_EQ(CloseOutcome::kHidden, DecideClose(host, &flags));
    }
    // Five closes give three balloon and hide pairs followed by two plain hides. The balloon is
    // requested before the window is hidden.
    EXPECT_EQ((std::vector<std::string>{balloon, "hide", balloon, "hide", balloon, "hide", "hide", "hide"}),
              host.calls);
    EXPECT_EQ(0, host.settings["TrayBalloonViewsLeft"]);
    EXPECT_EQ("Tarvo is still running!", std::string(LoadTarvoString(6271)));
}

TEST(ClosingDecision, WithoutATrayTheCloseBoxAndExitEndTheProgram) {
    // ExitToTray left on: with nothing to exit to it reads as off, as the options page shows it.
    for (const bool shared : {false, true}) {
        RecordingClosingHost host;
        // With no tray icon a hidden window could not be brought back, so closing has to end the
        // program even though ExitToTray is unset here.
        host.tray = false;
        host.shared = shared;
        host.online = true;
        ClosingFlags flags;
        EXPECT_EQ(CloseOutcome::kClosed, DecideClose(host, &flags)) << shared;
        const std::vector<std::string> expected =
            shared ? std::vector<std::string>{"ask ShutdownWhileOnlineConfirm", "signout", "finish"}
                   : std::vector<std::string>{"signout", "finish"};
        EXPECT_EQ(expected, host.calls);
        // Uses count because operator[] would insert the missing name and make it look written.
        EXPECT_EQ(0u, host.settings.count("TrayBalloonViewsLeft"));  // no balloon spent
    }
}

TEST(ClosingDecision, NoAfterExitKeepsRunningAndTheNextCloseGoesToTheTray) {
    RecordingClosingHost host;
    host.shared = true;
    host.online = true;
    host.answer_yes = false;
    // With no balloons left, the second close records just "hide".
    host.settings["TrayBalloonViewsLeft"] = 0;
    // The first value is exiting and the second is force, so this stands for the Exit command.
    ClosingFlags flags{true, false};
    EXPECT_EQ(CloseOutcome::kKeptRunning, DecideClose(host, &flags));
    // Answering No must clear the flag. If it stayed set, the close below would count as another
    // exit and ask again instead of hiding.
    EXPECT_FALSE(flags.exiting);
    EXPECT_EQ(std::vector<std::string>{"ask ShutdownWhileOnlineConfirm"}, host.calls);
    host.calls.clear();
    // Passes the same flags object on purpose, to show that the cancelled exit leaves no trace in
    // it.
    EXPECT_EQ(CloseOutcome::kHidden, DecideClose(host, &flags));
    EXPECT_EQ(std::vector<std::string>{"hide"}, host.calls);
}

// Each row: the flags and settings, and the calls the close makes.
TEST(ClosingDecision, Table) {
    struct Row {
        const char* name;
        // The question depends on shared albums and its option, not on being online: the row with
        // ExitToTray off is offline and still asks. Being online decides just whether a sign-out
        // comes before the finish.
        bool exiting, force, exit_to_tray, shared, confirm_on, answer_yes, online, cross_thread;
        CloseOutcome outcome;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"offline exit, nothing shared: no dialog at all", true, false, true, false, true, true, false, false,
         CloseOutcome::kClosed, {"finish"}},
        {"exit while sharing, Yes, online: asks, signs out", true, false, true, true, true, true, true, false,
         CloseOutcome::kClosed, {"ask ShutdownWhileOnlineConfirm", "signout", "finish"}},
        {"question turned off", true, false, true, true, false, true, true, false, CloseOutcome::kClosed,
         {"signout", "finish"}},
        {"ExitToTray off: the close box ends the program", false, false, false, true, true, true, false, false,
         CloseOutcome::kClosed, {"ask ShutdownWhileOnlineConfirm", "finish"}},
        {"forced: no tray, no question", false, true, true, true, true, false, true, false, CloseOutcome::kClosed,
         {"signout", "finish"}},
        {"inside another thread's call: the last step waits", true, true, true, false, true, true, false, true,
         CloseOutcome::kDeferred, {"defer"}},
    };
    // A new host for each row keeps settings and recorded calls from leaking into the next one.
    for (const Row& r : rows) {
        RecordingClosingHost host;
        host.settings["ExitToTray"] = r.exit_to_tray ? 1 : 0;
        host.settings["ShutdownWhileOnlineConfirm"] = r.confirm_on ? 1 : 0;
        host.shared = r.shared;
        // The forced row sets this to false. If the question were asked, "ask" would be recorded
        // and the No would keep the program running, so its result shows that force skips the
        // question.
        host.answer_yes = r.answer_yes;
        host.online = r.online;
        // When this is set, the host is asked to post the close for later, and FinishClose is not
        // called during this pass.
        host.cross_thread = r.cross_thread;
        ClosingFlags flags{r.exiting, r.force};
        EXPECT_EQ(r.outcome, DecideClose(host, &flags)) << r.name;
        EXPECT_EQ(r.calls, host.calls) << r.name;
    }
}

TEST(ClosingDecision, OnlyTheInboxBalloonReactsToAClickOnce) {
    // The kind of the balloon last shown is passed by pointer, because taking a click also uses it
    // up.
    int kind = mainwnd::model::kBalloonStillRunning;
    EXPECT_FALSE(mainwnd::model::TakeBalloonClick(&kind));
    kind = mainwnd::model::kBalloonNewInboxItem;
    EXPECT_TRUE(mainwnd::model::TakeBalloonClick(&kind));
    // The first click changed the stored kind, so a second click on the same balloon does nothing.
    EXPECT_FALSE(mainwnd::model::TakeBalloonClick(&kind));
}

}  // namespace
