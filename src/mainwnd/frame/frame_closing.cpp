/*
 * Carries out the closing of the main window. Every close request sets its flags and goes through
 * Close, where model::DecideClose calls back into this object to read settings, ask, hide or
 * finish. The end itself is FinishClose, run at once or put off through PostDeferredClose and
 * RunDeferredClose. Once finished_ is set, further requests from the toolkit are simply agreed to.
 */
#include "mainwnd/frame/frame_closing.h"

#include <wx/toplevel.h>

#include "controls/dialog/message_boxes.h"
#include "controls/dialog/tarvo_dlg.h"
#include "core/live_option.h"
#include "core/window_placement.h"
#include "mainwnd/frame/tray_host.h"
#include "services/album_records.h"
#include "services/online_status.h"

namespace mainwnd {

FrameClosing::FrameClosing(wxTopLevelWindow* frame, TrayHost* tray, Hooks hooks, CLiveOption* user)
    : frame_(frame), tray_(tray), hooks_(std::move(hooks)), user_(user ? user : &g_userOptions) {}

bool FrameClosing::Close() {
    last_ = model::DecideClose(*this, &flags_);
    // A deferred close counts as going too, so the caller does not veto it; hiding or a refusal
    // gives false.
    return last_ == model::CloseOutcome::kClosed || last_ == model::CloseOutcome::kDeferred;
}

bool FrameClosing::OnCloseRequested() {
    if (finished_) return true;
    return Close();
}

bool FrameClosing::Exit() {
    flags_.exiting = true;
    return Close();
}

bool FrameClosing::ForceClose() {
    flags_.exiting = true;
    flags_.force_close = true;
    return Close();
}

void FrameClosing::RunDeferredClose() {
    // The queued call may arrive after another close has already finished; the check keeps the
    // teardown from running twice.
    if (!finished_) FinishClose();
}

void FrameClosing::RestoreWindow() {
    if (frame_->IsIconized()) frame_->Iconize(false);
    if (!frame_->IsShown()) frame_->Show();
    frame_->Raise();
}

void FrameClosing::PutAway() {
    if (HasTray()) {
        HideWindow();
    } else {
        MinimiseWindow();
    }
}

void FrameClosing::SaveWindowPosition() {
    WindowPlacement p;
    p.show = frame_->IsMaximized() ? WindowPlacement::kShowMaximized
                                   : (frame_->IsIconized() ? WindowPlacement::kShowMinimized
                                                           : WindowPlacement::kShowNormal);
    const wxRect r = frame_->GetRect();
    p.left = r.x;
    p.top = r.y;
    // Right and bottom are the edges just outside the window: x 100 and width 800 store 900.
    p.right = r.x + r.width;
    p.bottom = r.y + r.height;
    const std::vector<uint8_t> bytes = p.Encode();
    user_->SetBinary("WindowPosition", bytes.data(), bytes.size());
}

int FrameClosing::ReadInt(const std::string& name, int fallback) {
    uint32_t value = 0;
    // Values are stored unsigned and cast back, so -1 survives the round trip; the fallback serves
    // only when the read fails.
    return user_->GetInt(name, &value) ? static_cast<int>(value) : fallback;
}

void FrameClosing::WriteInt(const std::string& name, int value) {
    user_->SetInt(name, static_cast<uint32_t>(value));
}

bool FrameClosing::HasTray() { return tray_ && tray_->IsAvailable(); }

void FrameClosing::ShowBalloon(int kind, const std::string& title, const std::string& text) {
    if (tray_) tray_->ShowBalloon(kind, title, text);
}

void FrameClosing::HideWindow() { frame_->Hide(); }

void FrameClosing::MinimiseWindow() {
    if (frame_->IsShown()) {
        frame_->Iconize(true);
        return;
    }
    // Minimised before it is first shown, the window maps iconic.
    frame_->Iconize(true);
    frame_->Show();
}

bool FrameClosing::HasSharedAlbums() {
    return hooks_.has_shared_albums ? hooks_.has_shared_albums() : services::HasSharedAlbums();
}

bool FrameClosing::AskYesNoWarning(const std::string& text, const std::string& option) {
    if (hooks_.ask_yes_no) return hooks_.ask_yes_no(text, option);
    CYesNoWarnDlg dlg(6319, option.c_str(), frame_);
    // Set before the dialog runs, so that it works with this object's settings store.
    dlg.SetOptionStore(user_);
    return dlg.DoModal() == IDYES;
}

bool FrameClosing::IsOnline() { return hooks_.is_online ? hooks_.is_online() : ::IsOnline(); }

void FrameClosing::RunSignOut() {
    if (hooks_.run_sign_out) hooks_.run_sign_out();
}

bool FrameClosing::InsideCrossThreadCall() {
    return hooks_.inside_cross_thread_call && hooks_.inside_cross_thread_call();
}

void FrameClosing::PostDeferredClose() {
    if (hooks_.post_deferred) {
        hooks_.post_deferred();
    } else {
        frame_->CallAfter([this] { RunDeferredClose(); });
    }
}

void FrameClosing::FinishClose() {
    // Set before anything is torn down, so a close request arriving during the steps below is
    // agreed to without a second decision.
    finished_ = true;
    if (hooks_.before_destroy) hooks_.before_destroy();
    if (tray_) tray_->Remove();
    if (hooks_.finish) {
        // The hook takes over both saving the position and destroying the window, so neither is
        // done here as well.
        hooks_.finish();
        return;
    }
    // The position must be read while the window still exists, hence before Destroy.
    SaveWindowPosition();
    frame_->Destroy();
}

}  // namespace mainwnd
