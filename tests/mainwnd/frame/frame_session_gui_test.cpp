// The main window's sign-in state with a scripted sign-in worker on a thread of its own: the
// stages reach the status bar, a cancel in stage 1 cuts the worker off, a rejected password
// gives one error and clears the saved password, and the online timers follow the status.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/live_option.h"
#include "core/string_table.h"
#include "mainwnd/frame/frame_session.h"
#include "net/net_interfaces.h"
#include "platform/ui_dispatch.h"
#include "services/net_core_control.h"
#include "support/gui_test_support.h"

namespace {

using mainwnd::model::FrontDialog;

// Runs the real FrameSession between two doubles: a host that records each status text, error and
// offer, and a worker whose callbacks come from its own thread. The test grants the worker permits
// with Step(), and the session's reaction becomes visible once the event loop runs, because posted
// calls are queued with CallAfter. So the checks pump events until a condition holds, and prove an
// absence by pumping for a fixed time first. The fixture owns the worker, the options and the host
// and lends them to the session, which therefore has to go first.
class SessionUiDispatcher : public platform::IUiDispatcher {
  public:
    bool Post(std::function<void()> fn) override {
        wxTheApp->CallAfter(std::move(fn));
        return true;
    }
    bool IsUiThread() const override { return wxIsMainThread(); }
};

struct SessionHostRecord : mainwnd::IFrameSessionHost {
    FrontDialog front = FrontDialog::kNone;
    int sign_in_answer = 2;  // cancelled
    int sign_in_dialogs = 0;
    std::vector<std::string> states;  // text, "+" when animated
    std::vector<std::string> errors;

    bool HasForeground() override { return true; }
    FrontDialog DialogInFront() override { return front; }
    void ShowSignInState(const std::string& text, bool animate) override {
        // The "+" lets one string comparison check both the text and the animation.
        states.push_back(text + (animate ? "+" : ""));
    }
    void ShowOnlineIcon(bool) override {}
    int RunSignInDialog() override {
        ++sign_in_dialogs;
        return sign_in_answer;
    }
    bool OfferAutoUpdate(const std::string& url, bool required) override {
        offers.push_back(url + (required ? " required" : ""));
        return take_update;
    }
    std::vector<std::string> offers;
    bool take_update = false;
    void RunSignOut() override {}
    void ShowErrorBox(const std::string& text) override { errors.push_back(text); }
    void RequestUserSwitch() override {}
    std::string last() const { return states.empty() ? "" : states.back(); }
};

// Plays its steps on a thread of its own, one step each time the test calls Step().
class ScriptedWorker : public mainwnd::ISignInWorker {
  public:
    using Action = std::function<void(ILoginControllerProgressCallback*)>;
    explicit ScriptedWorker(std::vector<Action> script) : script_(std::move(script)) {}
    ~ScriptedWorker() override {
        // Destroying a joinable std::thread ends the process, so the thread is joined. The join
        // waits for the whole script: once started, a worker needs one permit for each of its
        // actions.
        if (thread_.joinable()) thread_.join();
    }
    // Returns at once; the callback is then used from the worker's thread, so it must stay valid
    // until the last action has returned.
    bool Start(bool, ILoginControllerProgressCallback* callback) override {
        thread_ = std::thread([this, callback] {
            for (auto& action : script_) {
                std::unique_lock<std::mutex> lock(mutex_);
                // Permits are counted, so a Step() made before the thread gets here is not lost,
                // and Step(3) lets three actions run in a row.
                cv_.wait(lock, [this] { return permits_ > 0; });
                --permits_;
                // The action runs without the lock because it may block until the window answers;
                // holding the mutex would also block a Step() on the main thread.
                lock.unlock();
                action(callback);
            }
            // Set when the last action has returned. Calls that were posted to the main thread may
            // still be queued then, so tests pump further before they check.
            done_ = true;
        });
        return true;
    }
    // Records the request and lets the script go on, so that a test can send callbacks after the
    // cancel.
    void Cancel() override { cancelled_ = true; }
    // Sets a flag and deletes nothing, since the fixture's worker_ owns the object.
    void Release() override { released_ = true; }
    void Step(int n = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        permits_ += n;
        cv_.notify_all();
    }
    bool done() const { return done_; }
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> released_{false};

