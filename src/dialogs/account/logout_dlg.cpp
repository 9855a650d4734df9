#include "dialogs/account/logout_dlg.h"

#include <map>
#include <set>

#include "controls/dialog/mac_progress.h"
#include "controls/model/dialog/open_dialogs.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/log_window.h"

namespace {

constexpr unsigned kLogoutServerAnswer = 1025;  // WM_USER+1
constexpr unsigned kClientAnswer = 1026;  // WM_USER+2
constexpr int kLogoutBanner = 14177;
// The banner's text is kept here: the string table's entry of that number is taken.
constexpr char kSigningOut[] = "Signing out of the Tarvo Network...";

// The sign-out dialogs waiting for answers (UI thread only).
std::set<CLogoutDlg*>& Running() {
    static std::set<CLogoutDlg*> running;
    return running;
}

}  // namespace

void EndSignOutsNow() {
    const std::set<CLogoutDlg*> running = Running();
    for (CLogoutDlg* dialog : running) dialog->EndUnanswered("the program was asked to close");
}

void NoteSignOutDialog(wxDialog* dialog, bool open) {
    // UI thread only (the dialogs' own), so the table needs no lock of its own.
    static std::map<wxDialog*, std::unique_ptr<controls::OpenDialogMark>> marks;
    if (open) {
        marks[dialog] = std::make_unique<controls::OpenDialogMark>(controls::DialogKind::kSignOut);
    } else {
        marks.erase(dialog);
    }
}

CLogoutDlg::CLogoutDlg(wxWindow* parent, std::shared_ptr<dialogs::ISignOutNetwork> network,
                       std::chrono::milliseconds timeout)
    : CTarvoDlg(IDD_SIGN_OUT, parent, std::string(kSigningOut), kLogoutBanner),
      network_(std::move(network)),
      timeout_(timeout) {
    SetTemplate(200, 30, "Signing Out");
    RemoveCloseBox();
    if (network_) network_->HoldContactNotices(true);
    // Bound after the base's handlers, so these run first: nothing but the answers (or the
    // time-out) ends the dialog.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        if (e.GetKeyCode() != WXK_ESCAPE) e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) {
            e.Veto();
        } else {
            EndUnanswered("its window was closed");
        }
    });
    Bind(controls::EVT_WINDOW_MESSAGE, &CLogoutDlg::OnMessage, this);
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        const std::string missing = progress_.MissingText();
        LogPrintf("Signing out: no answer after %lld ms from %s; closing all the same.\n",
                  static_cast<long long>(timeout_.count()), missing.c_str());
        timed_out_ = true;
        Finish();
    });
}

void CLogoutDlg::EndUnanswered(const char* why) {
    if (finished_) return;
    const std::string missing = progress_.MissingText();
    LogPrintf("Signing out: %s; not waiting for %s.\n", why, missing.empty() ? "more" : missing.c_str());
    timed_out_ = true;
    Finish();
}

CLogoutDlg::~CLogoutDlg() {
    Running().erase(this);
    timer_.Stop();
    if (target_) {
        server_event_.UnsubscribeWindow(target_.get(), kLogoutServerAnswer);
        client_event_.UnsubscribeWindow(target_.get(), kClientAnswer);
    }
    NoteSignOutDialog(this, false);
    if (network_) network_->HoldContactNotices(false);
}

void CLogoutDlg::BuildTemplate() {
    const wxRect r = DluRect(7, 9, 186, 10);
    bar_ = new CMacProgressCtrl(this, IDC_SIGN_OUT_PROGRESS, r.GetPosition(), r.GetSize());
}

bool CLogoutDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    // A dialog whose only child is the bar stretches that child over its client area when it
    // is sized; the bar goes back to its place under the banner.
    wxRect bar = DluRect(7, 9, 186, 10);
    if (GetBanner()) bar.y += kBannerHeight;
    bar_->SetSize(bar);
    NoteSignOutDialog(this, true);
    target_ = controls::WxWindowTarget::Create(this);
    server_event_.SubscribeWindow(target_, kLogoutServerAnswer, 0);
    client_event_.SubscribeWindow(target_, kClientAnswer, 0);
    if (network_) progress_.Start(*network_, &server_event_, &client_event_);
    bar_->SetRange(0, progress_.sent());
    bar_->SetValue(progress_.answered());
    timer_.StartOnce(static_cast<int>(timeout_.count()));
    Running().insert(this);
    // Sends the network refused count as answered; when nothing is left to wait for, the
    // dialog ends as soon as its modal loop runs.
    if (progress_.Done()) CallAfter([this] { Finish(); });
    return result;
}

void CLogoutDlg::OnMessage(controls::WindowMessageEvent& m) {
    const unsigned msg = m.GetMessage();
    if (msg != kLogoutServerAnswer && msg != kClientAnswer) return m.Skip();
    CLiveEvent& event = msg == kLogoutServerAnswer ? server_event_ : client_event_;
    // The answer's contents do not matter: a failed message counts as answered too.
    if (ArgList* list = event.PopArgList(static_cast<int>(m.GetLParam()))) list->Release();
    Answered(msg == kLogoutServerAnswer ? progress_.OnServerAnswer() : progress_.OnClientAnswer());
}

void CLogoutDlg::Answered(bool done) {
    bar_->SetRange(0, progress_.sent());
    bar_->SetValue(progress_.answered());
    if (done) Finish();
}

void CLogoutDlg::Finish() {
    if (finished_) return;
    finished_ = true;
    Running().erase(this);
    timer_.Stop();
    if (IsModal()) EndModal(IDOK);
}
