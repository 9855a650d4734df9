// The launcher's entries for the picture properties and the comment on a contact's picture.
#include "dialogs/launcher.h"
#include "dialogs/pictures/comment_dlg.h"
#include "dialogs/pictures/properties_dlg.h"

namespace dialogs {

// `changed` may be null; otherwise it is written after a cancel too, where it is false because
// nothing but OK stores.
bool CDialogLauncher::ShowPictureProperties(wxWindow* parent, const std::vector<std::string>& file_guids,
                                            bool remote, const CT_FileInfo* row, bool* changed) {
    CFilePropDlg dlg(remote, parent);
    dlg.SetFileGuids(file_guids);
    dlg.SetFileInfo(row);
    const bool ok = dlg.DoModal() == IDOK;
    if (changed) *changed = dlg.WasChanged();
    return ok;
}

// An empty comment counts as a cancel: the result is false and `*text` keeps its old value. `text`
// must not be null, as it is written without a test.
bool CDialogLauncher::AskComment(wxWindow* parent, const CT_FileInfo& file, const CT_ContactBaseInfo& owner,
                                 std::string* text) {
    CCommentDlg dlg(parent);
    dlg.SetFileInfo(&file);
    dlg.SetOwner(&owner);
    if (dlg.DoModal() != IDOK || dlg.GetComment().empty()) return false;
    *text = dlg.GetComment();
    return true;
}

}  // namespace dialogs
