// CManageSubscribersDlg: "Manage Private Access". Lists the contacts the user gave private
// access (sorted by display name) and revokes the chosen one's access after a yes/no question;
// the contact is told through a permission update. A revoke that could not be saved is
// reported once, after the attempt.
//
// Threading: UI thread only; modal use. Ownership: each entry carries its contact's GUID.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/history/subscribers_list.h"

class wxListBox;

inline constexpr int IDD_MANAGE_SUBSCRIBERS = 5131;
inline constexpr int IDC_SUBSCRIBERS_LIST = 4116;
inline constexpr int IDC_SUBSCRIBERS_REVOKE = 12068;

class CManageSubscribersDlg : public CTarvoDlg {
  public:
    explicit CManageSubscribersDlg(wxWindow* parent);

    // Withdraws the access (services::RevokePrivateAccess unless a test replaces it).
    std::function<bool(const std::string& guid)> revoke;
    // Tells the user a revoke could not be saved.
    std::function<void(const std::string& text)> show_failure;

    wxListBox* GetList() const { return list_; }
    // The GUID of entry `n` ("" when there is none).
    std::string GuidAt(int n) const;
    void RevokeSelected();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void UpdateRevokeButton();

    wxListBox* list_ = nullptr;
    std::vector<std::string> guids_;  // by entry, in the list's order
};
