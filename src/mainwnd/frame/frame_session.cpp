/*
 * Runs the main frame's sign-in and the periodic work that goes with being online or offline.
 * Login decides whether to ask for a password, then StartWorker begins a run whose callbacks pass
 * through a Relay to the user-interface thread and end in the Handle methods. DropLoginController
 * is where a run is let go: it detaches the relay, so reports still queued from that run fall
 * away. The same object keeps the ping, contact and watched-folder timers, and sends what it has
 * to show to the host or out as named events.
 */
#include "mainwnd/frame/frame_session.h"

#include "mainwnd/frame/frame_session_sleep.h"

#include <wx/timer.h>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "net/login_controller.h"
#include "pictures/watched_folders.h"
#include "platform/ui_dispatch.h"
#include "services/net_core_control.h"
#include "services/online_status.h"
#include "services/server/server_config.h"
#include "services/server/server_responses.h"

namespace mainwnd {

namespace {

// A timer that runs a function: the session's timers need no window of their own.
class FunctionTimer : public wxTimer {
  public:
    explicit FunctionTimer(std::function<void()> fn) : fn_(std::move(fn)) {}
    void Notify() override { fn_(); }

  private:
    std::function<void()> fn_;
};

// Owns itself as well as its hold on the controller: Release lets the controller go and then
// deletes this object, so the pointer must not be used after it.
class LoginControllerWorker : public ISignInWorker {
  public:
    explicit LoginControllerWorker(LoginController* controller) : controller_(controller) {}
    bool Start(bool interactive, ILoginControllerProgressCallback* callback) override {
        controller_->SetCallback(callback);
        return controller_->Start(interactive);
    }
    void Cancel() override { controller_->Cancel(); }
    void Release() override {
        controller_->Release();
        delete this;
    }

