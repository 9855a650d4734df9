/*
 * Puts up small modal prompts on CTarvoDlg: BuildTemplate makes the controls, and the button
 * handlers turn what they hold into a result code, a stored setting or a member that the caller
 * reads after DoModal. The rules for settings and passwords sit in the dialogs:: functions, so a
 * handler reads its controls, asks the rule, and then ends the dialog or shows the error and stays
 * open. Prompts that use settings work on g_userOptions when no store is given. The control
 * members are null until BuildTemplate has run, so nothing may read them earlier without a test.
 */
#include "dialogs/account/prompts.h"

#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "core/live_option.h"
#include "core/string_table.h"

namespace {

constexpr int kPromptsProductIcon = 100;
constexpr int kSuggestBitmapId = 14174;
constexpr int kPromptsFormBanner = 14177;

// Wrap breaks the label to the width of the rectangle in pixels, so a longer text grows downwards.
// As with the other helpers here, the parent window owns and destroys the control, so the caller
// must not delete it.
wxStaticText* AddText(wxWindow* dlg, int id, const wxString& text, const wxRect& r) {
    auto* t = new wxStaticText(dlg, id, text, r.GetPosition(), r.GetSize());
    t->Wrap(r.width);
    return t;
}

// Uses just the top left corner of the rectangle: the size stays 32 by 32 pixels, whatever the
// dialog units come to.
void AddIcon(wxWindow* dlg, int icon_id, const wxRect& r) {
    new wxStaticBitmap(dlg, wxID_ANY, LoadResourceIcon(icon_id, 32), r.GetPosition(), wxSize(32, 32));
}

CDlgButton* AddButton(wxWindow* dlg, int id, const wxString& label, const wxRect& r) {
    return new CDlgButton(dlg, id, label, r.GetPosition(), r.GetSize());
}

wxTextCtrl* AddPasswordEdit(wxWindow* dlg, int id, const wxRect& r) {
    return new wxTextCtrl(dlg, id, wxString(), r.GetPosition(), r.GetSize(), wxTE_PASSWORD);
}

// The buffer from utf8_str is a temporary, so it is copied into a string before it goes. A null
// edit reads as empty text, which the password rules then judge like an empty entry.
std::string EditText(const wxTextCtrl* edit) { return edit ? std::string(edit->GetValue().utf8_str()) : ""; }

}  // namespace

// ---- COkDlg

COkDlg::COkDlg(int message_id, const char* setting, wxWindow* parent, CLiveOption* store)
    : CTarvoDlg(5172, parent),
      message_(LoadTarvoString(message_id)),
      setting_(setting ? setting : ""),
      store_(store ? store : &g_userOptions) {
    SetTemplate(230, 86, "Tarvo");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // check_ stays null when no setting was named, so the test also keeps SilenceNotice
            // from being called with an empty name.
            if (check_ && check_->GetValue()) dialogs::SilenceNotice(*store_, setting_);
            EndModal(IDOK);
        },
        IDOK);
}

void COkDlg::BuildTemplate() {
    AddIcon(this, kPromptsProductIcon, DluRect(7, 7, 21, 20));
    AddText(this, IDC_PROMPT_MESSAGE, wxString::FromUTF8(message_), DluRect(36, 9, 187, 40));
    // Without a setting there is nothing to silence, so the box is not made at all.
    if (!setting_.empty()) {
        const wxRect c = DluRect(36, 52, 187, 10);
        check_ = new wxCheckBox(this, IDC_PROMPT_DONT_SHOW, "&Do not show this message again", c.GetPosition(),
                                c.GetSize());
    }
    AddButton(this, IDOK, "&OK", DluRect(90, 67, 50, 14))->SetDefault();
}

// Asks the setting before making any window. A silenced notice returns 0 at once, so callers must
// not take 0 for a refusal. The resolved store is handed on, so the question and a later "do not
// show" act on the same settings.
int ShowSuppressibleNotice(int message_id, const char* setting, wxWindow* parent, CLiveOption* store) {
    CLiveOption& s = store ? *store : g_userOptions;
    if (!dialogs::ShouldShowNotice(s, setting ? setting : "")) return 0;
    COkDlg dlg(message_id, setting, parent, &s);
    return dlg.DoModal();
}

