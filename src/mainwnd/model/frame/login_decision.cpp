/*
 * Makes the sign-in choices from plain values: nothing here keeps state or acts, and the caller
 * carries out each result.
 */
#include "mainwnd/model/frame/login_decision.h"

namespace mainwnd::model {

LoginAction DecideLogin(const LoginRequest& request) {
    // With nothing in front, only the settings decide (an attached worker is replaced).
    if (request.has_foreground) {
        const FrontDialog f = request.front;
        if (f == FrontDialog::kSignIn || f == FrontDialog::kSignInProgress || f == FrontDialog::kSignOut) {
            return LoginAction::kNothing;
        }
        if (request.controller_attached) return LoginAction::kNothing;
    }
    // A silent start needs all three: automatic login, use of the saved password, and a password
    // that is not empty. Otherwise the user is asked.
    if (request.auto_login && request.use_saved_password && !request.password_empty) return LoginAction::kStart;
    return LoginAction::kAskThenStart;
}

AfterSignInDialog DecideAfterSignInDialog(int result) {
    if (result == kSignInOk) return AfterSignInDialog::kStart;
    if (result == kSignInOtherAccount) return AfterSignInDialog::kSwitchUser;
    return AfterSignInDialog::kStop;
}

StageView ViewOfStage(int stage) {
    switch (stage) {
        case 0: return {6383, false};
        case 1:
        case 2: return {6380, true};
        case 3: return {6376, false};
        // An unknown stage yields text id 0 and false rather than an error.
        default: return {0, false};
    }
}

TimerChange TimersOnStatusChange(bool online, bool came_online) {
    if (!online) return TimerChange::kStop;
    return came_online ? TimerChange::kStart : TimerChange::kKeep;
}

int PingPeriodMs(int ping_update_frequency) {
    // Zero and negative values become 600, giving 600000 ms. The upper limit gives 86400000 ms,
    // which fits a 32-bit int; without it the multiplication would overflow from 2147484 upwards.
    if (ping_update_frequency < 1) ping_update_frequency = 600;
    // A day at most: the period is an int of milliseconds.
    if (ping_update_frequency > 86400) ping_update_frequency = 86400;
    return ping_update_frequency * 1000;
}

}  // namespace mainwnd::model
