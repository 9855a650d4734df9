/*
 * Asks for the password of the current profile, or just whether to sign in now, and leaves the
 * signing in to the caller. The sign-in dialog fills its controls from the settings when it opens,
 * checks the input on "Sign In!", and writes to the settings only once the check has passed. Its
 * link for another account ends the dialog through a click callback with a result code of its own.
 * The confirmation dialog keeps no state: its result code is the whole answer.
 */
#include "dialogs/account/sign_in_dlg.h"

#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/model/dialog/open_dialogs.h"
#include "controls/resource_images.h"
#include "controls/static_link.h"
#include "core/live_option.h"
#include "dialogs/model/account/account_creation.h"

namespace {

constexpr int kSignInBanner = 14177;
constexpr int kSignInLostPasswordLink = 5;

// A click callback gets only the link and a number, so the dialog is found through the link's
// top-level window and the number becomes its result: kLoginOtherAccount makes DoModal return 200.
// EndModal is valid only for a dialog running modally, hence the test.
void EndWith(CStaticLink* link, std::intptr_t result) {
    if (auto* dlg = dynamic_cast<wxDialog*>(wxGetTopLevelParent(link)); dlg && dlg->IsModal()) {
        dlg->EndModal(static_cast<int>(result));
    }
}

std::string EditText(const wxTextCtrl* edit) { return edit->GetValue().utf8_string(); }

}  // namespace

// ---- CClientLoginDlg

CClientLoginDlg::CClientLoginDlg(wxWindow* parent, CLiveOption* store)
    : CTarvoDlg(IDD_CLIENT_LOGIN, parent, 6325, kSignInBanner), store_(store ? store : &g_userOptions) {
    SetTemplate(226, 104, "Tarvo Sign In");
    // BuildTemplate makes no button with IDOK, but an IDOK command that arrives another way must
    // pass the same check as the visible button.
    for (int id : {IDOK, IDC_LOGIN_SIGN_IN}) {
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnSignIn(); }, id);
    }
}

// Defined here because the header only declares OpenDialogMark, and destroying the unique_ptr
// needs the full type.
CClientLoginDlg::~CClientLoginDlg() = default;

void CClientLoginDlg::BuildTemplate() {
    // The offset of 2 centres a 9-unit label on its 13-unit edit: for y = 7 the edit covers 7 to
    // 20 and the label 9 to 18.
    auto label = [this](const wxString& text, int y) {
        const wxRect r = DluRect(7, y + 2, 50, 9);
        new wxStaticText(this, wxID_ANY, text, r.GetPosition(), r.GetSize());
    };
    label("&Username:", 7);
    wxRect r = DluRect(60, 7, 159, 13);
    user_ = new wxTextCtrl(this, IDC_LOGIN_USERNAME, wxString(), r.GetPosition(), r.GetSize());
    user_->Disable();
    label("&Password:", 24);
    r = DluRect(60, 24, 159, 13);
    password_ = new wxTextCtrl(this, IDC_LOGIN_PASSWORD, wxString(), r.GetPosition(), r.GetSize(), wxTE_PASSWORD);
    r = DluRect(60, 41, 159, 10);
    auto_ = new wxCheckBox(this, IDC_LOGIN_AUTO, "Sign me in &automatically", r.GetPosition(), r.GetSize());
    r = DluRect(60, 54, 159, 10);
    auto* lost = new CStaticLink(this, IDC_LOGIN_LOST_PASSWORD, "Click here to retrieve a lost password",
                                 r.GetPosition(), r.GetSize());
    lost->SetClickCallback(OpenWebLinkOnClick, kSignInLostPasswordLink);
    r = DluRect(7, 68, 212, 10);
    other_ = new CStaticLink(this, IDC_LOGIN_OTHER_ACCOUNT, "Create a new account or sign in with a different account",
                             r.GetPosition(), r.GetSize());
    other_->SetClickCallback(EndWith, kLoginOtherAccount);
    r = DluRect(110, 84, 55, 14);
    (new CDlgButton(this, IDC_LOGIN_SIGN_IN, "&Sign In!", r.GetPosition(), r.GetSize()))->SetDefault();
    r = DluRect(169, 84, 50, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}

bool CClientLoginDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    // Held until the dialog object is destroyed, not merely until EndModal, so the object should
    // not be kept long after DoModal returns.
    mark_ = std::make_unique<controls::OpenDialogMark>(controls::DialogKind::kSignIn);
    std::string user, password;
    uint32_t auto_login = 0;
    store_->GetString("Username", &user);
    store_->GetString("Password", &password);
    // A setting that cannot be read counts as off: the box is clear and the password edit starts
    // empty.
    if (!store_->GetInt("AutoLogin", &auto_login)) auto_login = 0;
    // ChangeValue, unlike SetValue, sends no text event, so filling the edits does not look like
    // typing.
    user_->ChangeValue(wxString::FromUTF8(user));
    // Without automatic sign-in the remembered password is not shown (nor kept in the edit).
    password_->ChangeValue(auto_login != 0 ? wxString::FromUTF8(password) : wxString());
    password.assign(password.size(), '\0');
    auto_->SetValue(auto_login != 0);
    user_->SelectAll();
    password_->SelectAll();
    // The user-name edit is read-only here (and a disabled edit takes no focus): the typing
    // goes to the password.
    password_->SetFocus();
    return result;
}

// A non-zero result is the message to show; the dialog then stays open with nothing stored. The
// user name is checked too, although it cannot be edited here, as the profile may have none.
void CClientLoginDlg::OnSignIn() {
    const std::string user = EditText(user_);
    const std::string password = EditText(password_);
    if (const int message = dialogs::ValidateSignIn(user, password); message != 0) {
        ShowErrorBox(message);
        return;
    }
    // Stored whether or not the box is ticked; the box decides only AutoLogin. With 0 stored
    // there, the next opening leaves the password edit empty.
    store_->SetString("Password", password);
    store_->SetInt("AutoLogin", auto_->GetValue() ? 1 : 0);
    // Set on this path alone, so GetPassword() is empty after a cancel or after the link for
    // another account.
    typed_password_ = password;
    EndModal(IDOK);
}

// ---- CConfirmLoginDlg

CConfirmLoginDlg::CConfirmLoginDlg(wxWindow* parent) : CTarvoDlg(IDD_CONFIRM_LOGIN, parent) {
    SetTemplate(220, 62, "Confirm");
}

void CConfirmLoginDlg::BuildTemplate() {
    wxRect r = DluRect(7, 7, 24, 24);
    // Only the position comes from the rectangle; the picture is 32 by 32 pixels.
    new wxStaticBitmap(this, wxID_ANY, LoadResourceBitmap(kSignInBanner, 32, 32), r.GetPosition(), wxSize(32, 32));
    r = DluRect(36, 7, 177, 30);
    auto* text = new wxStaticText(this, wxID_ANY,
                                  "To share albums, manage your contacts or use the Inbox - please sign in to the "
                                  "Tarvo Network.",
                                  r.GetPosition(), r.GetSize());
    text->Wrap(r.width);
    r = DluRect(104, 42, 52, 14);
    (new CDlgButton(this, IDOK, "&Sign In", r.GetPosition(), r.GetSize()))->SetDefault();
    r = DluRect(161, 42, 52, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}