// ---- CNoProfileDlg

CNoProfileDlg::CNoProfileDlg(const char* setting, wxWindow* parent, CLiveOption* store)
    : CNoProfileDlg(14119, 6348, kPromptsFormBanner, setting, parent, store) {
    SetTemplate(260, 104, "Profile");
}

// Does the binding for both kinds of this warning but sets no template size: the public
// constructor calls SetTemplate after delegating here, and a derived class has to do so in its own
// constructor.
CNoProfileDlg::CNoProfileDlg(int template_id, int banner_string_id, int bitmap_id, const char* setting,
                             wxWindow* parent, CLiveOption* store)
    : CTarvoDlg(template_id, parent, banner_string_id, bitmap_id),
      setting_(setting ? setting : ""),
      store_(store ? store : &g_userOptions) {
    // The id is captured by value, so each handler keeps its own button number and passes it to
    // Answer as the result.
    for (int id : {IDYES, IDNO}) {
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { Answer(id); }, id);
    }
    // Escape and the close box go on without a profile, as "Continue" does.
    SetEscapeResult(IDNO);
}

void CNoProfileDlg::BuildTemplate() {
    AddIcon(this, kMessageIconId, DluRect(7, 7, 21, 20));
    AddText(this, wxID_ANY,
            "You have not yet created a profile for yourself.\n\nA profile helps those you share with to know who "
            "you are and makes it more likely that they will view your albums.",
            DluRect(36, 7, 217, 46));
    AddText(this, wxID_ANY, "You may continue without a profile, or set one up right now.", DluRect(36, 56, 217, 10));
    const wxRect c = DluRect(36, 70, 217, 10);
    check_ = new wxCheckBox(this, IDC_PROMPT_DONT_WARN, "Do not &warn me again about my profile", c.GetPosition(),
                            c.GetSize());
    // Starts hidden and disabled, as the layout is the same with or without a setting;
    // OnInitDialog brings the box out when there is a setting to store.
    check_->Hide();
    check_->Disable();
    AddButton(this, IDYES, "Setup Pr&ofile...", DluRect(70, 85, 66, 14))->SetDefault();
    AddButton(this, IDNO, "&Continue", DluRect(142, 85, 50, 14));
}

// check_ is used without a null test, so it must exist once the base call returns. A derived class
// that replaces BuildTemplate therefore has to create the box even when it passes no setting.
bool CNoProfileDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    check_->SetValue(false);
    if (!setting_.empty()) {
        check_->Show();
        check_->Enable();
    }
    return result;
}

// The choice is stored for either button, so an unticked box is written as well and replaces an
// earlier value. Without a setting name nothing is stored and the button number is the whole
// answer.
void CNoProfileDlg::Answer(int id) {
    if (!setting_.empty()) dialogs::StoreWarningChoice(*store_, setting_, check_->GetValue());
    EndModal(id);
}

// ---- COverwriteDlg

COverwriteDlg::COverwriteDlg(wxWindow* parent) : CTarvoDlg(5173, parent) { SetTemplate(250, 86, "Confirm"); }

// No handlers are bound in this class: the ids of the three buttons are the answers, and ending
// the dialog with them is left to the base class.
void COverwriteDlg::BuildTemplate() {
    AddIcon(this, kMessageIconId, DluRect(7, 7, 21, 20));
    AddText(this, wxID_ANY,
            "One of more of the selected files already exists in the destination directory.  Do you want to "
            "overwrite the existing files?  ",
            DluRect(36, 7, 207, 26));
    AddText(this, wxID_ANY,
            "Choose Yes to overwrite these files.  Choose No to leave the existing files in place.  Choose Cancel "
            "to do nothing.",
            DluRect(36, 36, 207, 26));
    AddButton(this, IDYES, "&Yes", DluRect(55, 66, 50, 14))->SetDefault();
    AddButton(this, IDNO, "&No", DluRect(110, 66, 50, 14));
    AddButton(this, IDCANCEL, "&Cancel", DluRect(165, 66, 50, 14));
}

