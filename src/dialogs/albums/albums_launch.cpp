// The albums family's entries of the dialogs' launcher.
#include "dialogs/albums/watched_dlg.h"
#include "dialogs/launcher.h"

namespace dialogs {

void CDialogLauncher::OpenWatchedFolders(wxWindow* parent) {
    CWatchedDlg dlg(parent);
    dlg.DoModal();
}

}  // namespace dialogs