  private:
    LoginController* controller_;
};

}  // namespace

// Each call of the returned function makes a fresh controller and worker. The three pointers are
// captured as they are, so what they point to must stay valid as long as the factory is used.
SignInWorkerFactory LoginControllerFactory(CLiveOption* user, CLiveOption* global, ILoginServices* services) {
    return [user, global, services]() -> ISignInWorker* {
        return new LoginControllerWorker(new LoginController(user, global, services));
    };
}

// The callback of one run. It lives until the run's OnLoginFinished (it holds itself until
// then) and reaches the session only on the user-interface thread, and only until detached.
class FrameSession::Relay final : public ILoginControllerProgressCallback,
                                  public std::enable_shared_from_this<FrameSession::Relay> {
  public:
    explicit Relay(FrameSession* session) : session_(session) {}
    // User-interface thread.
    void Detach() { session_ = nullptr; }
    // The relay holds a reference to itself because the worker gets only a raw pointer in Start,
    // while the session may drop its own reference in the middle of a run.
    void HoldSelf() { self_ = shared_from_this(); }
    void DropSelf() { self_.reset(); }

    void OnLoginStatus(int stage) override {
        Post([stage](FrameSession& s) { s.ShowStage(stage); });
    }
    // The lambda writes to a local by reference and the answer is needed here, so this relies on
    // RunOnUiThread finishing the work before it returns. With the session detached the answer
    // stays false.
    bool OnVersionCheck(const std::string& url, int level) override {
        bool started = false;
        auto keep = shared_from_this();
        platform::RunOnUiThread([&] {
            if (session_) started = session_->HandleVersionCheck(url, level);
        });
        return started;
    }
    void OnLoginError(int code, bool) override {
        Post([code](FrameSession& s) { s.HandleLoginError(code); });
    }
    void OnLoginServerError(const std::string& text, bool interactive) override {
        if (!interactive) return;
        Post([text](FrameSession& s) { s.HandleServerErrorText(text); });
    }
    void OnLoginFinished() override {
        // The run touches this object no more; the posted report keeps it until it ran.
        auto keep = std::move(self_);
        const void* me = this;
        Post([me](FrameSession& s) { s.HandleFinished(me); });
    }

  private:
    // The session pointer is tested when the posted function runs, not when it is posted, so a
    // Detach in between cancels it. The captured self also keeps the relay alive while fn makes
    // the session drop its own reference.
    void Post(std::function<void(FrameSession&)> fn) {
        platform::PostToUiThread([self = shared_from_this(), fn = std::move(fn)] {
            if (self->session_) fn(*self->session_);
        });
    }

    FrameSession* session_;            // read and written on the user-interface thread only
    std::shared_ptr<Relay> self_;      // set before the run starts, taken by the run's end
};

FrameSession::FrameSession(IFrameSessionHost* host, FrameSessionConfig config)
    : host_(host), config_(std::move(config)) {
    if (!config_.user) config_.user = &g_userOptions;
    ping_timer_ = std::make_unique<FunctionTimer>([this] {
        if (!config_.server_responses) return;
        if (services::CServerResponseHandler* responses = config_.server_responses()) responses->PollServerActions();
    });
    contact_timer_ = std::make_unique<FunctionTimer>([this] {
        if (config_.refresh_contacts) {
            config_.refresh_contacts();
        } else {
            services::BroadcastGetOnlineStatus();
        }
    });
    watched_timer_ = std::make_unique<FunctionTimer>([this] {
        if (config_.watched_changed) config_.watched_changed();
    });
    ::SetSigningInProbe([this] { return signing_in_.load(); });
    if (config_.watch_sleep) {
        sleep_ = std::make_unique<SleepWatch>([this] {
            if (IsOnline()) host_->RunSignOut();
        });
    }
}

FrameSession::~FrameSession() {
    ::SetSigningInProbe(nullptr);
    // The sleep watch and the timers call back through this object, so they end before the members
    // go. Dropping the run detaches its relay, which can outlive the session in queued reports.
    sleep_.reset();
    DropLoginController();
    ping_timer_->Stop();
    contact_timer_->Stop();
    watched_timer_->Stop();
}

int FrameSession::ReadInt(const char* name, int fallback) {
    uint32_t value = 0;
    return config_.user->GetInt(name, &value) ? static_cast<int>(value) : fallback;
}

bool FrameSession::IsOnline() {
    return config_.is_online ? config_.is_online() : ::IsOnline();
}

// True covers "nothing to do" as well as a started run, so it does not prove that a sign-in began.
// False means the dialog ended in a stop or a user switch, or the worker did not start.
bool FrameSession::Login(bool use_saved_password) {
    model::LoginRequest request;
    request.has_foreground = host_->HasForeground();
    request.front = host_->DialogInFront();
    request.controller_attached = worker_ != nullptr;
    request.auto_login = ReadInt("AutoLogin", 1) != 0;
    request.use_saved_password = use_saved_password;
    std::string password;
    // Only whether a password is stored matters for the decision; the local copy is overwritten
    // with zeros once that is known.
    config_.user->GetString("Password", &password);
    request.password_empty = password.empty();
    password.assign(password.size(), '\0');

    switch (model::DecideLogin(request)) {
        case model::LoginAction::kNothing:
            return true;
        case model::LoginAction::kAskThenStart:
            switch (model::DecideAfterSignInDialog(host_->RunSignInDialog())) {
                case model::AfterSignInDialog::kSwitchUser:
                    SwitchUser();
                    return false;
                case model::AfterSignInDialog::kStop:
                    return false;
                case model::AfterSignInDialog::kStart:
                    break;
            }
            break;
        case model::LoginAction::kStart:
            break;
    }
    // StartWorker overwrites worker_ and relay_ without looking, so a run still held must be let
    // go first.
    DropLoginController();
    return StartWorker();
}

bool FrameSession::StartWorker() {
    if (!config_.make_worker) return false;
    ISignInWorker* worker = config_.make_worker();
    if (!worker) return false;
    auto relay = std::make_shared<Relay>(this);
    relay->HoldSelf();
    // The members are set before Start so that reports from the new run find it in place, and so
    // that DropLoginController can clean up when Start fails.
    worker_ = worker;
    relay_ = relay;
    signing_in_ = true;
    if (!worker->Start(true, relay.get())) {
        // No run: nothing will ever report to the relay.
        relay->DropSelf();
        DropLoginController();
        LogPrintf("The sign-in could not be started.\n");
        return false;
    }
    return true;
}

// Does nothing without a run, so callers need not check. The members are cleared before Cancel and
// Release, so a nested call finds worker_ null and returns instead of releasing twice.
void FrameSession::DropLoginController() {
    if (!worker_) return;
    relay_->Detach();
    relay_.reset();
    ISignInWorker* worker = worker_;
    worker_ = nullptr;
    signing_in_ = false;
    worker->Cancel();
    worker->Release();
}

// The detached relay can no longer report a final stage, so the display is set back to stage 0
// here.
void FrameSession::CancelLogin() {
    if (!worker_) return;
    DropLoginController();
    ShowStage(0);
}

void FrameSession::SwitchUser() {
    if (worker_) {
        DropLoginController();
        ShowStage(0);
    }
    host_->RequestUserSwitch();
}

void FrameSession::ShowStage(int stage) {
    const model::StageView view = model::ViewOfStage(stage);
    host_->ShowSignInState(view.text_id ? LoadTarvoString(view.text_id) : "", view.animate);
}

// With an error box already in front the report is dropped whole, a rejected password included.
void FrameSession::HandleLoginError(int code) {
    if (host_->DialogInFront() == model::FrontDialog::kError) return;
    if (code == model::kLoginRejected) {
        OnRejectedPassword();
        return;
    }
    ArgList error;
    error.PushOwnedText(LoadTarvoString(8337));
    core::FireNamedEvent("UI_SHOW_ERROR", error);
}

// Sent with one text only: the frame's handler takes a second text as a title and queues such
// messages, while an untitled one is shown at once or written to the log.
void FrameSession::HandleServerErrorText(const std::string& text) {
    ArgList error;
    error.PushOwnedText(text);
    core::FireNamedEvent("UI_SHOW_ERROR", error);
}

bool FrameSession::HandleVersionCheck(const std::string& url, int level) {
    return host_->OfferAutoUpdate(url, level == 2);
}

// The address serves only to tell runs apart and is not dereferenced: the end of one run must not
// drop another that has taken its place.
void FrameSession::HandleFinished(const void* relay) {
    if (relay_.get() == relay) DropLoginController();
}

void FrameSession::OnRejectedPassword() {
    host_->ShowErrorBox(LoadTarvoString(8339));
    // Emptied before Login(false), which reads the stored password again and passes on that there
    // is none.
    config_.user->SetString("Password", "");
    // The rejected run has nothing more to do; its end must not hold up the dialog that asks
    // for the password again.
    DropLoginController();
    Login(false);
}

void FrameSession::AutoLogin() {
    ShowStage(0);
    bool auto_login = ReadInt("AutoLogin", 1) != 0;
    // The routes are read only when a sign-in would follow.
    if (auto_login && config_.system_offline && config_.system_offline()) auto_login = false;
    if (auto_login) Login(true);
    // Reached whether or not a sign-in was started, so folders are watched offline too.
    RegisterWatchedFolders();
}

namespace {
// A burst of changes (a folder of pictures copied in) is one refresh, once it has been quiet
// this long.
constexpr int kWatchedQuietMs = 1000;
}  // namespace

// Each change starts the wait afresh: changes at 0, 400 and 900 ms give one refresh at about 1900
// ms.
void FrameSession::NoteWatchedChange() { watched_timer_->StartOnce(kWatchedQuietMs); }

bool FrameSession::IsWatchedTimerRunning() const { return watched_timer_->IsRunning(); }

void FrameSession::RegisterWatchedFolders() {
    // Called on the watched-folder thread: only the user-interface thread touches the session,
    // and only while it lives.
    std::weak_ptr<FrameSession*> alive = self_;
    auto changed = [alive] {
        platform::PostToUiThread([alive] {
            if (auto self = alive.lock()) (*self)->NoteWatchedChange();
        });
    };
    std::vector<std::string> failed;
    // Two outcomes are told apart: a failure that names no folder goes only to the log, while
    // named folders are listed in one error box.
    if (!pictures::RegisterWatchedFolderNotifications(config_.watched_view, &failed, changed) && failed.empty()) {
        LogPrintf("No watched folder can be watched for changes.\n");
    }
    if (!failed.empty()) {
        std::string text = "These watched folders cannot be watched for changes:\n";
        for (const std::string& folder : failed) text += "\n" + folder;
        host_->ShowErrorBox(text);
    }
    // A rescan that counts something goes through the same quiet timer, so it merges with change
    // notices arriving around then.
    pictures::RescanWatchedFolders([changed](int count) {
        if (count > 0) changed();
    });
}

// The timers follow the model's decision, and kKeep leaves a running one undisturbed, so its
// current period is not begun again. The icon and status text are refreshed in every case.
void FrameSession::OnStatusChange(bool came_online) {
    const bool online = IsOnline();
    switch (model::TimersOnStatusChange(online, came_online)) {
        case model::TimerChange::kStart:
            ping_timer_->Start(model::PingPeriodMs(ReadInt("PingUpdateFrequency", 600)));
            // 300000 ms is five minutes.
            contact_timer_->Start(300000);
            break;
        case model::TimerChange::kStop:
            ping_timer_->Stop();
            contact_timer_->Stop();
            break;
        case model::TimerChange::kKeep:
            break;
    }
    if (sleep_) sleep_->SetOnline(online);
    host_->ShowOnlineIcon(online);
    host_->ShowSignInState(LoadTarvoString(online ? 6376 : 6383), false);
}

// The sign-in-again code leads straight to a login and its text is not shown. Other texts are
// dropped, without a log entry, when empty, when the program is not in the foreground or when an
// error box is up.
void FrameSession::OnServerMessageFail(int code, const std::string& text) {
    if (code == model::kServerErrorSignInAgain) {
        Login(true);
        return;
    }
    if (text.empty() || !host_->HasForeground() || host_->DialogInFront() == model::FrontDialog::kError) return;
    host_->ShowErrorBox(text);
}

void FrameSession::SignOut() {
    if (IsOnline()) host_->RunSignOut();
}

bool FrameSession::IsPingTimerRunning() const { return ping_timer_->IsRunning(); }
bool FrameSession::IsContactTimerRunning() const { return contact_timer_->IsRunning(); }
int FrameSession::PingIntervalMs() const { return ping_timer_->GetInterval(); }

}  // namespace mainwnd
