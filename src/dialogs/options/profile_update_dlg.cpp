/*
 * Sends the chosen steps from OnInitDialog and counts their ends. Identity and profile answers
 * reach the window as messages carrying an argument-list id, which OnMessage collects and matches
 * against this dialog's run; the picture worker posts its result straight to the window. Both
 * paths, and sends that fail at once, meet in Answered, which updates progress_ and the bar and
 * ends the modal loop. The subscription has to exist before the first send, or an early answer
 * could go unheard.
 */
#include "dialogs/options/profile_update_dlg.h"

#include <atomic>
#include <thread>

#include "controls/dialog/mac_progress.h"
#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "messages/srvmsg.h"

namespace {

constexpr unsigned kProfileUpdateServerAnswer = 1025;  // WM_USER+1
constexpr unsigned kAvatarAnswer = 1026;  // WM_USER+2
constexpr int kBannerCaptionId = 6335;    // "Updating Identity"
constexpr int kProfileUpdateBanner = 14177;
// The step tags share the context with the run number, so they have to fit in its two low bits (1
// to 3).
constexpr std::intptr_t kIdentityTag = 1;
constexpr std::intptr_t kProfileTag = 2;
// The answers of every run come on this event; each run's context tells its own apart, so a
// cancelled run's late answers reach nobody (and the event outlives every dialog).
constexpr char kAnswerEvent[] = "CProfileUpdateDlg::m_pEvSvrMsg";

std::atomic<std::intptr_t> g_runs{0};

CLiveEvent* AnswerEvent() { return GetLiveEventRegistry()->GetOrCreate(kAnswerEvent); }

}  // namespace

CProfileUpdateDlg::CProfileUpdateDlg(wxWindow* parent, bool identity, bool profile, bool avatar,
                                     std::string new_password,
                                     std::shared_ptr<dialogs::IProfileUpdateNetwork> network)
    : CTarvoDlg(IDD_PROFILE_UPDATE, parent, kBannerCaptionId, kProfileUpdateBanner),
      progress_(identity, profile, avatar),
      new_password_(std::move(new_password)),
      network_(std::move(network)) {
    SetTemplate(200, 50, "Profile");
    Bind(controls::EVT_WINDOW_MESSAGE, &CProfileUpdateDlg::OnMessage, this);
}

CProfileUpdateDlg::~CProfileUpdateDlg() {
    // Zero means OnInitDialog never subscribed, so there is nothing to take back.
    if (subscription_) AnswerEvent()->Unsubscribe(subscription_);
}

void CProfileUpdateDlg::BuildTemplate() {
    const wxRect bar = DluRect(7, 9, 186, 10);
    bar_ = new CMacProgressCtrl(this, IDC_PROFILE_UPDATE_PROGRESS, bar.GetPosition(), bar.GetSize());
    auto* cancel = new CDlgButton(this, IDCANCEL, "&Cancel");
    cancel->SetSize(DluRect(75, 28, 50, 14));
}

bool CProfileUpdateDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    target_ = controls::WxWindowTarget::Create(this);
    subscription_ = AnswerEvent()->SubscribeWindow(target_, kProfileUpdateServerAnswer, 0);
    // The first run gets 4, so its identity step travels as 5 and its profile step as 6; the next
    // run gets 8.
    run_ = ++g_runs * 4;  // the low bits carry the step
    bar_->SetRange(0, progress_.steps());
    bar_->SetValue(0);
    if (network_) {
        // A send that returns false is counted as a failed answer, or the bar would wait for it;
        // CallAfter puts that off to the event loop.
        if (progress_.identity() &&
            !network_->SendIdentity(dialogs::BuildIdentityUpdate(g_userOptions, new_password_), AnswerEvent(),
                                    run_ + kIdentityTag))
            CallAfter([this] { Answered(false, true); });
        if (progress_.profile() && !network_->SendProfile(AnswerEvent(), run_ + kProfileTag))
            CallAfter([this] { Answered(false, false); });
        if (progress_.avatar()) {
            std::weak_ptr<controls::WxWindowTarget> target = target_;
            // The worker holds its own share of the network, since the upload may outlast the
            // dialog.
            std::shared_ptr<dialogs::IProfileUpdateNetwork> network = network_;
            // Detached: it touches no window, and its end reaches this one only while it lives.
            std::thread([target, network] {
                const bool ok = network->UploadAvatar();
                if (auto window = target.lock()) window->Post(kAvatarAnswer, ok ? 1 : 0, 0);
            }).detach();
        }
    }
    return result;
}

void CProfileUpdateDlg::OnMessage(controls::WindowMessageEvent& m) {
    if (m.GetMessage() == kAvatarAnswer) return Answered(m.GetWParam() != 0, false);
    if (m.GetMessage() != kProfileUpdateServerAnswer) return m.Skip();
    ArgList* answer = AnswerEvent()->PopArgList(static_cast<int>(m.GetLParam()));
    if (!answer) return;
    const std::intptr_t context = (*answer)[3];
    // Clearing the two low bits leaves the run: context 6 gives 4 and matches run 4, while 9 gives
    // 8 and is dropped.
    const bool mine = context - (context & 3) == run_;
    const bool good = dialogs::IsGoodServerAnswer(*answer);
    answer->Release();
    if (mine) Answered(good, (context & 3) == kIdentityTag);
}

void CProfileUpdateDlg::Answered(bool good, bool identity_step) {
    if (finished_) return;
    const bool done = progress_.OnAnswer(good, identity_step);
    bar_->SetValue(progress_.finished());
    if (done) {
        finished_ = true;
        // The result is IDOK after failed steps too, so the caller has to ask HasError.
        if (IsModal()) EndModal(IDOK);
    }
}
