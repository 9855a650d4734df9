// The main window's sign-in and online state: it starts the sign-in worker and shows its
// progress, keeps the two online timers (the server ping every PingUpdateFrequency seconds, the
// contacts' status every five minutes), reacts to the events that ask for signing in or out
// again, and registers the watched folders once the window is up.
//
// The sign-in worker reports on its own thread. Each start gets a relay of its own as the
// worker's callback: the relay only posts to the user-interface thread, where a report reaches
// the session only while that relay is still the current one. Dropping the worker (cancel, a
// new sign-in, a switch of user, the window's end) detaches the relay, never waits for the
// worker's thread, and whatever that thread still reports is dropped. Only the version
// question waits for the user-interface thread (the worker needs the answer).
//
// Threading: every member on the user-interface thread. The signing-in probe of the services
// (services::IsSigningIn) reads an atomic flag and may be asked from any thread.
// Ownership: the frame owns the session; the host and the frame window outlive it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwnd/model/frame/login_decision.h"

class CBaseCollection;
class CLiveOption;
class ILoginControllerProgressCallback;
class ILoginServices;
class wxTimer;
namespace services {
class CServerResponseHandler;
}

namespace mainwnd {

class SleepWatch;

// One sign-in run as the session drives it: the network core's login controller, or a
// scripted one in tests.
class ISignInWorker {
  public:
    virtual ~ISignInWorker() = default;
    // Starts the run with `callback` (which stays valid until its OnLoginFinished); false when
    // it could not start.
    virtual bool Start(bool interactive, ILoginControllerProgressCallback* callback) = 0;
    // Asks the run to stop; never waits for it.
    virtual void Cancel() = 0;
    // Gives up the session's hold; the run may go on and ends on its own.
    virtual void Release() = 0;
};
using SignInWorkerFactory = std::function<ISignInWorker*()>;

// The network core's login controller over the settings stores and the sign-in services
// handed in by the application (none is owned).
SignInWorkerFactory LoginControllerFactory(CLiveOption* user, CLiveOption* global, ILoginServices* services);

// What the session needs of the frame and the dialogs.
class IFrameSessionHost {
  public:
    virtual ~IFrameSessionHost() = default;
    // Whether a window of the program is in front at all, and which dialog kind it is.
    virtual bool HasForeground() = 0;
    virtual model::FrontDialog DialogInFront() = 0;
    // Status bar: the sign-in text, and the sign-in animation instead of the status icon.
    virtual void ShowSignInState(const std::string& text, bool animate) = 0;
    virtual void ShowOnlineIcon(bool online) = 0;
    // The modal sign-in dialog: model::kSignInOk, model::kSignInOtherAccount or another value.
    virtual int RunSignInDialog() = 0;
    // The update offer; true when the update was started.
    virtual bool OfferAutoUpdate(const std::string& url, bool required) = 0;
    // The modal sign-out.
    virtual void RunSignOut() = 0;
    virtual void ShowErrorBox(const std::string& text) = 0;
    // The frame closes for a switch of user (its closing flags) and the application is asked
    // to switch.
    virtual void RequestUserSwitch() = 0;
};

struct FrameSessionConfig {
    SignInWorkerFactory make_worker;
    // The user's settings (AutoLogin, Password, PingUpdateFrequency); null: g_userOptions.
    CLiveOption* user = nullptr;
    // The running server-response worker, or null (timer 1 polls its pending actions).
    std::function<services::CServerResponseHandler*()> server_responses;
    // Timer 3; empty: every online contact is asked for its status.
    std::function<void()> refresh_contacts;
    // Whether the user is online; empty: the OnlineStatus setting.
    std::function<bool()> is_online;
    // Whether the system is in an offline mode that holds the automatic sign-in back.
    std::function<bool()> system_offline;
    // The collection gone files leave (may be null).
    CBaseCollection* watched_view = nullptr;
    // After a burst of changes in the watched folders (the last of them a moment ago): the
    // shown album is shown again and the contacts are told (empty: nothing).
    std::function<void()> watched_changed;
    // Sign out before the system sleeps (through the login manager, when there is one).
    bool watch_sleep = true;
};

class FrameSession {
  public:
    FrameSession(IFrameSessionHost* host, FrameSessionConfig config);
    ~FrameSession();
    FrameSession(const FrameSession&) = delete;
    FrameSession& operator=(const FrameSession&) = delete;

    // Signs in: silently with the saved password when AutoLogin allows and `use_saved_password`,
    // else after the sign-in dialog. True when a run started or one is already on its way.
    bool Login(bool use_saved_password);
    void DropLoginController();
    // "Cancel Sign in": drops the run and shows the offline state.
    void CancelLogin();
    bool IsSigningIn() const { return signing_in_.load(); }
    // Switch of user: the run goes, the frame closes for the switch.
    void SwitchUser();

    // Once the window is up: the offline state, the automatic sign-in, the folder watches.
    void AutoLogin();
    // The service rejected the user name or password.
    void OnRejectedPassword();
    // The own status was stored (NS_STATUS_CHANGE).
    void OnStatusChange(bool came_online);
    // The service failed (CO_SERVER_MESSAGE_FAIL).
    void OnServerMessageFail(int code, const std::string& text);
    // UI_GO_ONLINE and UI_GO_OFFLINE.
    void OnGoOnline(bool use_saved_password) { Login(use_saved_password); }
    void SignOut();

    // Watches the watched folders (one error box names those that cannot be watched) and
    // queues a full scan of them. Watching again replaces the earlier watches. Every scan that
    // changed something (re)starts a short wait; when it ends, watched_changed runs once.
    void RegisterWatchedFolders();
    // A scan of a watched folder changed something: the wait starts again.
    void NoteWatchedChange();
    bool IsWatchedTimerRunning() const;

    bool IsPingTimerRunning() const;
    bool IsContactTimerRunning() const;
    int PingIntervalMs() const;

    // Reports of the current run, on the user-interface thread (the relay calls them).
    void ShowStage(int stage);
    void HandleLoginError(int code);
    void HandleServerErrorText(const std::string& text);
    bool HandleVersionCheck(const std::string& url, int level);
    void HandleFinished(const void* relay);

  private:
    class Relay;
    bool StartWorker();
    bool IsOnline();
    int ReadInt(const char* name, int fallback);

    IFrameSessionHost* host_;
    FrameSessionConfig config_;
    ISignInWorker* worker_ = nullptr;
    std::shared_ptr<Relay> relay_;
    std::atomic<bool> signing_in_{false};
    std::unique_ptr<wxTimer> ping_timer_;
    std::unique_ptr<wxTimer> contact_timer_;
    std::unique_ptr<wxTimer> watched_timer_;
    std::unique_ptr<SleepWatch> sleep_;
    // Lives as long as the session: a change noted on another thread reaches it only while
    // it exists.
    std::shared_ptr<FrameSession*> self_ = std::make_shared<FrameSession*>(this);
};

}  // namespace mainwnd
