#include "dialogs/account/auto_update_dlg.h"

#include <wx/utils.h>

#include <climits>
#include <cstdio>

#include "controls/dialog/mac_progress.h"
#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "dialogs/model/account/auto_update.h"
#include "net/net_interfaces.h"
#include "net/net_result.h"

namespace {

constexpr unsigned kAutoUpdateDone = 1025;      // WM_USER+1: the package is in and verified
constexpr unsigned kFailed = 1026;    // WM_USER+2: wParam the result code
constexpr unsigned kProgress = 1027;  // wParam bytes done, lParam bytes in all
constexpr int kUpdateBannerStringId = 8041;
constexpr int kUpdateBitmapId = 14178;
constexpr int kNotVerifiedStringId = 8313;
constexpr int kOfferStringId = 8038;
constexpr int kRequiredOfferStringId = 8039;

// Progress as the worker reports it, posted to the dialog's window.
class PostedProgress : public IDownloadProgressCallback {
  public:
    PostedProgress(std::shared_ptr<controls::WxWindowTarget> target, std::shared_ptr<std::atomic<bool>> cancelled)
        : target_(std::move(target)), cancelled_(std::move(cancelled)) {}
    void OnProgress(std::int64_t done, std::int64_t total) override {
        if (total <= 0) return;
        // The transfer reports far more often than the bar can show a change: one message per
        // thousandth is enough, and the window's queue stays short.
        const std::int64_t step = done * 1000 / total;
        if (step == last_step_ && done != total) return;
        last_step_ = step;
        target_->Post(kProgress, static_cast<std::intptr_t>(done), static_cast<std::intptr_t>(total));
    }
    bool IsCancelled() override { return cancelled_->load(); }

  private:
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::int64_t last_step_ = -1;
};

}  // namespace

CAutoUpdateDlg::CAutoUpdateDlg(wxWindow* parent, const std::string& url, const std::string& public_key)
    : CTarvoDlg(IDD_AUTO_UPDATE, parent, kUpdateBannerStringId, kUpdateBitmapId),
      url_(url),
      key_(public_key.empty() ? dialogs::GetUpdateSigningKey() : public_key),
      cancelled_(std::make_shared<std::atomic<bool>>(false)),
      worker_file_(std::make_shared<std::string>()) {
    SetTemplate(220, 46, "Update");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, IDCANCEL);
    // Escape and the close box ask the worker to stop as Cancel does; the worker ends the dialog.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE) return Cancel();
        e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (!e.CanVeto()) return e.Skip();
        e.Veto();
        Cancel();
    });
    Bind(controls::EVT_WINDOW_MESSAGE, &CAutoUpdateDlg::OnMessage, this);
}

CAutoUpdateDlg::~CAutoUpdateDlg() {
    cancelled_->store(true);
    // The worker never waits for this thread, so it ends on its own (the network time-outs
    // bound the signature download).
    if (worker_.joinable()) worker_.join();
}

void CAutoUpdateDlg::BuildTemplate() {
    const wxRect r = DluRect(7, 9, 206, 10);
    bar_ = new CMacProgressCtrl(this, IDC_AUTO_UPDATE_PROGRESS, r.GetPosition(), r.GetSize());
    const wxRect b = DluRect(163, 26, 50, 14);
    (new CDlgButton(this, IDCANCEL, "&Cancel", b.GetPosition(), b.GetSize()))->SetDefault();
}

bool CAutoUpdateDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    target_ = controls::WxWindowTarget::Create(this);
    worker_ = std::thread([url = url_, key = key_, target = target_, cancelled = cancelled_,
                           out = worker_file_] {
        core::SetCurrentThreadName("update download");
        PostedProgress progress(target, cancelled);
        std::string file;
        const int code = dialogs::DownloadVerifiedUpdate(url, key, &progress, &file);
        if (code == TNC_OK) {
            *out = file;  // read by the dialog only after the message below arrives
            target->Post(kAutoUpdateDone, 0, 0);
        } else {
            target->Post(kFailed, code, 0);
        }
    });
    return result;
}

void CAutoUpdateDlg::OnMessage(controls::WindowMessageEvent& m) {
    switch (m.GetMessage()) {
        case kProgress: {
            std::int64_t done = m.GetWParam(), total = m.GetLParam();
            // The bar counts in int: very large packages are shown in kilobytes.
            while (total > INT_MAX) {
                done /= 1024;
                total /= 1024;
            }
            bar_->SetRange(0, static_cast<int>(total));
            bar_->SetValue(static_cast<int>(done));
            return;
        }
        case kAutoUpdateDone:
            if (worker_.joinable()) worker_.join();
            file_ = *worker_file_;
            EndModal(IDOK);
            return;
        case kFailed:
            if (worker_.joinable()) worker_.join();
            OnResult(static_cast<int>(m.GetWParam()));
            return;
        default:
            m.Skip();
    }
}

void CAutoUpdateDlg::OnResult(int code) {
    if (code == TNC_SecurityError) {
        ShowErrorBox(kNotVerifiedStringId);
    } else if (code != TNC_Aborted) {
        LogPrintf("The update could not be fetched (result %d).\n", code);
        CUpdateErrDlg err(this);
        err.DoModal();
    }
    EndModal(IDCANCEL);
}

int OfferAutoUpdate(wxWindow* parent, const std::string& url, bool ask_first, bool required,
                    const AutoUpdateHooks& hooks) {
    dialogs::RemoveUpdateLeftovers();
    if (ask_first) {
        CYesNoDlg question(required ? kRequiredOfferStringId : kOfferStringId, parent);
        if (question.DoModal() != IDYES) return 0;
    }
    CAutoUpdateDlg dlg(parent, url, hooks.public_key);
    if (dlg.DoModal() != IDOK) return 0;
    const std::string& package = dlg.GetFileName();
    const bool launched = hooks.launch ? hooks.launch(package)
                                       : wxLaunchDefaultApplication(wxString::FromUTF8(package));
    if (launched) return 1;
    LogPrintf("The update package could not be handed to the desktop's installer.\n");
    std::remove(package.c_str());
    CUpdateErrDlg err(parent);
    err.DoModal();
    return 0;
}
