// The small prompts other parts of the program run to ask one question or tell one thing:
//  - COkDlg: a message with OK and, given a setting name, "Do not show this message again",
//    which sets that setting to 0; ShowSuppressibleNotice runs it only while the setting is
//    non-zero (a setting that cannot be read counts as 1).
//  - CNoProfileDlg: the warning before sharing without a profile; 6 "Setup Profile...",
//    7 "Continue". Given a setting name its box is offered, and either button stores 0
//    (checked) or 1 in that setting.
//  - COverwriteDlg: 6 overwrite, 7 keep the existing files, IDCANCEL do nothing.
//  - CSuggestAddDlg: GetChoice() 1 new album, 2 folder scan, 0 cancelled.
//  - CEnterPasswordDlg: ends with IDOK only when the whole typed text is the password in
//    force; a wrong one shows 17020 and the dialog stays with the text left in place.
//  - CSetPasswordDlg: existing, new and confirmation; 17020 or 17021 keep it open; IDOK
//    with GetNewPassword() (empty removes the password). The caller stores it.
//  - CInOptionsDlg: which inbox events are announced; OK stores the three settings.
//
// The password dialogs never see the password itself: they ask a check (in the program
// dialogs::AdultPasswordCheck over the user's settings, a salted hash).
//
// Threading: UI thread only. Ownership: the dialogs live on the caller's stack; the option
// store (the user's settings unless a test gives another) must outlive them.
#pragma once

#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/account/prompt_rules.h"

class CLiveOption;
class wxCheckBox;
class wxTextCtrl;

inline constexpr int IDC_PROMPT_MESSAGE = 12052;
inline constexpr int IDC_PROMPT_DONT_SHOW = 4195;
inline constexpr int IDC_PROMPT_DONT_WARN = 4189;
inline constexpr int IDC_PROMPT_GROUP = 4085;
inline constexpr int IDC_SUGGEST_NEW_ALBUM = 12154;
inline constexpr int IDC_SUGGEST_SCAN = 12153;
inline constexpr int IDC_ENTER_PASSWORD = 11032;
inline constexpr int IDC_EXISTING_PASSWORD = 11007;
inline constexpr int IDC_NEW_PASSWORD = 11005;
inline constexpr int IDC_CONFIRM_PASSWORD = 11006;
inline constexpr int IDC_INBOX_INVITE = 12149;
inline constexpr int IDC_INBOX_CONTACT = 12150;
inline constexpr int IDC_INBOX_COMMENTS = 12155;

class COkDlg : public CTarvoDlg {
  public:
    // `setting` null or empty: no check box.
    COkDlg(int message_id, const char* setting, wxWindow* parent, CLiveOption* store = nullptr);
    wxCheckBox* GetCheckBox() const { return check_; }

  protected:
    void BuildTemplate() override;

  private:
    std::string message_;
    std::string setting_;
    CLiveOption* store_;
    wxCheckBox* check_ = nullptr;
};

// IDOK when the notice was shown, 0 when its setting silences it.
int ShowSuppressibleNotice(int message_id, const char* setting, wxWindow* parent, CLiveOption* store = nullptr);

class CNoProfileDlg : public CTarvoDlg {
  public:
    CNoProfileDlg(const char* setting, wxWindow* parent, CLiveOption* store = nullptr);
    wxCheckBox* GetCheckBox() const { return check_; }

  protected:
    // The same warning on another template and banner (the share-private prompt): its
    // BuildTemplate makes check_ and the buttons 6 and 7.
    CNoProfileDlg(int template_id, int banner_string_id, int bitmap_id, const char* setting, wxWindow* parent,
                  CLiveOption* store);
    void BuildTemplate() override;
    bool OnInitDialog() override;
    wxCheckBox* check_ = nullptr;

  private:
    void Answer(int id);
    std::string setting_;
    CLiveOption* store_;
};

class COverwriteDlg : public CTarvoDlg {
  public:
    explicit COverwriteDlg(wxWindow* parent);

  protected:
    void BuildTemplate() override;
};

class CSuggestAddDlg : public CTarvoDlg {
  public:
    explicit CSuggestAddDlg(wxWindow* parent);
    int GetChoice() const { return choice_; }

  protected:
    void BuildTemplate() override;

  private:
    int choice_ = 0;
};

class CEnterPasswordDlg : public CTarvoDlg {
  public:
    CEnterPasswordDlg(dialogs::PasswordCheck current, wxWindow* parent);
    wxTextCtrl* GetEdit() const { return edit_; }

  protected:
    void BuildTemplate() override;

  private:
    void OnOK();
    dialogs::PasswordCheck current_;
    wxTextCtrl* edit_ = nullptr;
};

class CSetPasswordDlg : public CTarvoDlg {
  public:
    CSetPasswordDlg(dialogs::PasswordCheck current, wxWindow* parent);
    const std::string& GetNewPassword() const { return new_password_; }

  protected:
    void BuildTemplate() override;

  private:
    void OnOK();
    dialogs::PasswordCheck current_;
    std::string new_password_;
    wxTextCtrl* existing_ = nullptr;
    wxTextCtrl* new_ = nullptr;
    wxTextCtrl* confirm_ = nullptr;
};

class CInOptionsDlg : public CTarvoDlg {
  public:
    explicit CInOptionsDlg(wxWindow* parent, CLiveOption* store = nullptr);

  protected:
    void BuildTemplate() override;

  private:
    void OnOK();
    CLiveOption* store_;
    wxCheckBox* invite_ = nullptr;
    wxCheckBox* contact_ = nullptr;
    wxCheckBox* comments_ = nullptr;
};
