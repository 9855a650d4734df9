/*
 * Shows one picture with its name, description and owner in a modal form and collects a typed
 * comment on it. The caller must set the file and owner rows before the dialog is initialised,
 * because OnInitDialog reads them once to fill the labels and decode the thumbnail. The text is
 * capped by LimitComment while editing and again on OK, then kept as UTF-8 for the caller. A
 * double click on the picture arrives as a window message and opens the properties of the GUID
 * that was shown.
 */
#include "dialogs/pictures/comment_dlg.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/static_pic.h"
#include "controls/window_message.h"
#include "database/db_tables.h"
#include "database/record_helpers.h"
#include "dialogs/albums/select_album_helpers.h"
#include "dialogs/pictures/properties_dlg.h"
#include "pictures/album_cards.h"

namespace {

constexpr int kCommentBanner = 14176;

wxStaticText* AddText(wxWindow* dlg, int id, const wxString& text, const wxRect& r) {
    return new wxStaticText(dlg, id, text, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
}

}  // namespace

CCommentDlg::CCommentDlg(wxWindow* parent) : CTarvoDlg(IDD_COMMENT, parent, 6420, kCommentBanner) {
    SetTemplate(250, 200, "Comment");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The cut after a change is deferred and may still be waiting when OK is pressed, so
            // cutting here keeps an overlong text out of comment_.
            LimitComment();
            comment_ = edit_->GetValue().utf8_string();
            EndModal(IDOK);
        },
        IDOK);
    Bind(controls::EVT_WINDOW_MESSAGE, &CCommentDlg::OnMessage, this);
}

CCommentDlg::~CCommentDlg() {
    // bitmap_ is a member and is destroyed before the base class destroys the child windows, so
    // the control must drop its pointer first.
    if (picture_) picture_->SetBitmap(nullptr);
}

void CCommentDlg::BuildTemplate() {
    wxRect r = DluRect(7, 7, 236, 76);
    new CGrpBox(this, 16021, "Picture", r.GetPosition(), r.GetSize());
    r = DluRect(14, 19, 58, 58);
    picture_ = new CRoundedPic(this, IDC_COMMENT_PICTURE, r.GetPosition(), r.GetSize());
    picture_->SetOwner(this);
    const struct {
        int id;
        const char* label;
    } rows[] = {{IDC_COMMENT_FILE_NAME, "Filename:"}, {IDC_COMMENT_DESCRIPTION, "Description:"},
                {IDC_COMMENT_OWNER, "Owner:"}};
    // The rows sit at y 24, 40 and 56; their value labels start empty and are found again by id in
    // OnInitDialog.
    int y = 24;
    for (const auto& row : rows) {
        AddText(this, wxID_ANY, row.label, DluRect(80, y, 50, 9));
        AddText(this, row.id, wxString(), DluRect(132, y, 104, 9));
        y += 16;
    }
    r = DluRect(7, 88, 236, 86);
    new CGrpBox(this, 12125, "Comment", r.GetPosition(), r.GetSize());
    AddText(this, wxID_ANY, "Send this comment to the owner's Inbox:", DluRect(14, 100, 222, 9));
    r = DluRect(14, 112, 222, 56);
    edit_ = new wxTextCtrl(this, IDC_COMMENT_TEXT, wxString(), r.GetPosition(), r.GetSize(),
                           wxTE_MULTILINE | wxTE_WORDWRAP);
    // The multi-line edit of the toolkit has no maximum length: each change is cut back, right
    // after the change (the toolkit's text may not be changed while it reports the insertion).
    edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // Further changes before the deferred call runs share its one cut.
        if (cut_pending_ || edit_->GetLastPosition() <= static_cast<long>(kCommentMaxLength)) return;
        cut_pending_ = true;
        CallAfter([this] {
            cut_pending_ = false;
            LimitComment();
        });
    });
    r = DluRect(136, 180, 50, 14);
    new CDlgButton(this, IDOK, "&OK", r.GetPosition(), r.GetSize());
    r = DluRect(193, 180, 50, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}

bool CCommentDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    auto set = [this](int id, const std::string& text) {
        if (auto* t = dynamic_cast<wxStaticText*>(GetDlgItem(id))) t->SetLabel(wxString::FromUTF8(text));
    };
    if (file_) {
        set(IDC_COMMENT_FILE_NAME, file_->FI_Name.Value());
        set(IDC_COMMENT_DESCRIPTION, file_->FI_Descrip.Value());
    }
    // The user name stands in when the alias is empty.
    if (owner_) set(IDC_COMMENT_OWNER, owner_->CB_Alias.Value().empty() ? owner_->CB_Usernam.Value()
                                                                        : owner_->CB_Alias.Value());
    if (file_ && !file_->FI_FileGUI.Value().empty()) {
        std::vector<std::uint8_t> bytes;
        if (GetFileThumbnailBytes(file_->FI_FileGUI.Value(), &bytes) && !bytes.empty() &&
            pictures::DecodeJpegToBitmap(bytes.data(), bytes.size(), &bitmap_)) {
            // Set only once the thumbnail has decoded, so without a picture the GUID stays empty
            // and a double click opens nothing.
            shown_guid_ = file_->FI_FileGUI.Value();
            // The thumbnail is stored as the file is: the picture is turned as its record says.
            ApplyPictureRotation(picture_, shown_guid_);
            picture_->SetBitmap(&bitmap_);
            picture_->Refresh();
        }
    }
    edit_->SetFocus();
    return result;
}

void CCommentDlg::LimitComment() {
    const wxString text = edit_->GetValue();
    if (text.length() <= kCommentMaxLength) return;
    // ChangeValue sends no text event, so the cut does not set off the handler again. A pasted
    // text of 6000 characters keeps its first 4998; the limit counts characters, not UTF-8 bytes.
    edit_->ChangeValue(text.Left(kCommentMaxLength));
    edit_->SetInsertionPointEnd();
}

void CCommentDlg::OnMessage(controls::WindowMessageEvent& m) {
    if (m.GetMessage() != kStaticPicDoubleClick) return m.Skip();
    OpenPictureProperties();
}

void CCommentDlg::OpenPictureProperties() {
    // An empty picture has nothing to show.
    if (shown_guid_.empty()) return;
    CFilePropDlg properties(true, nullptr);
    properties.SetFileGuids({shown_guid_});
    properties.SetFileInfo(file_);
    properties.DoModal();
}
