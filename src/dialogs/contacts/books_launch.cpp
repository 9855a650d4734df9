// The contact books' entries of the dialogs' launcher: groups and the ignored list.
#include "dialogs/contacts/blocked_dlg.h"
#include "dialogs/contacts/group_dlgs.h"
#include "dialogs/launcher.h"

namespace dialogs {

void CDialogLauncher::ManageGroups(wxWindow* parent) { OpenGroupManager(parent, std::string()); }

bool CDialogLauncher::OpenGroupManager(wxWindow* parent, const std::string& group_id) {
    CGroupMgrDlg dlg(parent);
    dlg.SetSelectedGroup(group_id);
    dlg.DoModal();
    return dlg.Changed();
}

void CDialogLauncher::ManageBlocked(wxWindow* parent) {
    CBlockedDlg dlg(parent);
    dlg.DoModal();
}

}  // namespace dialogs
