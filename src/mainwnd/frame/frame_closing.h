// The main window's closing: the close box and File Exit hide the window in the tray (the
// "still running" balloon the first three times), or end the program where there is no tray;
// the tray's Exit asks first when albums are shared online; a close request from outside and a
// switch of user skip both. A close that ends
// the window signs out first when online, saves the window's position and removes the tray
// icon. The decisions are model::DecideClose; this is their host over the window, the tray, the
// settings and the dialogs.
//
// Without a tray, hiding would leave the window unreachable: a start in the tray ("/startup")
// shows the window minimised.
//
// Threading: user-interface thread only. Ownership: the frame owns it; the tray host and the
// frame outlive it.
#pragma once

#include <functional>
#include <string>

#include "mainwnd/model/frame/closing_decision.h"

class CLiveOption;
class wxTopLevelWindow;

namespace mainwnd {

class TrayHost;

class FrameClosing : public model::IClosingHost {
  public:
    // Each hook may be left empty for its default.
    struct Hooks {
        std::function<bool()> has_shared_albums;  // default: the albums collection
        // default: the yes/no warning dialog with its "do not ask again" box
        std::function<bool(const std::string& text, const std::string& option)> ask_yes_no;
        std::function<bool()> is_online;        // default: the OnlineStatus setting
        std::function<void()> run_sign_out;     // default: nothing (no sign-out dialog yet)
        std::function<bool()> inside_cross_thread_call;  // default: never
        // Before the window goes (the connectivity subscriptions end); default: nothing.
        std::function<void()> before_destroy;
        // The last step put off; default: a call queued on the window.
        std::function<void()> post_deferred;
        // The window's own end (it saves its position and destroys itself); default: the
        // position is saved here and the window destroyed.
        std::function<void()> finish;
    };
    FrameClosing(wxTopLevelWindow* frame, TrayHost* tray, Hooks hooks, CLiveOption* user = nullptr);

    // The close box, File Exit, and any close the toolkit asks for: true when the window is
    // gone or going (the caller must not veto then).
    bool OnCloseRequested();
    // The tray's Exit.
    bool Exit();
    // A close request from outside, and the switch of user: no tray, no question.
    bool ForceClose();
    // The last step when it was put off (it ran inside another thread's call).
    void RunDeferredClose();

    // Brings the window back: restored when minimised, shown when hidden, raised.
    void RestoreWindow();
    // Stores the window's position in WindowPosition (44 bytes).
    void SaveWindowPosition();
    // Puts the window away while the program runs on: hidden in the tray, or minimised without
    // one (a window not shown yet is then shown minimised: a start in the tray).
    void PutAway();
    // Minimises the window (a window not shown yet then maps minimised).
    void MinimiseWindow();

    model::ClosingFlags& flags() { return flags_; }
    model::CloseOutcome last_outcome() const { return last_; }

    // model::IClosingHost
    int ReadInt(const std::string& name, int fallback) override;
    void WriteInt(const std::string& name, int value) override;
    bool HasTray() override;
    void ShowBalloon(int kind, const std::string& title, const std::string& text) override;
    void HideWindow() override;
    bool HasSharedAlbums() override;
    bool AskYesNoWarning(const std::string& text, const std::string& option) override;
    bool IsOnline() override;
    void RunSignOut() override;
    bool InsideCrossThreadCall() override;
    void PostDeferredClose() override;
    void FinishClose() override;

  private:
    bool Close();

    wxTopLevelWindow* frame_;
    TrayHost* tray_;
    Hooks hooks_;
    CLiveOption* user_;
    model::ClosingFlags flags_;
    model::CloseOutcome last_ = model::CloseOutcome::kHidden;
    bool finished_ = false;
};

}  // namespace mainwnd
