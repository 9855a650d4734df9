// The main frame's sign-in, tray and closing, bound to the frame: the frame owns one binding,
// which owns the sign-in state (FrameSession), the tray icon (TrayHost), the closing
// (FrameClosing) and the watch on the end of the desktop session (EndSessionWatch: a log-off
// while albums are shared online asks the closing's question and is refused on No), answers
// the session's questions through the frame's status bar, the open dialog registry and the
// dialog launcher, and takes over the frame's auto-login message, the sign-in events
// (UI_GO_ONLINE, UI_GO_OFFLINE, NS_STATUS_CHANGE, CO_SERVER_MESSAGE_FAIL) and the Sign In and
// Sign Out commands.
//
// While no launcher answers the sign-out (no dialogs registered), it is done here: ClientLogoff
// sent and answered, the routing connection dropped, the own status offline.
//
// Threading: user-interface thread only. Ownership: the frame owns the binding.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mainwnd/frame/frame_session.h"
#include "mainwnd/frame/modal_unwind.h"

class CLiveOption;
class CTarvoFrame;
class ILoginServices;

namespace mainwnd {

class EndSessionWatch;
class FrameClosing;
class TrayHost;

struct FrameSessionSources {
    // What the sign-in worker is given (handed in by the application; null: no sign-in).
    ILoginServices* login_services = nullptr;
    CLiveOption* global_options = nullptr;
    // The running server-response worker (the ping polls its pending actions).
    std::function<services::CServerResponseHandler*()> server_responses;
    // The frame's own last step of a close (saves its position, destroys it).
    std::function<void()> finish_close;
    // The application's switch of user (posted).
    std::function<void()> switch_user;
    // Whether the system is offline (the start's automatic sign-in then waits); null: the
    // machine's route table (offline without a default route).
    std::function<bool()> system_offline;
    // The sign-out before sleep, and the question before the desktop session ends.
    bool watch_sleep = true;
    bool watch_session_end = true;
};

class FrameSessionBinding : public IFrameSessionHost {
  public:
    FrameSessionBinding(CTarvoFrame* frame, FrameSessionSources sources);
    ~FrameSessionBinding() override;

    FrameSession& session() { return *session_; }
    TrayHost& tray() { return *tray_; }
    FrameClosing& closing() { return *closing_; }
    // Null when the end of the session is not watched.
    EndSessionWatch* end_watch() { return end_watch_.get(); }

    // The sign-out: the launcher's dialog, else the stand-in above.
    void SignOut();

    // IFrameSessionHost
    bool HasForeground() override;
    model::FrontDialog DialogInFront() override;
    void ShowSignInState(const std::string& text, bool animate) override;
    void ShowOnlineIcon(bool online) override;
    int RunSignInDialog() override;
    bool OfferAutoUpdate(const std::string& url, bool required) override;
    void RunSignOut() override { SignOut(); }
    void ShowErrorBox(const std::string& text) override;
    void RequestUserSwitch() override;

  private:
    void BindFrame();
    // The last step of a close, once no modal loop and no waiting thread's call is on the
    // stack any more.
    void FinishWhenUnwound();

    CTarvoFrame* frame_;
    FrameSessionSources sources_;
    std::unique_ptr<TrayHost> tray_;
    std::unique_ptr<FrameClosing> closing_;
    std::unique_ptr<FrameSession> session_;
    std::unique_ptr<EndSessionWatch> end_watch_;
    UnwoundRunner unwound_;
};

}  // namespace mainwnd
