// The account chooser, and the choice of the profile to start with it.
//
// CAccountMgmtDlg lists the stored profiles that have both a user name and a screen name as
// "user (screen name)", sorted, the first selected. OK (the button, Enter, a double click)
// with a line selected ends with IDOK and stores the choice as DefaultUser when "Always sign
// in with the selected account" is checked, else clears DefaultUser; with nothing selected
// it stays open. The link ends it with 101 (create or add an account).
//
// ChooseUserProfile runs the choice rule (dialogs/model/account/profiles.h) with this chooser
// and account creation (account_create_dlgs.h).
//
// Threading: UI thread only. Ownership: the store is the caller's and outlives the dialog.
#pragma once

#include <functional>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/account/profiles.h"

class CStaticLink;
class wxCheckBox;
class wxListBox;

inline constexpr int IDD_ACCOUNT_MGMT = 14121;
inline constexpr int IDC_ACCOUNT_LIST = 12121;
inline constexpr int IDC_ACCOUNT_NEW = 12123;
inline constexpr int IDC_ACCOUNT_ALWAYS = 12136;

class CAccountMgmtDlg : public CTarvoDlg {
  public:
    CAccountMgmtDlg(wxWindow* parent, const dialogs::ProfileStore& store);

    // The chosen profile's id after IDOK; true when there is one.
    bool GetSelectedProfile(std::string* id) const;
    wxListBox* GetList() const { return list_; }
    wxCheckBox* GetAlwaysCheck() const { return always_; }
    CStaticLink* GetNewAccountLink() const { return link_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillProfileList();
    void OnOK();

    const dialogs::ProfileStore& store_;
    wxListBox* list_ = nullptr;
    wxCheckBox* always_ = nullptr;
    CStaticLink* link_ = nullptr;
    std::string selected_;
};

namespace dialogs {

// The profile to start (`force` on a switch of user); false when the user gave up, or when
// `ending` answers true (the program was asked to end: nothing more is shown).
bool ChooseUserProfile(wxWindow* parent, const ProfileStore& store, bool force, std::string* profile_id,
                       std::function<bool()> ending = nullptr);

}  // namespace dialogs
