// The history family's entries of the dialogs' launcher, and the history dialogs the sharing
// services open for package scripts (services::RegisterHistoryDialogs).
#include "dialogs/history/history_launch.h"

#include "controls/dialog/message_boxes.h"
#include "core/live_option.h"
#include "dialogs/history/album_history_dlg.h"
#include "dialogs/history/image_history_dlg.h"
#include "dialogs/history/invite_history_dlg.h"
#include "dialogs/history/subscribers_dlg.h"
#include "dialogs/launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/live_main_pane.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "services/view_history.h"

namespace dialogs {

namespace {

// The main frame's pane the history dialogs open over (the frame when it has none).
wxWindow* HistoryParent() {
    if (wxWindow* pane = GetLiveMainPane()) return pane;
    return GetTarvoFrame();
}

}  // namespace

// The dialog lives on the stack and DoModal returns only once it has ended, so it is destroyed
// before the caller goes on. The three methods below do the same.
void CDialogLauncher::InviteHistory(wxWindow* parent) {
    CInviteHistTreeDlg dlg(parent);
    dlg.DoModal();
}

void CDialogLauncher::AlbumHistory(wxWindow* parent) {
    CAlbumHistoryDlg dlg(parent);
    dlg.DoModal();
}

void CDialogLauncher::PictureHistory(wxWindow* parent) {
    CImageHistoryDlg dlg(parent);
    dlg.DoModal();
}

void CDialogLauncher::ManageSubscribers(wxWindow* parent) {
    CManageSubscribersDlg dlg(parent);
    dlg.DoModal();
}

int ConfirmHistoryDeleteQuestion(wxWindow* parent, CLiveOption* options) {
    // Starts at 1 so that a null `options`, or an option that GetInt fails to read, still leads to
    // the question; only a value read as 0 skips it and returns 1 at once.
    std::uint32_t ask = 1;
    if (options && options->GetInt("HistoryDeleteConfirm", &ask) && ask == 0) return 1;
    CYesNoWarnDlg dlg(6227, "HistoryDeleteConfirm", parent);
    if (options) dlg.SetOptionStore(options);
    return dlg.DoModal() == IDYES ? 1 : 0;
}

void RegisterHistoryDialogs() {
    // Each callback looks up the launcher and the parent window when it is called, not here, so a
    // pane that appears after registration is still the one used.
    services::HistoryDialogs d;
    d.album_history = [] { mainwnd::DialogLauncher().AlbumHistory(HistoryParent()); };
    d.image_history = [] { mainwnd::DialogLauncher().PictureHistory(HistoryParent()); };
    d.invite_history = [] { mainwnd::DialogLauncher().InviteHistory(HistoryParent()); };
    d.confirm_delete = [] { return ConfirmHistoryDeleteQuestion(GetTarvoFrame(), &g_userOptions); };
    services::RegisterHistoryDialogs(std::move(d));
}

// Passes a set with none of the four callbacks filled in, in place of the one built above.
void UnregisterHistoryDialogs() { services::RegisterHistoryDialogs({}); }

}  // namespace dialogs
