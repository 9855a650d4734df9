// The main window's sign-in decisions, without the window: whether a sign-in request starts
// the worker, asks first or does nothing; what each stage shows in the status bar; when the
// online timers start and stop.
//
// Threading: pure functions; any thread.
#pragma once

namespace mainwnd::model {

// The kind of dialog in front, as far as signing in cares.
enum class FrontDialog {
    kNone,
    kOther,
    kError,
    kSignIn,          // the sign-in dialog
    kSignInProgress,  // the sign-in progress dialog
    kSignOut,         // the sign-out dialog
};

struct LoginRequest {
    // Whether the program has a window in front at all; with none (hidden in the tray, another
    // program active) an attached worker does not hold a new request up: it is replaced.
    bool has_foreground = true;
    FrontDialog front = FrontDialog::kNone;
    bool controller_attached = false;
    bool auto_login = true;          // the AutoLogin setting
    bool use_saved_password = true;  // the caller's wish to sign in silently
    bool password_empty = false;     // the remembered password
};

enum class LoginAction {
    kNothing,          // a sign-in or sign-out is already on its way: answer true, do nothing
    kAskThenStart,     // the sign-in dialog first; OK starts the worker
    kStart,            // start the worker with the saved password
    // (Before either start, a worker still attached is dropped.)
};

LoginAction DecideLogin(const LoginRequest& request);

// The sign-in dialog's answers.
inline constexpr int kSignInOk = 1;
inline constexpr int kSignInOtherAccount = 200;

// After the sign-in dialog: start the worker, switch the user, or stop.
enum class AfterSignInDialog { kStart, kSwitchUser, kStop };
AfterSignInDialog DecideAfterSignInDialog(int result);

// What the status bar shows for a sign-in stage.
struct StageView {
    int text_id = 0;         // string id, 0 for an empty text
    bool animate = false;    // the sign-in animation instead of the status icon
};
StageView ViewOfStage(int stage);

// The online timers on an own-status change.
enum class TimerChange { kKeep, kStart, kStop };
TimerChange TimersOnStatusChange(bool online, bool came_online);

// The server-ping period in milliseconds for the PingUpdateFrequency setting (seconds; a
// value below one second counts as the default 600).
int PingPeriodMs(int ping_update_frequency);

// The server error that asks for a silent sign-in again.
inline constexpr int kServerErrorSignInAgain = 1000;
// The service's answer to a rejected user name or password.
inline constexpr int kLoginRejected = 4002;

}  // namespace mainwnd::model