  private:
    std::vector<Action> script_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int permits_ = 0;
    std::atomic<bool> done_{false};
};

ScriptedWorker::Action StageAction(int stage) {
    return [stage](ILoginControllerProgressCallback* cb) { cb->OnLoginStatus(stage); };
}
ScriptedWorker::Action Finished() {
    return [](ILoginControllerProgressCallback* cb) { cb->OnLoginFinished(); };
}

class FrameSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetUiDispatcher(&ui_);
        user_.RegisterInt("AutoLogin", "Application", 1, false);
        user_.RegisterInt("PingUpdateFrequency", "Network", 600, false);
        user_.RegisterString("Password", "Profile", "", false);
        // A saved password together with AutoLogin 1 is what lets Login(true) start without the
        // dialog.
        user_.SetString("Password", "secret");
    }
    void TearDown() override {
        // The session goes while the dispatcher and the host still exist; the short pump then runs
        // what is still queued before the dispatcher is taken away.
        session_.reset();
        gui_test::PumpUntil([] { return false; }, 20);
        platform::SetUiDispatcher(nullptr);
    }
    void MakeSession(std::vector<ScriptedWorker::Action> script) {
        worker_ = std::make_unique<ScriptedWorker>(std::move(script));
        mainwnd::FrameSessionConfig config;
        config.user = &user_;
        // Hands out the same worker each time, so a session here can start one sign-in: a second
        // Start() would assign over a joinable std::thread and end the process.
        config.make_worker = [this]() -> mainwnd::ISignInWorker* { return worker_.get(); };
        config.is_online = [this] { return online_; };
        config.server_responses = [this]() -> services::CServerResponseHandler* {
            // Being asked for the handler is what counts as a ping; the null answer leaves nothing
            // to poll.
            ++pings_;
            return nullptr;
        };
        config.refresh_contacts = [] {};
        config.watched_changed = [this] { ++watched_refreshes_; };
        config.watch_sleep = false;
        session_ = std::make_unique<mainwnd::FrameSession>(&host_, std::move(config));
    }
    // Looks at the latest state alone, so it is true at once when that text is already showing.
    bool WaitFor(const std::string& state) {
        return gui_test::PumpUntil([&] { return host_.last() == state; }, 5000);
    }

    // Members are destroyed in reverse order, so session_ is declared after the options, host and
    // worker it uses.
    SessionUiDispatcher ui_;
    CLiveOption user_;
    SessionHostRecord host_;
    std::unique_ptr<ScriptedWorker> worker_;
    std::unique_ptr<mainwnd::FrameSession> session_;
    bool online_ = false;
    int pings_ = 0;
    int watched_refreshes_ = 0;
};

TEST_F(FrameSessionTest, StagesReachTheStatusBarUntilTheWorkerFinishes) {
    MakeSession({StageAction(1), StageAction(2), StageAction(3), Finished()});
    EXPECT_FALSE(::IsSigningIn());
    ASSERT_TRUE(session_->Login(true));
    EXPECT_EQ(0, host_.sign_in_dialogs) << "AutoLogin with a saved password signs in silently";
    EXPECT_TRUE(::IsSigningIn());
    EXPECT_TRUE(session_->Login(true)) << "a second request while one runs";

    const std::string signing_in = std::string(LoadTarvoString(6380)) + "+";
    worker_->Step();
    ASSERT_TRUE(WaitFor(signing_in));
    worker_->Step();
    // Stage 2 shows the same text as stage 1, so WaitFor would succeed before it arrived; the
    // number of states tells them apart.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host_.states.size() == 2; }, 5000));
    worker_->Step();
    ASSERT_TRUE(WaitFor(LoadTarvoString(6376)));
    worker_->Step();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !::IsSigningIn(); }, 5000));
    EXPECT_TRUE(worker_->released_);
    // Four actions give three states: the finish adds no text of its own.
    EXPECT_EQ((std::vector<std::string>{signing_in, signing_in, LoadTarvoString(6376)}), host_.states);
}

TEST_F(FrameSessionTest, CancelInStageOneCutsTheWorkerOff) {
    MakeSession({StageAction(1), StageAction(2), StageAction(3), Finished()});
    ASSERT_TRUE(session_->Login(true));
    worker_->Step();
    ASSERT_TRUE(WaitFor(std::string(LoadTarvoString(6380)) + "+"));
    session_->CancelLogin();
    // Checked without pumping: CancelLogin has updated the state by the time it returns.
    EXPECT_EQ(LoadTarvoString(6383), host_.last());
    EXPECT_FALSE(::IsSigningIn());
    EXPECT_TRUE(worker_->cancelled_);
    EXPECT_TRUE(worker_->released_);
    // The worker runs to its end on its own; nothing of it reaches the window any more.
    worker_->Step(3);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return worker_->done(); }, 5000));
    // Gives a late callback time to arrive, without which the unchanged state below would prove
    // nothing.
    gui_test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(LoadTarvoString(6383), host_.last());
    // The signing-in text and the one from the cancel; stages 2 and 3 added none.
    EXPECT_EQ(2u, host_.states.size());
}

