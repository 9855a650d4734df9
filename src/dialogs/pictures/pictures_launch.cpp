// The pictures family's entries of the dialogs' launcher: the folder scan into albums, the
// picture chooser, copying and moving pictures.
#include "core/string_table.h"
#include "dialogs/launcher.h"
#include "dialogs/pictures/copy_commands.h"
#include "dialogs/pictures/scan_dlg.h"

namespace dialogs {

bool CDialogLauncher::InstantAlbumBuilder(wxWindow* parent, const std::string& folder) {
    CScanAlbumLiteDlg dlg(parent, LoadTarvoString(8228), folder);
    dlg.DoModal();
    return true;
}

void CDialogLauncher::RunInstantAlbumBuilder(wxWindow* parent, const std::string& caption, const std::string& text) {
    CScanAlbumLiteDlg dlg(parent, caption.empty() ? std::string(LoadTarvoString(8228)) : caption, "", text);
    dlg.DoModal();
}

bool CDialogLauncher::CopyPictures(wxWindow* parent, const std::vector<std::string>& file_guids, bool move,
                                   bool to_folder) {
    return CopyOrMovePictures(parent, file_guids, move, to_folder);
}

}  // namespace dialogs
