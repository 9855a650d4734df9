#include "app/gui/wx_ui_seam.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <atomic>
#include <thread>

#include "app/gui/about_dlg.h"
#include "app/profiles.h"
#include "app/tarvo_app.h"
#include "controls/dialog/message_boxes.h"
#include "controls/menus.h"
#include "core/connectivity.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/window_placement.h"
#include "dialogs/account/account_mgmt_dlg.h"
#include "dialogs/account/logout_dlg.h"
#include "dialogs/contacts/email_pickers.h"
#include "dialogs/history/history_launch.h"
#include "dialogs/launcher.h"
#include "dialogs/service_dialogs.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_commands_binding.h"
#include "mainwnd/frame/frame_session_host.h"
#include "mainwnd/frame/frame_wiring.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/panes/workspace_pane.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "platform/ui_dispatch.h"
#include "services/service_dialogs.h"

WxUiSeam::WxUiSeam(std::function<void()> switch_user, std::function<void()> maintenance)
    : switch_user_(std::move(switch_user)),
      maintenance_(std::move(maintenance)),
      launcher_(std::make_unique<dialogs::CDialogLauncher>()),
      service_dialogs_(std::make_unique<dialogs::CServiceDialogs>()) {
    RegisterEmailPickers();  // the address books and both e-mail pickers
}

WxUiSeam::~WxUiSeam() { ReleaseDialogs(); }

void WxUiSeam::ReleaseDialogs() {
    mainwnd::SetDialogLauncher(nullptr);
    services::SetServiceDialogs(nullptr);
    dialogs::UnregisterHistoryDialogs();
}

void WxUiSeam::ShowErrorBox(const std::string& text) {
    if (quit_requested_) return;  // the program is ending: no box may hold it up
    // Our own error box is a toolkit dialog, so a close request can end it (QuitMainLoop).
    ShowErrorBoxText(text);
}

bool WxUiSeam::ChooseUserProfile(bool force, std::string* profile_id) {
    if (quit_requested_) return false;
    const dialogs::ProfileStore store = AppProfileStore(secrets_);
    return dialogs::ChooseUserProfile(nullptr, store, force, profile_id, [this] { return quit_requested_; });
}

bool WxUiSeam::CreateMainFrame(bool hidden, const std::vector<uint8_t>& placement) {
    if (quit_requested_) return false;  // asked to end while starting
    CTarvoFrame::Callbacks cb;
    cb.switch_user = switch_user_;
    cb.maintenance = maintenance_;
    cb.about = [this] {
        if (HasMainFrame()) ShowAboutBox(frame_.get());
    };
    cb.closing = [this] {
        mainwnd::UnwireMainWindow();
        ReleaseDialogs();
    };
    cb.login_services = login_services_;
    cb.global_options = global_options_;
    cb.server_responses = server_responses_;
    cb.closed = [this](bool ending) {
        UnsubscribeSensEvents();
        if (ending) QuitMainLoop();
    };
    auto* frame = new CTarvoFrame(cb);
    if (!frame->Create()) return false;  // the frame destroyed itself
    frame_ = frame;
    wxTheApp->SetTopWindow(frame);
    mainwnd::SetDialogLauncher(launcher_.get());
    services::SetServiceDialogs(service_dialogs_.get());
    dialogs::RegisterHistoryDialogs();  // package scripts' history dialogs open over this frame
    mainwnd::WireMainWindow(*frame, {transfers_, client_responses_});
    SubscribeSensEvents();  // the network's comings and goings reach the frame's reactions
    if (hidden) {
        frame->ExitToTray();  // in the tray, or minimised where there is none
        return true;
    }
    WindowPlacement p;
    if (WindowPlacement::Decode(placement, &p)) {
        frame->SetSize(p.left, p.top, p.right - p.left, p.bottom - p.top);
        if (p.show == WindowPlacement::kShowMaximized) frame->Maximize();
    } else {
        frame->Maximize();
    }
    frame->Show();
    frame->Update();
    return true;
}

// A closed frame is only scheduled for deletion: the toolkit deletes it when the event loop is
// next idle, and until then it is neither being deleted nor gone. Asked right after its close
// (the switch of user does), it must count as gone already, or the switch would take the close
// for a declined one and leave the program running without a window.
bool WxUiSeam::HasMainFrame() {
    return frame_ && !frame_->IsBeingDeleted() && !(wxTheApp && wxTheApp->IsScheduledForDestruction(frame_.get()));
}

bool WxUiSeam::CloseMainFrameForSwitch() {
    if (!HasMainFrame()) return true;
    if (quit_requested_) return false;  // the program ends instead
    // A modal dialog's loop is on the stack (the sign-in's password prompt, say): the frame
    // may not go from under it. The dialogs are ended and the switch asked for again once
    // their loops have returned.
    if (mainwnd::EndModalDialogs()) {
        unwound_.Start(switch_user_);
        return false;
    }
    frame_->CloseForSwitch();
    return !HasMainFrame();
}

void WxUiSeam::BringMainFrameToFront() {
    platform::PostToUiThread([frame = frame_] {
        if (frame && !frame->IsGoing()) frame->RestoreWindow();
    });
}

void WxUiSeam::MenuXPInstallHook() { ::MenuXPInstallHook(); }

void WxUiSeam::MenuXPUninstall() { ::MenuXPUninstall(); }

// A folder from the command line or a second start: the folder scan into albums on it.
void WxUiSeam::OpenInstantAlbumBuilder(const std::string& folder) {
    platform::PostToUiThread([frame = frame_, folder] {
        if (frame && !frame->IsGoing()) mainwnd::OpenInstantAlbumBuilder(*frame, folder);
    });
}

void WxUiSeam::LoadThumbStyle() { ::LoadThumbStyle(); }

bool WxUiSeam::OnIdleUpdate(long idle_count) {
    if (!HasMainFrame()) return false;
    CWorkspacePane* workspace = GetWorkspacePane();
    return workspace && workspace->OnIdleUpdate(idle_count);
}

void WxUiSeam::ExitNow() {
    // A sign-out running waits no longer: the program is to close.
    EndSignOutsNow();
    if (!HasMainFrame()) {
        QuitMainLoop();
        return;
    }
    // The sender of a close request waits for this call to return, and closing the frame
    // signs out first, which waits on the service and on every online contact up to the
    // sign-out's own time-out: the close runs once the request has been answered, so that the
    // sender's wait never depends on what the network does.
    wxWeakRef<CTarvoFrame> frame = frame_;
    const bool posted = platform::PostToUiThread([this, frame] {
        if (frame && !frame->IsGoing()) {
            frame->ForceClose();
        } else if (!frame) {
            QuitMainLoop();
        }
    });
    if (!posted) frame_->ForceClose();
}

// A modal dialog (the profile chooser, an error box, one inside the other) would keep the
// program alive: they are ended one at a time, innermost first, each once the one inside it
// has returned; then the main loop.
void WxUiSeam::QuitMainLoop() {
    quit_requested_ = true;
    unwound_.Start([] {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->ScheduleExit(0);
        if (wxTheApp) wxTheApp->ExitMainLoop();
    });
}

void WxUiSeam::RunWhileDispatching(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
        work();
        done = true;
        wxWakeUpIdle();
    });
    while (!done) {
        if (wxTheApp) wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    helper.join();
}
