/*
 * Shows the details of one picture, or an explanation when several are selected, and edits their
 * description and content choices. The template is built first with its fields in place;
 * OnInitDialog then takes the first picture's row, either the copy handed in or one read from the
 * database, and decides whether editing is allowed. What was loaded is kept beside the controls,
 * and OnOK passes both to ApplyPictureProperties for the whole list of GUIDs. The GUIDs and the
 * optional row must therefore be set before DoModal.
 */
#include "dialogs/pictures/properties_dlg.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/static_link.h"
#include "core/string_table.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/thumbs/thumb_viewer.h"

namespace {

constexpr int kPropertiesBanner = 14174;
// These three arrays run in parallel: index 2 is IDC_PROP_DATE, label control 16013 and "File
// date:". A new detail needs an entry in each, and the loops' count of 5 raised.
constexpr int kDetailIds[] = {IDC_PROP_NAME, IDC_PROP_SIZE, IDC_PROP_DATE, IDC_PROP_DEPTH, IDC_PROP_RESOLUTION};
constexpr int kLabelIds[] = {16011, 16012, 16013, 16014, 16015};
const char* const kLabels[] = {"File name:", "File size:", "File date:", "Color depth:", "Resolution:"};
// The order matters: item i of the content combo carries check i of the type map, both when
// loading and when OK reads the items back.
constexpr int kContentStrings[] = {8303, 8304, 8305, 8306};

// Turns a null result of the string lookup into an empty string, since building a std::string from
// null is undefined.
std::string Str(int id) {
    const char* text = LoadTarvoString(id);
    return text ? text : "";
}

}  // namespace

CFilePropDlg::CFilePropDlg(bool remote, wxWindow* parent)
    : CTarvoDlg(remote ? IDD_FILE_PROPERTIES_REMOTE : IDD_FILE_PROPERTIES, parent, 6179, kPropertiesBanner),
      remote_(remote),
      row_(std::make_unique<CT_FileInfo>()) {
    SetTemplate(250, 186, "Properties");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
}

CFilePropDlg::~CFilePropDlg() = default;

// The row is copied, so the caller's record need not outlive this call. Null leaves the stored row
// alone and makes OnInitDialog read it from the database.
void CFilePropDlg::SetFileInfo(const CT_FileInfo* row) {
    have_row_ = row != nullptr;
    if (row) row->CopyTo(row_.get());
}

