// The two small dialogs on the way online. CClientLoginDlg asks the signed-out user for the
// password of the current profile (its user name is fixed) and whether to sign in
// automatically next time; it ends with IDOK (the password and AutoLogin stored), IDCANCEL, or
// 200 (create or add another account: the frame switches user). CConfirmLoginDlg asks whether
// to sign in now (IDOK "Sign In", IDCANCEL).
//
// Neither talks to the network. While CClientLoginDlg is open the program's record of open
// dialogs says a sign-in dialog is in front, so the frame starts no second sign-in.
//
// Threading: UI thread only. Ownership: on the caller's stack; the settings store (the user's
// unless a test gives another) outlives them.
#pragma once

#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"

class CLiveOption;
class CStaticLink;
class wxCheckBox;
class wxTextCtrl;
namespace controls {
class OpenDialogMark;
}

inline constexpr int IDD_CLIENT_LOGIN = 5112;
inline constexpr int IDD_CONFIRM_LOGIN = 14126;
inline constexpr int IDC_LOGIN_USERNAME = 4076;
inline constexpr int IDC_LOGIN_PASSWORD = 4068;
inline constexpr int IDC_LOGIN_AUTO = 4013;
inline constexpr int IDC_LOGIN_SIGN_IN = 4025;
inline constexpr int IDC_LOGIN_OTHER_ACCOUNT = 4109;
inline constexpr int IDC_LOGIN_LOST_PASSWORD = 12174;
inline constexpr int kLoginOtherAccount = 200;

class CClientLoginDlg : public CTarvoDlg {
  public:
    explicit CClientLoginDlg(wxWindow* parent, CLiveOption* store = nullptr);
    ~CClientLoginDlg() override;

    wxTextCtrl* GetUserEdit() const { return user_; }
    wxTextCtrl* GetPasswordEdit() const { return password_; }
    wxCheckBox* GetAutoCheck() const { return auto_; }
    CStaticLink* GetOtherAccountLink() const { return other_; }
    // What the user typed when the dialog ended with IDOK.
    const std::string& GetPassword() const { return typed_password_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnSignIn();

    CLiveOption* store_;
    wxTextCtrl* user_ = nullptr;
    wxTextCtrl* password_ = nullptr;
    wxCheckBox* auto_ = nullptr;
    CStaticLink* other_ = nullptr;
    std::string typed_password_;
    std::unique_ptr<controls::OpenDialogMark> mark_;
};

class CConfirmLoginDlg : public CTarvoDlg {
  public:
    explicit CConfirmLoginDlg(wxWindow* parent);

  protected:
    void BuildTemplate() override;
};
