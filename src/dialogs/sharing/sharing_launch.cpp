// The sharing family's entries of the dialogs' launcher: the quick share dialog (from the
// share command and from an album dropped on a contact or a group) and the inbox.
#include "core/cache_string_to_ptr.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "dialogs/launcher.h"
#include "dialogs/sharing/inbox_dlg.h"
#include "dialogs/sharing/quick_share_dlg.h"
#include "platform/ascii.h"
#include "services/contacts.h"

namespace dialogs {

void CDialogLauncher::OpenQuickShare(wxWindow* parent) {
    CQuickShareDlg dlg(parent);
    dlg.DoModal();
}

// True only when the dialog ends with IDOK. A contact whose record cannot be read does not stop
// the dialog: it opens with the album set and no recipient.
bool CDialogLauncher::QuickShareAlbumWithContact(wxWindow* parent, const std::string& album_id,
                                                 const std::string& contact_id) {
    CQuickShareDlg dlg(parent);
    dlg.SetAlbumGuid(album_id);
    CT_ContactBaseInfo contact;
    if (ReadContact(contact_id, &contact)) {
        dlg.SetRecipientContact(contact.CB_UserGUI.Value(), GetContactDisplayNameString(&contact),
                                IsContactRecordOnline(&contact));
    }
    return dlg.DoModal() == IDOK;
}

// Fetches the whole group list and searches it for the id. If the fetch fails or no group matches,
// the dialog still opens with only the album set.
bool CDialogLauncher::QuickShareAlbumWithGroup(wxWindow* parent, const std::string& album_id,
                                               const std::string& group_id) {
    CQuickShareDlg dlg(parent);
    dlg.SetAlbumGuid(album_id);
    CCacheStringToPtr<CT_DistributionGroupList> groups;
    if (DBFetchGroups(&groups)) {
        for (const auto& [key, row] : groups) {
            // A null row is passed over, and the ids are compared without regard to case. The
            // recipient then gets the id as the row spells it, not as the caller passed it.
            if (row && platform::EqualsNoCase(row->GD_GroupGU.Value(), group_id)) {
                dlg.SetRecipientGroup(row->GD_GroupGU.Value(), row->GD_GroupNa.Value());
                break;
            }
        }
    }
    return dlg.DoModal() == IDOK;
}

void CDialogLauncher::OpenInbox(wxWindow* parent) {
    CNewInboxDlg dlg(parent);
    dlg.DoModal();
}

}  // namespace dialogs
