// CProfileUpdateDlg: the progress dialog that sends the user's changed identity, profile and
// picture to the service after the options dialog's OK. Each chosen step is sent at once (the
// identity with the new password when the user asked for one, the profile, the picture on a
// worker that posts its end back); the bar counts the answers and the dialog ends with IDOK
// after the last one. Cancel ends it at once: the answers still on their way are dropped (they
// come on a program-wide event, tagged with the run they belong to).
//
// It never shows a message itself: the caller reads HasError (and whether the identity was
// accepted) and tells the user.
//
// Threading: UI thread; the picture step runs on a worker that only posts to this window (weakly
// held). Ownership: modal, on the caller's stack; the network seam is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/options/profile_update.h"

class CMacProgressCtrl;
namespace controls {
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls

inline constexpr int IDD_PROFILE_UPDATE = 14115;
inline constexpr int IDC_PROFILE_UPDATE_PROGRESS = 4135;

class CProfileUpdateDlg : public CTarvoDlg {
  public:
    CProfileUpdateDlg(wxWindow* parent, bool identity, bool profile, bool avatar, std::string new_password = {},
                      std::shared_ptr<dialogs::IProfileUpdateNetwork> network = dialogs::DefaultProfileUpdateNetwork());
    ~CProfileUpdateDlg() override;

    bool HasError() const { return progress_.HasError(); }
    const dialogs::ProfileUpdateProgress& GetProgress() const { return progress_; }
    CMacProgressCtrl* GetBar() const { return bar_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnMessage(controls::WindowMessageEvent& m);
    void Answered(bool good, bool identity_step);

    dialogs::ProfileUpdateProgress progress_;
    std::string new_password_;
    std::shared_ptr<dialogs::IProfileUpdateNetwork> network_;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::intptr_t run_ = 0;
    int subscription_ = 0;
    CMacProgressCtrl* bar_ = nullptr;
    bool finished_ = false;
};
