// Offering a program update. OfferAutoUpdate asks first when told to (8038, or 8039 when
// the update is required), runs CAutoUpdateDlg, which fetches and checks the package on a
// worker (dialogs::DownloadVerifiedUpdate), and hands the verified package to the desktop's
// installer. It answers 1 only when that hand-over worked; a launch that failed shows the
// update error dialog and answers 0. Packages earlier offers left behind are deleted first.
//
// CAutoUpdateDlg: a progress bar and Cancel. Cancel only asks the worker to stop; the
// dialog stays until the worker reports. Then: a package that did not verify (or whose
// server could not be trusted) shows 8313, a cancel shows nothing, any other failure the
// update error dialog; it ends with IDOK (GetFileName() names the package) or IDCANCEL.
//
// Threading: UI thread; the worker reaches the dialog only by messages posted to its window
// (dropped when the window is gone) and the dialog waits for it when it is destroyed.
// Ownership: on the caller's stack.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "controls/dialog/tarvo_dlg.h"

class CMacProgressCtrl;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

inline constexpr int IDD_AUTO_UPDATE = 5107;
inline constexpr int IDC_AUTO_UPDATE_PROGRESS = 4135;

class CAutoUpdateDlg : public CTarvoDlg {
  public:
    // `public_key` empty: the program's update-signing key.
    CAutoUpdateDlg(wxWindow* parent, const std::string& url, const std::string& public_key = std::string());
    ~CAutoUpdateDlg() override;

    const std::string& GetFileName() const { return file_; }
    CMacProgressCtrl* GetBar() const { return bar_; }
    // What Cancel does (also for tests).
    void Cancel() { cancelled_->store(true); }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnMessage(controls::WindowMessageEvent& m);
    void OnResult(int code);

    std::string url_;
    std::string key_;
    std::string file_;
    CMacProgressCtrl* bar_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::shared_ptr<std::string> worker_file_;  // written by the worker before it reports
    std::thread worker_;
};

struct AutoUpdateHooks {
    // Hands the verified package to the desktop's installer; true when that worked. The
    // default opens it with the desktop's default application for its type.
    std::function<bool(const std::string& path)> launch;
    // Empty: the program's update-signing key.
    std::string public_key;
};

// 1 when the verified package was handed to the installer, else 0.
int OfferAutoUpdate(wxWindow* parent, const std::string& url, bool ask_first, bool required,
                    const AutoUpdateHooks& hooks = AutoUpdateHooks());