TEST_F(FrameSessionTest, RejectedPasswordGivesOneErrorAndClearsThePassword) {
    MakeSession({StageAction(1), [](ILoginControllerProgressCallback* cb) { cb->OnLoginError(4002, true); },
                 StageAction(0), Finished()});
    ASSERT_TRUE(session_->Login(true));
    // All four permits at once, so the error, stage 0 and the finish follow each other without a
    // pause.
    worker_->Step(4);
    // done() speaks for the worker's thread and IsSigningIn() for the session, which may lag
    // behind it; both have to settle.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return worker_->done() && !::IsSigningIn(); }, 5000));
    gui_test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(std::vector<std::string>{LoadTarvoString(8339)}, host_.errors);
    // Starts non-empty so that an untouched variable cannot pass for a cleared password.
    std::string password = "x";
    user_.GetString("Password", &password);
    EXPECT_EQ("", password);
    // The saved password kept Login from opening a dialog, so this one came after the rejection.
    // The host answers it with 2, which starts no second sign-in.
    EXPECT_EQ(1, host_.sign_in_dialogs) << "the sign-in dialog asks for the password again";

    // While an error box is in front, a further login error is dropped.
    host_.front = FrontDialog::kError;
    session_->HandleLoginError(4002);
    EXPECT_EQ(1u, host_.errors.size());
}

// The worker waits for the answer to the update question, which the window gives.
TEST_F(FrameSessionTest, TheUpdateQuestionIsAnsweredOnTheWindowsThread) {
    // Written on the worker's thread and read on the test's; -1 means not answered yet, as
    // distinct from 0 for a refusal.
    std::atomic<int> answer{-1};
    MakeSession({[&](ILoginControllerProgressCallback* cb) { answer = cb->OnVersionCheck("https://u/2", 2) ? 1 : 0; },
                 Finished()});
    host_.take_update = true;
    ASSERT_TRUE(session_->Login(true));
    worker_->Step(2);
    // The wait has to pump events: the worker is blocked until the main thread has handled its
    // question, so a plain join here would never return.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return worker_->done(); }, 5000));
    EXPECT_EQ(1, answer.load());
    EXPECT_EQ(std::vector<std::string>{"https://u/2 required"}, host_.offers);
}

TEST_F(FrameSessionTest, OnlineTimersFollowTheOwnStatus) {
    MakeSession({});
    // 1 gives the 1000 ms interval checked below, short enough for a ping to fall within the
    // five-second wait.
    user_.SetInt("PingUpdateFrequency", 1);
    online_ = true;
    session_->OnStatusChange(false);
    EXPECT_FALSE(session_->IsPingTimerRunning()) << "online without coming online: no start";
    session_->OnStatusChange(true);
    EXPECT_TRUE(session_->IsPingTimerRunning());
    EXPECT_TRUE(session_->IsContactTimerRunning());
    EXPECT_EQ(1000, session_->PingIntervalMs());
    EXPECT_EQ(LoadTarvoString(6376), host_.last());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return pings_ > 0; }, 5000)) << "the ping polls the pending actions";
    // The session reads the status through is_online, so the flag changes before the notification.
    online_ = false;
    session_->OnStatusChange(false);
    EXPECT_FALSE(session_->IsPingTimerRunning());
    EXPECT_FALSE(session_->IsContactTimerRunning());
    EXPECT_EQ(LoadTarvoString(6383), host_.last());
}

// A folder of pictures copied into a watched folder is a burst of scans: the album is shown
// again and the contacts told once, after the last of them.
TEST_F(FrameSessionTest, ABurstOfWatchedFolderChangesIsFollowedUpOnce) {
    MakeSession({});
    // Five changes 100 ms apart, about half a second in all, with the follow-up still pending
    // after the last.
    for (int i = 0; i < 5; ++i) {
        session_->NoteWatchedChange();
        gui_test::PumpUntil([] { return false; }, 100);
    }
    EXPECT_EQ(0, watched_refreshes_) << "not while the burst goes on";
    EXPECT_TRUE(session_->IsWatchedTimerRunning());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return watched_refreshes_ > 0; }, 5000));
    // Keeps pumping after the first refresh so that a second one would be counted.
    gui_test::PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(1, watched_refreshes_);
}

}  // namespace
