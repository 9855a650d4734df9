/*
 * Shows the rows held by logic_ and passes the user's removals back to it. OnInitDialog reloads
 * the logic and Fill copies its rows in order, so list row i stands for entry i of logic_.Rows().
 * OnRemoveSelected relies on that match when it sends list indexes to the logic, and keeps it by
 * deleting the same rows from the list. Sorting the list alone would break it.
 */
#include "dialogs/contacts/blocked_dlg.h"

#include <wx/stattext.h>

#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "core/string_table.h"
#include "controls/gui_helpers.h"

namespace {

}  // namespace

CBlockedDlg::CBlockedDlg(wxWindow* parent, dialogs::contacts::BlockedListServices services)
    : CTarvoDlg(IDD_BLOCKED, parent, 8046, 14175), logic_(std::move(services)) {
    SetTemplate(260, 178, "Contacts");
}

void CBlockedDlg::BuildTemplate() {
    Place(new CGrpBox(this, 4085, wxString()), DluRect(6, 3, 248, 150));
    const wxRect text_rect = DluRect(14, 15, 232, 26);
    auto* text = Place(new wxStaticText(this, wxID_ANY,
                                        "These people are currently ignored - their pictures will not appear in "
                                        "search results, they cannot chat with you, and they cannot invite you to "
                                        "view their albums."),
                       text_rect);
    // Wrapping needs the width in pixels, which is known only after the conversion from dialog
    // units.
    text->Wrap(text_rect.width);
    list_ = Place(new CCustomListCtrl(this, IDC_BLOCKED_LIST, wxDefaultPosition, wxDefaultSize,
                                      wxLC_REPORT | wxBORDER_SUNKEN),
                  DluRect(14, 44, 232, 102));
    Place(new CDlgButton(this, IDC_BLOCKED_REMOVE, "&Remove Selected"), DluRect(6, 158, 70, 14));
    Place(new CDlgButton(this, IDC_BLOCKED_CLEAR, "Clear &All"), DluRect(82, 158, 56, 14));
    auto* ok = Place(new CDlgButton(this, IDOK, "&OK"), DluRect(204, 158, 50, 14));
    ok->SetDefault();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveSelected(); }, IDC_BLOCKED_REMOVE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClearAll(); }, IDC_BLOCKED_CLEAR);
    // Other keys are skipped on, so the list keeps its own keyboard handling.
    list_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
        if (e.GetKeyCode() == WXK_DELETE)
            OnRemoveSelected();
        else
            e.Skip();
    });
}

bool CBlockedDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    const int alias_width = 150;
    list_->InsertColumn(0, wxString::FromUTF8(LoadTarvoString(8043)), wxLIST_FORMAT_LEFT, alias_width);
    // Fills the remaining width less one pixel, but at least 40: a client width of 400 gives 249,
    // while 180 would leave 29 and so gives 40.
    list_->InsertColumn(1, wxString::FromUTF8(LoadTarvoString(8044)), wxLIST_FORMAT_LEFT,
                        std::max(40, list_->GetClientSize().x - alias_width - 1));
    logic_.Reload();
    Fill();
    list_->SelectIfInRange(0);
    return true;
}

void CBlockedDlg::Fill() {
    list_->Freeze();
    list_->DeleteAllItems();
    for (const auto& row : logic_.Rows()) {
        const long i = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(row.name));
        list_->SetItem(i, 1, wxString::FromUTF8(row.date));
    }
    list_->Thaw();
}

void CBlockedDlg::OnRemoveSelected() {
    std::vector<std::size_t> selected;
    for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected.push_back(static_cast<std::size_t>(i));
    if (selected.empty()) return;
    // The logic removes first and reports which rows went; the list then deletes those in reverse.
    // For rows 1 and 3, row 3 goes before row 1; starting with 1 would move old row 4 into place 3
    // and delete the wrong line.
    const auto removal = logic_.RemoveSelected(selected);
    // Only the rows that went are deleted: the others keep their place and their selection.
    for (auto it = removal.removed.rbegin(); it != removal.removed.rend(); ++it) list_->DeleteItem(static_cast<long>(*it));
    // A negative value leaves the selection alone.
    if (removal.select >= 0) list_->SelectIfInRange(removal.select);
    list_->Refresh();
}

void CBlockedDlg::OnClearAll() {
    logic_.ClearAll();
    // Refilled from the logic rather than just emptied, so the list matches whatever the logic
    // still holds.
    Fill();
    list_->Refresh();
}
