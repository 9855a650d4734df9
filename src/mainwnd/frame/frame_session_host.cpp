#include "mainwnd/frame/frame_session_host.h"

#include "controls/dialog/message_boxes.h"
#include "controls/model/dialog/open_dialogs.h"
#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/route_monitor.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_closing.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/frame_session_end.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/frame/tray_host.h"
#include "mainwnd/panes/album_pane.h"
#include "messages/srvmsg.h"
#include "net/login_controller.h"
#include "pictures/watched_folders.h"
#include "platform/ui_dispatch.h"
#include "services/net_core_control.h"
#include "services/online_status.h"
#include "services/server/server_config.h"

namespace mainwnd {

namespace {

constexpr int kAlbumViewCollection = 14;  // the album pane's shown album
constexpr int kRouteReadMs = 500;         // the route table's answer, at most

}  // namespace

FrameSessionBinding::FrameSessionBinding(CTarvoFrame* frame, FrameSessionSources sources)
    : frame_(frame), sources_(std::move(sources)) {
    TrayHost::Callbacks tray;
    tray.restore = [this] { frame_->RestoreWindow(); };
    tray.exit = [this] {
        frame_->SetExiting(true);
        frame_->Close();
    };
    // A click on the new-item balloon opens the inbox as the contact pane's inbox link does.
    tray.open_inbox = [] {
        if (CContactPane* contacts = GetContactPane()) contacts->OnInboxLink();
    };
    tray_ = std::make_unique<TrayHost>(frame_, tray);
    tray_->Add();

    FrameClosing::Hooks hooks;
    hooks.run_sign_out = [this] { SignOut(); };
    // A waiting thread's call, or a modal dialog (a child of the frame, on the stack), must
    // return before the window goes.
    hooks.inside_cross_thread_call = [] {
        const bool modal = EndModalDialogs();
        return platform::InCrossThreadCall() || modal;
    };
    hooks.post_deferred = [this] { FinishWhenUnwound(); };
    hooks.finish = sources_.finish_close;
    closing_ = std::make_unique<FrameClosing>(frame_, tray_.get(), hooks);

    FrameSessionConfig config;
    if (sources_.login_services) {
        config.make_worker = LoginControllerFactory(&g_userOptions, sources_.global_options, sources_.login_services);
    }
    config.server_responses = sources_.server_responses;
    config.watch_sleep = sources_.watch_sleep;
    // A machine with no way out (no default route: its network is switched off or not there)
    // does not sign in at the start; the connectivity watch signs in once a way out appears. A
    // route table that cannot be read holds nothing back.
    config.system_offline = sources_.system_offline ? sources_.system_offline : [] {
        bool found = true;
        return core::ReadDefaultRoute(kRouteReadMs, &found) && !found;
    };
    // A file gone from a watched folder leaves the shown album; after a burst of changes the
    // album is shown again if the scans filed pictures into it (reading a large album again
    // for pictures filed elsewhere held the window), and the contacts hear that albums changed.
    config.watched_view = GetGlobalCollection(kAlbumViewCollection);
    config.watched_changed = [] {
        const std::set<std::string> changed = pictures::TakeWatchedAlbumChanges();
        if (CAlbumPane* albums = GetAlbumPane()) albums->RefreshSelectedAlbumIfAmong(changed);
        services::BroadcastAlbumUpdate();
    };
    session_ = std::make_unique<FrameSession>(this, std::move(config));
    if (sources_.watch_session_end)
        end_watch_ = std::make_unique<EndSessionWatch>([this] { return model::AcceptEndSession(*closing_); });
    BindFrame();
}

FrameSessionBinding::~FrameSessionBinding() {
    end_watch_.reset();
    session_.reset();
    closing_.reset();
    tray_.reset();
}

void FrameSessionBinding::BindFrame() {
    frame_->SetMessageHandler(kMsgAutoLogin, [this](std::intptr_t, std::intptr_t) -> std::intptr_t {
        session_->AutoLogin();
        return 0;
    });
    frame_->SetMessageHandler(kMsgBadCredentials, [this](std::intptr_t, std::intptr_t) -> std::intptr_t {
        session_->OnRejectedPassword();
        return 0;
    });
    frame_->SetEventHandler("UI_GO_ONLINE", [this](ArgList& args) { session_->OnGoOnline(args[0] != 0); });
    frame_->SetEventHandler("UI_GO_OFFLINE", [this](ArgList&) { session_->SignOut(); });
    frame_->SetEventHandler("NS_STATUS_CHANGE", [this](ArgList& args) { session_->OnStatusChange(args[0] != 0); });
    frame_->SetEventHandler("CO_SERVER_MESSAGE_FAIL", [this](ArgList& args) {
        const char* text = args.GetCount() > 1 ? args.Text(1) : nullptr;
        session_->OnServerMessageFail(static_cast<int>(args[0]), text ? text : "");
    });
    frame_->SetCommand(kCmdSignIn, [this] { session_->Login(true); }, [] { return !IsOnline(); });
    frame_->SetCommand(kCmdSignOut, [this] { session_->SignOut(); }, [] { return IsOnline(); });
}

void FrameSessionBinding::FinishWhenUnwound() {
    unwound_.Start([this] { closing_->RunDeferredClose(); }, [] { return platform::InCrossThreadCall(); });
}

void FrameSessionBinding::SignOut() {
    if (DialogLauncher().SignOut(frame_)) return;
    if (!IsOnline()) return;
    // Stand-in for the sign-out dialog: the service hears of it, the routing link goes, the
    // own status turns offline (which stops the online timers).
    if (sources_.login_services) {
        srvmsg::Message request;
        request.request = std::make_unique<srvmsg::Request>();
        request.request->ClientLogoff = std::make_unique<srvmsg::ClientLogoff>();
        srvmsg::Message reply;
        const int result = sources_.login_services->SendServerMessageSync(request, &reply);
        if (result != 0) LogPrintf("Signing out: the service did not answer (%d).\n", result);
    }
    DisconnectFromRouter();
    SetMyOnlineStatus(kStatusOffline);
}

bool FrameSessionBinding::HasForeground() {
    controls::DialogKind kind;
    return (frame_->IsShown() && !frame_->IsIconized()) || controls::FrontDialogKind(&kind);
}

model::FrontDialog FrameSessionBinding::DialogInFront() {
    controls::DialogKind kind;
    if (!controls::FrontDialogKind(&kind)) return model::FrontDialog::kNone;
    switch (kind) {
        case controls::DialogKind::kError: return model::FrontDialog::kError;
        case controls::DialogKind::kSignIn: return model::FrontDialog::kSignIn;
        case controls::DialogKind::kSignInProgress: return model::FrontDialog::kSignInProgress;
        case controls::DialogKind::kSignOut: return model::FrontDialog::kSignOut;
    }
    return model::FrontDialog::kOther;
}

void FrameSessionBinding::ShowSignInState(const std::string& text, bool animate) {
    frame_->SetStatusPaneText(3, text);
    frame_->ShowSigningIn(animate);
}

void FrameSessionBinding::ShowOnlineIcon(bool online) { frame_->SetOnlineIcon(online); }

// The sign-in dialog; without one, the password prompt for the profile's user name.
int FrameSessionBinding::RunSignInDialog() {
    std::string user, password;
    g_userOptions.GetString("Username", &user);
    if (user.empty()) {
        // A profile that never had an account has nobody to sign in (accounts are made by
        // the account dialogs).
        LogPrintf("No account to sign in to.\n");
        return 0;
    }
    if (const int result = DialogLauncher().RunSignIn(frame_); result != IDialogLauncher::kNoSignInDialog) {
        return result;
    }
    if (!DialogLauncher().PromptPassword(frame_, user, &password)) return 0;
    g_userOptions.SetString("Password", password);
    password.assign(password.size(), '\0');
    return model::kSignInOk;
}

bool FrameSessionBinding::OfferAutoUpdate(const std::string& url, bool required) {
    return DialogLauncher().OfferAutoUpdate(frame_, url, required);
}

void FrameSessionBinding::ShowErrorBox(const std::string& text) { ShowErrorBoxText(text); }

void FrameSessionBinding::RequestUserSwitch() {
    if (sources_.switch_user) platform::PostToUiThread(sources_.switch_user);
}

}  // namespace mainwnd