// ---- CSuggestAddDlg

CSuggestAddDlg::CSuggestAddDlg(wxWindow* parent) : CTarvoDlg(14139, parent) {
    SetTemplate(250, 104, "Albums");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // Both actions end with IDOK, so the result code cannot tell them apart; the caller
            // has to read GetChoice() as well.
            choice_ = 1;
            EndModal(IDOK);
        },
        IDC_SUGGEST_NEW_ALBUM);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            choice_ = 2;
            EndModal(IDOK);
        },
        IDC_SUGGEST_SCAN);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // Also clears a choice left from an earlier run of the same object.
            choice_ = 0;
            EndModal(IDCANCEL);
        },
        IDCANCEL);
}

void CSuggestAddDlg::BuildTemplate() {
    const wxRect b = DluRect(7, 7, 62, 25);
    // The picture keeps its size of 93 by 37 pixels; only its position follows the dialog units.
    new wxStaticBitmap(this, wxID_ANY, LoadResourceBitmap(kSuggestBitmapId, 93, 37), b.GetPosition(),
                       wxSize(93, 37));
    AddText(this, wxID_ANY,
            "Create a shareable album - add pictures to a new album or scan disk folders for pictures.",
            DluRect(76, 9, 167, 26));
    // The frame spans x 7 to 243 and y 40 to 76. The two action buttons lie inside it at x 20 to
    // 115 and 135 to 230, 13 units from either side, and Cancel sits below with its right edge at
    // 193 + 50 = 243, in line with the frame.
    const wxRect g = DluRect(7, 40, 236, 36);
    new CGrpBox(this, IDC_PROMPT_GROUP, wxString(), g.GetPosition(), g.GetSize());
    AddButton(this, IDC_SUGGEST_NEW_ALBUM, "&Add New Album...", DluRect(20, 52, 95, 14))->SetDefault();
    AddButton(this, IDC_SUGGEST_SCAN, "&Scan for Pictures...", DluRect(135, 52, 95, 14));
    AddButton(this, IDCANCEL, "&Cancel", DluRect(193, 84, 50, 14));
}

// ---- CEnterPasswordDlg

CEnterPasswordDlg::CEnterPasswordDlg(dialogs::PasswordCheck current, wxWindow* parent)
    : CTarvoDlg(15013, parent, 6230, kPromptsFormBanner), current_(std::move(current)) {
    SetTemplate(196, 52, "Password");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
}

void CEnterPasswordDlg::BuildTemplate() {
    AddText(this, wxID_ANY, "Enter &Password:", DluRect(7, 10, 66, 8));
    edit_ = AddPasswordEdit(this, IDC_ENTER_PASSWORD, DluRect(76, 8, 113, 12));
    AddButton(this, IDOK, "&OK", DluRect(84, 31, 50, 14))->SetDefault();
    AddButton(this, IDCANCEL, "&Cancel", DluRect(139, 31, 50, 14));
    edit_->SetFocus();
}

// The rule returns 0 for a match or the string id of the message to show, so one value serves as
// both test and text. After an error the dialog stays open, and the user can try again without
// limit here.
void CEnterPasswordDlg::OnOK() {
    if (const int error = dialogs::CheckEnteredPassword(current_, EditText(edit_))) {
        ShowErrorBox(error);
        edit_->SetFocus();
        return;
    }
    EndModal(IDOK);
}

// ---- CSetPasswordDlg

CSetPasswordDlg::CSetPasswordDlg(dialogs::PasswordCheck current, wxWindow* parent)
    : CTarvoDlg(15012, parent, 8361, kPromptsFormBanner), current_(std::move(current)) {
    SetTemplate(210, 90, "Password");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
}

