/*
 * Runs a series of copies on a worker thread while a modal dialog shows the progress. OnInitDialog
 * starts the worker, which posts a message before each file and a final one with the totals; the
 * handler on the UI thread moves the bar, joins the worker and ends the dialog. Cancelling only
 * sets an atomic flag that the worker checks between files, so the dialog stays up until the final
 * message arrives.
 */
#include "dialogs/pictures/copy_dlg.h"

#include <wx/stattext.h>

#include "controls/dialog/mac_progress.h"
#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/window_message.h"
#include "controls/wx_window_target.h"
#include "core/os_thread_name.h"

namespace {

constexpr unsigned kCopying = 1026;  // wParam: the file being copied (from 1), lParam: how many
constexpr unsigned kCopyDone = 1025;     // WM_USER+1: the worker ended; wParam: copied, lParam: 1 failed

}  // namespace

CCopyDlg::CCopyDlg(wxWindow* parent, int count, CopyOne copy_one, bool stop_at_failure)
    : CTarvoDlg(IDD_COPY, parent), count_(count), copy_one_(std::move(copy_one)), stop_at_failure_(stop_at_failure) {
    SetTemplate(220, 66, "Progress");
    RemoveCloseBox();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, IDCANCEL);
    // Escape asks the worker to stop as Cancel does; the worker's end closes the dialog.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // Returning without Skip keeps the toolkit from closing the dialog on Escape while the
        // worker still runs.
        if (e.GetKeyCode() == WXK_ESCAPE) return Cancel();
        e.Skip();
    });
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        if (m.GetMessage() == kCopying) return ShowProgress(static_cast<int>(m.GetWParam()));
        if (m.GetMessage() != kCopyDone) return m.Skip();
        if (worker_.joinable()) worker_.join();
        copied_ = static_cast<int>(m.GetWParam());
        failed_ = m.GetLParam() != 0;
        cancelled_ = shared_->cancel.load();
        bar_->SetValue(copied_);
        // The code is IDCANCEL even after a full copy, so callers read Copied, Failed and
        // Cancelled instead.
        if (IsModal()) EndModal(IDCANCEL);
    });
}

CCopyDlg::~CCopyDlg() {
    shared_->cancel = true;
    // Destroying a joinable std::thread terminates the program, so the worker is joined here if
    // the final message was not handled.
    if (worker_.joinable()) worker_.join();
}

void CCopyDlg::BuildTemplate() {
    wxRect r = DluRect(7, 4, 206, 38);
    new CGrpBox(this, 4085, wxString(), r.GetPosition(), r.GetSize());
    r = DluRect(14, 14, 192, 9);
    text_ = new wxStaticText(this, IDC_COPY_TEXT, "Copying files...", r.GetPosition(), r.GetSize(),
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    r = DluRect(14, 26, 192, 10);
    bar_ = new CMacProgressCtrl(this, IDC_COPY_PROGRESS, r.GetPosition(), r.GetSize());
    r = DluRect(163, 47, 50, 14);
    (new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize()))->SetDefault();
}

bool CCopyDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    bar_->SetRange(0, count_);
    auto target = controls::WxWindowTarget::Create(this);
    worker_ = std::thread([count = count_, copy = copy_one_, stop = stop_at_failure_, shared = shared_, target] {
        core::SetCurrentThreadName("picture copy");
        int copied = 0;
        bool failed = false;
        for (int i = 0; i < count && !shared->cancel; ++i) {
            target->Post(kCopying, i + 1, count);
            // If index 2 of 5 files fails, 2 are reported as copied when stopping at a failure, 4
            // when going on; both report a failure.
            if (copy(i)) {
                ++copied;
            } else {
                failed = true;
                if (stop) break;
            }
        }
        target->Post(kCopyDone, copied, failed ? 1 : 0);
    });
    return result;
}

void CCopyDlg::Cancel() {
    shared_->cancel = true;
    if (FindWindow(IDCANCEL)) FindWindow(IDCANCEL)->Disable();
}

void CCopyDlg::ShowProgress(int index) {
    text_->SetLabel(wxString::Format("Copying file %d of %d", index, count_));
    // The bar counts files already dealt with: during file 3 of 5 it stands at 2.
    bar_->SetValue(index - 1);
}
