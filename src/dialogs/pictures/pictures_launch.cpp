// The pictures family's entries of the dialogs' launcher: the folder scan into albums, the
// picture chooser, copying and moving pictures.
#include "core/string_table.h"
#include "dialogs/launcher.h"
#include "dialogs/pictures/chooser_dlg.h"
#include "dialogs/pictures/copy_commands.h"
#include "dialogs/pictures/scan_dlg.h"

namespace dialogs {

// The result is true whatever the dialog returned, so a caller learns that the builder was shown,
// not whether albums were made. An empty `folder` lets the dialog start from the folder remembered
// in the settings.
bool CDialogLauncher::InstantAlbumBuilder(wxWindow* parent, const std::string& folder) {
    // "Instant Album Builder" with its prompt, "Scan folders and disks and create albums from
    // the pictures found".
    CScanAlbumLiteDlg dlg(parent, LoadTarvoString(8228), folder, LoadTarvoString(8227));
    dlg.DoModal();
    return true;
}

// Same dialog without a preset folder. An empty caption falls back to string 8228; an empty text
// is passed on as it is, and the dialog then puts its own sentence there.
void CDialogLauncher::RunInstantAlbumBuilder(wxWindow* parent, const std::string& caption, const std::string& text) {
    CScanAlbumLiteDlg dlg(parent, caption.empty() ? std::string(LoadTarvoString(8228)) : caption, "", text);
    dlg.DoModal();
}

bool CDialogLauncher::CopyPictures(wxWindow* parent, const std::vector<std::string>& file_guids, bool move,
                                   bool to_folder) {
    return CopyOrMovePictures(parent, file_guids, move, to_folder);
}

// `folder` goes in and out: it presets the browse folder and takes the last one back even after a
// cancel, so the next opening starts where the user left off. Null skips both.
bool CDialogLauncher::AddPicturesToAlbum(wxWindow* parent, const std::string& album_guid,
                                         const AddPicturesTexts& texts, std::string* folder) {
    CChooseImagesDlg dlg(parent, CChooseImagesDlg::kAddPictures, texts.caption, texts.finish, texts.cancel,
                         album_guid);
    if (folder) dlg.SetBrowseFolder(*folder);
    const bool ok = dlg.DoModal() == IDOK;
    if (folder) *folder = dlg.GetBrowseFolder();
    return ok;
}

// Hands the album's values to the chooser in its new-album mode. `album_guid` is written only
// after OK and keeps its old content otherwise, while `folder` is updated either way. Both may be
// null.
bool CDialogLauncher::ChoosePicturesForNewAlbum(wxWindow* parent, wxWindow* form, const NewAlbumChoice& album,
                                                std::string* folder, std::string* album_guid) {
    CChooseImagesDlg dlg(parent, CChooseImagesDlg::kNewAlbum, LoadTarvoString(8093), LoadTarvoString(8094),
                         LoadTarvoString(8091), "", form);
    NewAlbum values;
    values.name = album.name;
    values.description = album.description;
    values.image_types = album.type_map;
    values.is_private = album.is_private;
    values.offline = album.offline;
    values.adult = album.adult;
    dlg.SetNewAlbumInfo(values);
    if (folder) dlg.SetBrowseFolder(*folder);
    const bool ok = dlg.DoModal() == IDOK;
    if (folder) *folder = dlg.GetBrowseFolder();
    if (ok && album_guid) *album_guid = dlg.GetAlbumGuid();
    return ok;
}

}  // namespace dialogs