void CFilePropDlg::BuildTemplate() {
    wxRect r = DluRect(7, 7, 236, 84);
    new CGrpBox(this, 4090, "Picture properties", r.GetPosition(), r.GetSize());
    const char* initial = remote_ ? "(Not available)" : "<>";
    // Rows are 13 units apart: the first starts at 21 and the fifth at 21 + 4 * 13 = 73, ending at
    // 82, inside the group box that ends at 91.
    for (int i = 0; i < 5; ++i) {
        r = DluRect(16, 21 + i * 13, 56, 9);
        new wxStaticText(this, kLabelIds[i], kLabels[i], r.GetPosition(), r.GetSize());
        r = DluRect(74, 21 + i * 13, 162, 9);
        new wxStaticText(this, kDetailIds[i], initial, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    }
    // These two texts share the area of the detail rows and start hidden; ShowDetails swaps the
    // two sets. A remote dialog never creates them.
    if (!remote_) {
        r = DluRect(16, 19, 220, 36);
        auto* one = new wxStaticText(this, IDC_PROP_SEVERAL_1,
                                     "More than one picture is selected.  Any changes you make will be applied to each "
                                     "of the selected pictures.\n\nThis allows you to change the descriptions and "
                                     "content settings for all of the selected files at the same time.",
                                     r.GetPosition(), r.GetSize());
        one->Wrap(r.width);
        one->Hide();
        r = DluRect(16, 56, 220, 32);
        auto* two = new wxStaticText(this, IDC_PROP_SEVERAL_2,
                                     "If some of these files have descriptions and other settings you wish to "
                                     "preserve, check the box at the bottom of this dialog - only those files which "
                                     "do not have specific settings will be updated.",
                                     r.GetPosition(), r.GetSize());
        two->Wrap(r.width);
        two->Hide();
    }
    r = DluRect(7, 96, 236, 64);
    new CGrpBox(this, 4091, remote_ ? "" : "Update ", r.GetPosition(), r.GetSize());
    r = DluRect(16, 111, 52, 9);
    new wxStaticText(this, wxID_ANY, "&Description:", r.GetPosition(), r.GetSize());
    r = DluRect(70, 109, 166, 13);
    description_ = new wxTextCtrl(this, IDC_PROP_DESCRIPTION, wxString(), r.GetPosition(), r.GetSize());
    description_->SetMaxLength(dialogs::kPictureDescriptionMaxLength);
    r = DluRect(16, 128, 52, 9);
    new wxStaticText(this, wxID_ANY, "Con&tent:", r.GetPosition(), r.GetSize());
    r = DluRect(70, 126, 166, 13);
    content_ = new CCheckComboBox(this, IDC_PROP_CONTENT, r.GetPosition(), r.GetSize());
    r = DluRect(16, 144, 220, 10);
    overwrite_ = new wxCheckBox(this, IDC_PROP_OVERWRITE,
                                "Multiple files selected: O&verwrite existing descriptions or content choices",
                                r.GetPosition(), r.GetSize());
    overwrite_->Hide();
    r = DluRect(136, 166, 50, 14);
    (new CDlgButton(this, IDOK, "&OK", r.GetPosition(), r.GetSize()))->SetDefault();
    r = DluRect(193, 166, 50, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}

// Both fields are disabled before the first early return, so a missing GUID, a failed read or a
// row without a GUID leaves a dialog that can be looked at and closed but not edited; `editable_`
// stays false and OnOK then stores nothing.
bool CFilePropDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    InitGroupIconCombo(content_);
    for (int id : kContentStrings) content_->AddStringResource(id);
    // Three GUIDs in a local dialog give true; the same three in a remote one give false, and the
    // first picture's details are shown.
    several_ = guids_.size() > 1 && !remote_;
    description_->Disable();
    content_->Disable();
    if (guids_.empty() || guids_.front().empty()) return result;
    if (!have_row_ && !DBGetFileInfoAndWait(guids_.front(), row_.get())) return result;
    if (row_->FI_FileGUI.Value().empty()) return result;
    // Editing depends on the first picture's row alone, even when several are selected.
    editable_ = !remote_ && row_->FI_IsLocal.value != 0;
    description_->Enable(editable_);
    content_->Enable(editable_);
    overwrite_->Show(several_ && editable_);
    ShowDetails(several_);
    // The values as loaded are kept so that OK can hand them over together with the edited ones.
    // With several pictures the fields start from the first one's values.
    loaded_.description = row_->FI_Descrip.Value();
    loaded_.type_map = row_->FI_TypeMap.Value();
    description_->ChangeValue(wxString::FromUTF8(loaded_.description));
    const dialogs::ContentChecks checks = dialogs::ContentChecksOf(loaded_.type_map);
    for (int i = 0; i < 4; ++i) content_->SetItemData(i, checks[static_cast<std::size_t>(i)] ? 1 : 0);
    return result;
}

void CFilePropDlg::ShowDetails(bool several) {
    for (int i = 0; i < 5; ++i) {
        SetControlVisible(kDetailIds[i], !several);
        SetControlVisible(kLabelIds[i], !several);
    }
    if (!remote_) {
        SetControlVisible(IDC_PROP_SEVERAL_1, several);
        SetControlVisible(IDC_PROP_SEVERAL_2, several);
    }
    // With several pictures the detail labels are hidden, so there is no need to fill them.
    if (several) return;
    auto set = [this](int id, const std::string& text) {
        if (auto* t = dynamic_cast<wxStaticText*>(GetDlgItem(id))) t->SetLabel(wxString::FromUTF8(text));
    };
    set(IDC_PROP_NAME, row_->FI_Name.Value());
    const dialogs::PictureDetails details = dialogs::DetailsOf(*row_, Str(6259));
    set(IDC_PROP_SIZE, details.size);
    set(IDC_PROP_DATE, details.date);
    set(IDC_PROP_DEPTH, details.depth);
    set(IDC_PROP_RESOLUTION, details.resolution);
}

// EndModal only asks the modal loop to stop; the controls stay alive until the caller's dialog
// object goes, so they can still be read here. DoModal returns after this handler, by which time
// WasChanged has its final value.
void CFilePropDlg::OnOK() {
    EndModal(IDOK);
    if (!editable_) return;
    dialogs::PropertiesEdit edit;
    edit.description = description_->GetValue().utf8_string();
    for (int i = 0; i < 4; ++i) edit.content[static_cast<std::size_t>(i)] = content_->GetItemData(i) != 0;
    edit.several = several_;
    edit.overwrite = overwrite_->GetValue();
    // The main thumbnail view's record of each changed picture takes what was stored.
    CThumbViewer* viewer = GetThumbViewer();
    // Without a thumbnail viewer the helper gets a null collection, and the GUIDs are still passed
    // on for storing.
    dialogs::StoredPictureRows rows(viewer ? viewer->GetCollection() : nullptr);
    changed_ = dialogs::ApplyPictureProperties(guids_, loaded_, edit, rows) > 0;
}
