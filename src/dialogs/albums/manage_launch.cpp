// Album management's entry of the dialogs' launcher.
#include "dialogs/albums/manage_albums_dlg.h"
#include "dialogs/launcher.h"

namespace dialogs {

void CDialogLauncher::ManageAlbums(wxWindow* parent) {
    CManageAlbumsDlg dlg(parent);
    dlg.DoModal();
}

}  // namespace dialogs
