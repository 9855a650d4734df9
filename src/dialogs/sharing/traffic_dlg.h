// CManageTrafficDlg: "Manage Transfers": every transfer in progress (pictures downloaded from
// and sent to contacts, hosted web-album uploads) with its counterpart, state, speed and time
// left, refreshed four times a second; a right click offers Cancel for the selected rows.
//
// A thin view over dialogs::TrafficTable (model/sharing/traffic_rules.h): each 250 ms tick
// reconciles the rows by id and writes only the cells whose text changed. Uploads and hosted
// uploads are drawn blue, downloads green; a click on a column header sorts by it (again:
// the other way round). The selection follows its transfers when rows move.
//
// Threading: UI thread only; modal (DoModal). Ownership: on the caller's stack; the transfer
// source is shared.
#pragma once

#include <wx/longlong.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/sharing/traffic_rules.h"

class CCustomListCtrl;
class wxMenu;

inline constexpr int IDD_MANAGE_TRAFFIC = 14114;
inline constexpr int IDC_TRAFFIC_LIST = 12109;
inline constexpr int ID_TRAFFIC_CANCEL = 2071;
inline constexpr int kTrafficRefreshMs = 250;

class CManageTrafficDlg : public CTarvoDlg {
  public:
    explicit CManageTrafficDlg(wxWindow* parent,
                               std::shared_ptr<dialogs::ITrafficSource> source = dialogs::DefaultTrafficSource());
    ~CManageTrafficDlg() override;

    // One refresh of the list (what each timer tick does).
    void Tick();
    CCustomListCtrl* GetList() const { return list_; }
    const dialogs::TrafficTable& Table() const { return table_; }
    // Cells written into the list since the dialog opened.
    long CellWrites() const { return cell_writes_; }
    // Whether the right-click menu would offer Cancel.
    bool CanCancel() const;
    // Cancels the transfers of the selected rows, each by its kind.
    void CancelSelected();
    // A click on the header of `column`.
    void SortByColumn(int column);
    // Shows the right-click menu and answers the command chosen (0 for none). The menu is
    // shown at the mouse by default; tests answer it.
    std::function<int(wxMenu& menu)> track_menu;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    class ListView;
    void OnRightClick();

    std::shared_ptr<dialogs::ITrafficSource> source_;
    dialogs::TrafficTable table_;
    std::unique_ptr<ListView> view_;
    CCustomListCtrl* list_ = nullptr;
    wxTimer timer_;
    long cell_writes_ = 0;
    // Where and when the last menu was done with: the second context-menu event of the same
    // right press opens none.
    static constexpr int kSameGestureMs = 300;
    wxPoint last_menu_at_ = wxDefaultPosition;
    wxLongLong last_menu_done_ = 0;
};