void CSetPasswordDlg::BuildTemplate() {
    AddText(this, wxID_ANY, "&Existing Password:", DluRect(7, 10, 80, 8));
    existing_ = AddPasswordEdit(this, IDC_EXISTING_PASSWORD, DluRect(90, 8, 113, 12));
    AddText(this, wxID_ANY, "&New Password:", DluRect(7, 28, 80, 8));
    new_ = AddPasswordEdit(this, IDC_NEW_PASSWORD, DluRect(90, 26, 113, 12));
    AddText(this, wxID_ANY, "Confirm &Password:", DluRect(7, 46, 80, 8));
    confirm_ = AddPasswordEdit(this, IDC_CONFIRM_PASSWORD, DluRect(90, 44, 113, 12));
    AddButton(this, IDOK, "&OK", DluRect(98, 69, 50, 14))->SetDefault();
    AddButton(this, IDCANCEL, "&Cancel", DluRect(153, 69, 50, 14));
    existing_->SetFocus();
}

void CSetPasswordDlg::OnOK() {
    // Read once, so the text that passes the check is exactly the text handed to the caller.
    const std::string typed_new = EditText(new_);
    if (const int error =
            dialogs::CheckNewPassword(current_, EditText(existing_), typed_new, EditText(confirm_))) {
        // The focus goes back to the existing password only when that one was wrong. Any other
        // error, such as a confirmation that differs, sends the user to the new password rather
        // than to the confirmation.
        ShowErrorBox(error);
        (error == dialogs::kPasswordIncorrectStringId ? existing_ : new_)->SetFocus();
        return;
    }
    // Set only after the check has passed. After a cancel GetNewPassword() is still empty, which
    // looks the same as a wish to remove the password, so the caller must test for IDOK first.
    new_password_ = typed_new;
    EndModal(IDOK);
}

// ---- CInOptionsDlg

CInOptionsDlg::CInOptionsDlg(wxWindow* parent, CLiveOption* store)
    : CTarvoDlg(14150, parent), store_(store ? store : &g_userOptions) {
    SetTemplate(250, 102, "Inbox");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
}

void CInOptionsDlg::BuildTemplate() {
    const wxRect g = DluRect(7, 7, 236, 68);
    new CGrpBox(this, IDC_PROMPT_GROUP, "Choose which inbox events you want notifications for:", g.GetPosition(),
                g.GetSize());
    // The boxes are children of the dialog, not of the group box, and are placed over it by
    // coordinates: rows at 24, 40 and 56, each 10 high, so the last ends at 66, above the frame's
    // lower edge at 7 + 68 = 75.
    auto check = [this](int id, const char* label, int y) {
        const wxRect r = DluRect(17, y, 216, 10);
        return new wxCheckBox(this, id, label, r.GetPosition(), r.GetSize());
    };
    invite_ = check(IDC_INBOX_INVITE, "Invitations to view albums", 24);
    contact_ = check(IDC_INBOX_CONTACT, "When someone adds me to their contact list", 40);
    comments_ = check(IDC_INBOX_COMMENTS, "When someone comments on one of my pictures", 56);
    // Read once while the controls are made. A change to the settings while the dialog is open is
    // not seen, and OK overwrites it with the state of the three boxes.
    const dialogs::InboxSignals signals = dialogs::ReadInboxSignals(*store_);
    invite_->SetValue(signals.invite);
    contact_->SetValue(signals.contact);
    comments_->SetValue(signals.comments);
    AddButton(this, IDOK, "&OK", DluRect(138, 82, 50, 14))->SetDefault();
    AddButton(this, IDCANCEL, "&Cancel", DluRect(193, 82, 50, 14));
}

void CInOptionsDlg::OnOK() {
    // The values are given by position, so their order has to follow that of InboxSignals;
    // swapping two would still compile and store the wrong choices.
    dialogs::StoreInboxSignals(*store_, {invite_->GetValue(), contact_->GetValue(), comments_->GetValue()});
    EndModal(IDOK);
}
