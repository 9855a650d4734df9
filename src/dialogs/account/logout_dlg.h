// CLogoutDlg: the "Signing Out" progress dialog. Opening it tells the online contacts and the
// service that the user is going offline, drops the router connection and marks the user
// offline (dialogs::SignOutProgress); its bar advances with each answer and it ends with IDOK
// after the last one. It has no close box and Escape does nothing: only the answers end it,
// or the overall time-out, which ends it as if answered and logs what never came, so that a
// lost answer cannot hang a sign-out or the program's closing. A close request of the program
// itself (a signal, a second start asking it to close: EndSignOutsNow) or a close that cannot
// be refused ends it at once the same way: the notices are out, and what is still awaited
// only says they arrived.
//
// While it is open the contacts collection holds its change notices, and the program's
// record of the dialog in front says a sign-out is running (NoteSignOutDialog).
//
// Threading: UI thread only; answers arrive on two result events posted to the window.
// Ownership: on the caller's stack; the network seam is shared.
#pragma once

#include <chrono>
#include <memory>

#include <wx/timer.h>

#include "controls/dialog/tarvo_dlg.h"
#include "core/live_event.h"
#include "dialogs/model/account/sign_out.h"

class CMacProgressCtrl;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

inline constexpr int IDD_SIGN_OUT = 5130;
inline constexpr int IDC_SIGN_OUT_PROGRESS = 4135;

class CLogoutDlg : public CTarvoDlg {
  public:
    explicit CLogoutDlg(wxWindow* parent,
                        std::shared_ptr<dialogs::ISignOutNetwork> network = dialogs::DefaultSignOutNetwork(),
                        std::chrono::milliseconds timeout = dialogs::kSignOutTimeout);
    ~CLogoutDlg() override;

    CLiveEvent& ServerEvent() { return server_event_; }
    CLiveEvent& ClientEvent() { return client_event_; }
    const dialogs::SignOutProgress& GetProgress() const { return progress_; }
    CMacProgressCtrl* GetBar() const { return bar_; }
    // Whether it ended by the time-out.
    bool TimedOut() const { return timed_out_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    friend void EndSignOutsNow();
    void OnMessage(controls::WindowMessageEvent& m);
    void Answered(bool done);
    // Ends the dialog before the answers came, logging what never did (`why`).
    void EndUnanswered(const char* why);
    void Finish();

    std::shared_ptr<dialogs::ISignOutNetwork> network_;
    std::chrono::milliseconds timeout_;
    CLiveEvent server_event_{nullptr, "CLogoutDlg::m_pEvServerResult"};
    CLiveEvent client_event_{nullptr, "CLogoutDlg::m_pEvClientResult"};
    std::shared_ptr<controls::WxWindowTarget> target_;
    dialogs::SignOutProgress progress_;
    CMacProgressCtrl* bar_ = nullptr;
    wxTimer timer_;
    bool finished_ = false;
    bool timed_out_ = false;
};

// Tells the program's record of the dialog in front that a sign-out dialog opened (true)
// or closed (false): the frame starts no sign-in meanwhile.
void NoteSignOutDialog(wxDialog* dialog, bool open);

// The program is asked to close: every sign-out dialog running ends now, as its time-out would
// end it. UI thread.
void EndSignOutsNow();
