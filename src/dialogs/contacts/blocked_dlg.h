// CBlockedDlg: the ignored contacts. Lists each ignored member (name and date) and takes
// members off the list, the selected ones (the button or the Delete key) or all at once. A
// thin view over dialogs::contacts::CBlockedListLogic; the changes are stored at once, OK and
// Escape differ only in the result.
//
// Threading: UI thread only; modal use (DoModal).
#pragma once

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/contacts/blocked_list_logic.h"

class CCustomListCtrl;

inline constexpr int IDD_BLOCKED = 5108;
inline constexpr int IDC_BLOCKED_LIST = 4191;
inline constexpr int IDC_BLOCKED_REMOVE = 2025;
inline constexpr int IDC_BLOCKED_CLEAR = 2022;

class CBlockedDlg : public CTarvoDlg {
  public:
    explicit CBlockedDlg(wxWindow* parent, dialogs::contacts::BlockedListServices services =
                                               dialogs::contacts::DefaultBlockedListServices());
    CCustomListCtrl* List() const { return list_; }
    dialogs::contacts::CBlockedListLogic& Logic() { return logic_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void Fill();
    void OnRemoveSelected();
    void OnClearAll();

    dialogs::contacts::CBlockedListLogic logic_;
    CCustomListCtrl* list_ = nullptr;
};
