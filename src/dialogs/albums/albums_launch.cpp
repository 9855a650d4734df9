// The albums family's entries of the dialogs' launcher: the album picker, the album form,
// the folder browser, the viewer, the picture pickers and the watched folders.
#include <memory>

#include "core/string_table.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/albums/select_album_dlg.h"
#include "dialogs/albums/watched_dlg.h"
#include "dialogs/launcher.h"
#include "dialogs/pictures/image_picker_dlg.h"
#include "dialogs/pictures/shell_browse_dlg.h"
#include "dialogs/pictures/viewer_dlg.h"

namespace dialogs {

namespace {
// A std::string must not be built from a null pointer, so an id without a text gives an empty
// caption or prompt instead.
std::string Text(int id) {
    const char* text = LoadTarvoString(id);
    return text ? text : "";
}
}  // namespace

void CDialogLauncher::OpenWatchedFolders(wxWindow* parent) {
    CWatchedDlg dlg(parent);
    dlg.DoModal();
}

// album_guid goes both ways: it preselects an album before the dialog runs and receives the
// selection afterwards. It is written after a cancel too, so the caller must go by the return
// value, not by a changed or non-empty guid. Null means no preselection and no answer wanted.
bool CDialogLauncher::PickAlbum(wxWindow* parent, const AlbumPick& how, std::string* album_guid) {
    CSelectAlbumDlg dlg(parent, how.include_offline);
    dlg.SetIncludePrivate(how.include_private);
    dlg.EnableNewAlbumButton(how.offer_new);
    if (album_guid) dlg.SetSelectedAlbumGuid(*album_guid);
    const bool ok = dlg.DoModal() == IDOK;
    if (album_guid) *album_guid = dlg.GetSelectedAlbumGuid();
    return ok;
}

// Whatever is not set here keeps the defaults of AlbumPick.
bool CDialogLauncher::PickChatAlbum(wxWindow* parent, bool include_private, std::string* album_guid) {
    AlbumPick how;
    how.include_private = include_private;
    return PickAlbum(parent, how, album_guid);
}

bool CDialogLauncher::AddIndividualAlbum(wxWindow* parent) {
    CAddAlbumDlg dlg(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, Text(8331), parent, false);
    dlg.SetPrompt(Text(8007));
    return dlg.DoModal() == IDOK;
}

// The result is dropped, so the caller cannot learn whether an album was added; AddIndividualAlbum
// is the form that tells.
void CDialogLauncher::AddAlbumIndividually(wxWindow* parent, const std::string& caption,
                                           const std::string& text) {
    CAddAlbumDlg dlg(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, caption, parent, false);
    dlg.SetPrompt(text);
    dlg.DoModal();
}

// A null album returns false without a window, which the caller cannot tell from a cancel. The
// dialog is given the caller's pointer, so the album must stay alive until this returns.
bool CDialogLauncher::EditAlbumProperties(wxWindow* parent, CT_AlbumInfo* album, const std::string& caption,
                                          const std::string& prompt) {
    if (!album) return false;
    CAddAlbumDlg dlg(CAddAlbumDlg::kExistingAlbum, album, IDD_ALBUM_PROPERTIES, caption, parent, false);
    dlg.SetPrompt(prompt);
    return dlg.DoModal() == IDOK;
}

bool CDialogLauncher::AddAlbums(wxWindow* parent) {
    CAddAlbumDlgFull dlg(nullptr, Text(8008), parent);
    dlg.SetPrompt(Text(8007));
    return dlg.DoModal() == IDOK;
}

bool CDialogLauncher::BrowseForFolder(wxWindow* parent, bool allow_new_folder, std::string* folder) {
    ShellBrowseSettings settings = DefaultShellBrowseSettings();
    // A caller's folder is where the browse starts; the setting still learns the choice.
    if (folder && !folder->empty()) {
        // Shared by both callbacks, which are copied along with the settings: once a choice is
        // reported, the getter returns it as well. If the browse starts at folder A and the user's
        // choice B is reported, the getter gives B from then on and the saved setter receives B.
        auto current = std::make_shared<std::string>(*folder);
        // Taken before the setter is replaced below, as the new one passes the choice on to it.
        auto store = settings.set_last_folder;
        settings.get_last_folder = [current] { return *current; };
        settings.set_last_folder = [current, store](const std::string& chosen) {
            *current = chosen;
            // The setter may be unset, and calling an empty function object would throw.
            if (store) store(chosen);
        };
    }
    CShellBrowseDlg dlg(parent, settings);
    dlg.EnableNewFolderButton(allow_new_folder);
    // An OK without a path, as for an item that is no real folder, counts as no choice; the
    // caller's folder is then left as it was.
    if (dlg.DoModal() != IDOK || dlg.GetFolderPath().empty()) return false;
    if (folder) *folder = dlg.GetFolderPath();
    return true;
}

// The leading :: picks the free function; without it the member would call itself without end.
void CDialogLauncher::ShowPictureViewer(wxWindow* parent, const std::string& file_guid) {
    ::ShowPictureViewer(parent, file_guid);
}

// An empty list opens no window.
void CDialogLauncher::ShowPictureViewerForList(wxWindow* parent, const std::vector<std::string>& file_guids) {
    if (!file_guids.empty()) ShowPictureViewerForItem(parent, file_guids);
}

// The folder is written back even after a cancel, so the next call can start where the user left
// off. The path is written only when true is returned.
bool CDialogLauncher::PickPictureFile(wxWindow* parent, bool several, std::string* folder,
                                      std::string* path) {
    CImagePicker dlg(several, parent);
    if (folder) dlg.SetFolder(*folder);
    const bool ok = dlg.DoModal() == IDOK;
    if (folder) *folder = dlg.GetFolder();
    if (!ok || dlg.GetSelectedFileName().empty()) return false;
    if (path) *path = dlg.GetSelectedPath();
    return true;
}

// As in PickPictureFile, the place is kept and the choice is not: the album comes back even after
// a cancel, while file_guid changes only when a picture was chosen. An OK with no picture selected
// returns false.
bool CDialogLauncher::PickChatPicture(wxWindow* parent, bool include_private, std::string* album_guid,
                                      std::string* file_guid) {
    CAlbumImagePickerDlg dlg(parent, include_private, false);
    if (album_guid) dlg.SetSelectedAlbumGuid(*album_guid);
    const bool ok = dlg.DoModal() == IDOK;
    if (album_guid) *album_guid = dlg.GetSelectedAlbumGuid();
    if (!ok || dlg.GetSelectedFileGuid().empty()) return false;
    if (file_guid) *file_guid = dlg.GetSelectedFileGuid();
    return true;
}

}  // namespace dialogs
