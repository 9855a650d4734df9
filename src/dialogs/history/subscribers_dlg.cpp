/*
 * Fills a list box with the contacts that have private access and withdraws it for the selected
 * one. The list box shows names while guids_ holds the matching GUIDs by the same index, so both
 * must change together. RevokeSelected reads the contact, asks the user, calls the replaceable
 * revoke function through RevokeSubscriber and then drops the entry.
 */
#include "dialogs/history/subscribers_dlg.h"

#include <wx/listbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "core/global_collections.h"
#include "database/db_tables.h"
#include "services/contacts.h"

CManageSubscribersDlg::CManageSubscribersDlg(wxWindow* parent)
    : CTarvoDlg(IDD_MANAGE_SUBSCRIBERS, parent, 6250, 14175) {
    SetTemplate(220, 176, "Contacts");
    // Both functions are set here, so a caller can replace them after construction and before a
    // revoke.
    revoke = [](const std::string& guid) { return RevokePrivateAccess(guid); };
    show_failure = [](const std::string& text) { ShowErrorBoxText(text); };
}

void CManageSubscribersDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    place(new CGrpBox(this, 4085, "Choose contact(s)"), 6, 3, 208, 130);
    list_ = new wxListBox(this, IDC_SUBSCRIBERS_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    place(list_, 14, 16, 118, 110);
    place(new CDlgButton(this, IDC_SUBSCRIBERS_REVOKE, "&Revoke Access"), 138, 16, 70, 14);
    auto* note = new wxStaticText(this, wxID_ANY,
                                  "If you revoke a contact's private access, they cannot view your private albums.");
    place(note, 8, 137, 204, 16);
    note->Wrap(DluRect(0, 0, 204, 8).width);
    auto* done = new CDlgButton(this, IDOK, "&Done");
    place(done, 85, 158, 50, 14);
    done->SetDefault();
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateRevokeButton(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RevokeSelected(); }, IDC_SUBSCRIBERS_REVOKE);
}

// Names are compared as plain strings, so capitals sort before small letters: "Zoe" comes before
// "adam". The list box has no sorting style and keeps the order of the appends, which guids_
// relies on.
bool CManageSubscribersDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    std::vector<dialogs::history::SubscriberEntry> entries = dialogs::history::ListSubscribers(g_pContactCollection);
    // A sorted list: by display name, contacts of one name in collection order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
        list_->Append(wxString::FromUTF8(entry.name));
        guids_.push_back(entry.guid);
    }
    UpdateRevokeButton();
    return true;
}

std::string CManageSubscribersDlg::GuidAt(int n) const {
    // With two entries, 0 and 1 give a GUID, while 2 and -1 (wxNOT_FOUND) give an empty string.
    return n >= 0 && n < static_cast<int>(guids_.size()) ? guids_[n] : std::string();
}

void CManageSubscribersDlg::UpdateRevokeButton() {
    SetControlEnabled(IDC_SUBSCRIBERS_REVOKE, list_->GetSelection() != wxNOT_FOUND);
}

void CManageSubscribersDlg::RevokeSelected() {
    const int n = list_->GetSelection();
    if (n == wxNOT_FOUND || n >= static_cast<int>(guids_.size())) return;
    CT_ContactBaseInfo row;
    if (!ReadContact(guids_[n], &row)) return;  // the contact went while the dialog was open
    CYesNoDlg ask(6390, this);
    if (ask.DoModal() != IDYES) return;
    const auto outcome = dialogs::history::RevokeSubscriber(guids_[n], revoke);
    if (outcome == dialogs::history::RevokeOutcome::kFailed) {
        // Calling an empty std::function would throw, hence the test. The entry stays listed after
        // a failure, so the user can try again.
        if (show_failure) show_failure("The contact's private access could not be revoked.");
        return;
    }
    if (outcome == dialogs::history::RevokeOutcome::kGone && !ReadContact(guids_[n], &row)) return;
    // The same index is removed from both: taking entry 1 out of A, B, C leaves A, C, with C's
    // GUID now at 1. The button is updated afterwards because the deletion can end the selection.
    list_->Delete(n);
    guids_.erase(guids_.begin() + n);
    UpdateRevokeButton();
}
