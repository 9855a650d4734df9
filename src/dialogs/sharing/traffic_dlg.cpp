/*
 * Shows a transfer source in a list control, driven by a timer. Each Tick lets table_ compare the
 * source with the rows it holds, and table_ writes the differences through ListView into list_.
 * Row i of table_ stands for item i of list_, and both the selection handling and CancelSelected
 * rely on that. The list is made in BuildTemplate and gets its columns in OnInitDialog, before the
 * first Tick writes into them.
 */
#include "dialogs/sharing/traffic_dlg.h"

#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/time.h>

#include <set>
#include <string>

#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/theme.h"
#include "core/string_table.h"

namespace {

constexpr int kTrafficBanner = 14178;
// COLORREF values (0x00BBGGRR): uploads blue, downloads green.
constexpr COLORREF kUploadColour = 0xFF8080;
constexpr COLORREF kDownloadColour = 0x008000;

}  // namespace

// The table's way into the list control. It is made in the dialog's constructor, while list_ is
// still null, so it goes through the dialog at each call instead of keeping the list's pointer.
class CManageTrafficDlg::ListView : public dialogs::ITrafficView {
  public:
    explicit ListView(CManageTrafficDlg* dlg) : dlg_(dlg) {}
    void DeleteRow(int index) override { dlg_->list_->DeleteItem(index); }
    // Inserting at the present item count puts the empty row last; its texts come afterwards
    // through SetCell.
    void AppendRow() override { dlg_->list_->InsertItem(dlg_->list_->GetItemCount(), wxString()); }
    void SetCell(int index, int column, const std::string& text) override {
        // Counts texts written, not rows added, removed or coloured.
        ++dlg_->cell_writes_;
        dlg_->list_->SetItem(index, column, wxString::FromUTF8(text));
    }
    void SetRowKind(int index, dialogs::TransferKind kind) override {
        dlg_->list_->SetItemTextColour(
            index, ColorRefToWx(kind == dialogs::TransferKind::kDownload ? kDownloadColour : kUploadColour));
    }

  private:
    CManageTrafficDlg* dlg_;
};

CManageTrafficDlg::CManageTrafficDlg(wxWindow* parent, std::shared_ptr<dialogs::ITrafficSource> source)
    : CTarvoDlg(IDD_MANAGE_TRAFFIC, parent, 6333, kTrafficBanner),
      source_(std::move(source)),
      view_(std::make_unique<ListView>(this)) {
    SetTemplate(340, 190, "Manage Transfers");
    // The toolkit answers wxID_NONE when the menu is dismissed; callers of track_menu expect 0 for
    // that.
    track_menu = [this](wxMenu& menu) {
        const int chosen = GetPopupMenuSelectionFromUser(menu);
        return chosen == wxID_NONE ? 0 : chosen;
    };
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
}

// The timer's handler calls into this object, so no tick may come once destruction has begun.
CManageTrafficDlg::~CManageTrafficDlg() { timer_.Stop(); }

void CManageTrafficDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    list_ = new CCustomListCtrl(this, IDC_TRAFFIC_LIST, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
    place(list_, 7, 7, 326, 150);
    place(new wxStaticText(this, wxID_ANY, "Right-click on a transfer for management options."), 7, 166, 260, 9);
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    place(ok, 283, 164, 50, 14);
    ok->SetDefault();

    list_->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortByColumn(e.GetColumn()); });
    // One right-click, on a row or below them, or the keyboard's menu key: one menu. The toolkit
    // hands the list two context-menu events for one right press (same place, a moment apart),
    // and an item's right-click a third kind: only the first context-menu event of a gesture
    // opens the menu.
    list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
        const wxLongLong now = wxGetLocalTimeMillis();
        const bool from_mouse = e.GetPosition() != wxDefaultPosition;  // the menu key gives none
        // last_menu_done_ is taken after OnRightClick returns, so the time the menu stays open
        // does not count. A menu left open for 2 s still swallows a repeat at the same point 10 ms
        // after it closes, while a press there 400 ms later opens a new one.
        if (from_mouse && e.GetPosition() == last_menu_at_ && now - last_menu_done_ < kSameGestureMs) return;
        OnRightClick();
        last_menu_at_ = e.GetPosition();
        last_menu_done_ = wxGetLocalTimeMillis();
    });
}

bool CManageTrafficDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    const struct {
        int title, width;
    } columns[] = {{8284, 120}, {8288, 100}, {8287, 230}, {8286, 90}, {8341, 80}};  // the texts fit whole
    // The array needs an entry for each of the kTrafficColumns columns, in the order in which the
    // table numbers its cells.
    for (int c = 0; c < dialogs::kTrafficColumns; ++c) {
        list_->InsertColumn(c, wxString::FromUTF8(LoadTarvoString(columns[c].title)), wxLIST_FORMAT_LEFT,
                            columns[c].width);
    }
    // Fills the list at once; otherwise it would stay empty until the timer's first tick.
    Tick();
    timer_.Start(kTrafficRefreshMs);
    return result;
}

void CManageTrafficDlg::Tick() {
    if (!source_ || !list_) return;
    // The selection belongs to transfers, not to places in the list.
    std::set<std::string> selected;
    // The ids are collected before Refresh, because afterwards an index may mean another transfer.
    // With "b" selected in row 2 and row 0 finished, "b" moves to row 1: the loop below selects
    // row 1 and clears row 2 if that is still marked.
    for (long i = list_->GetFirstSelected(); i != -1; i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (static_cast<std::size_t>(i) < table_.rows().size()) selected.insert(table_.rows()[i].id);
    table_.Refresh(*source_, *view_);
    if (selected.empty()) return;
    for (std::size_t i = 0; i < table_.rows().size(); ++i) {
        const bool want = selected.count(table_.rows()[i].id) != 0;
        const bool has = list_->GetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED) != 0;
        // Only items whose state differs are touched, so an unmoved selection causes no selection
        // events.
        if (want != has)
            list_->SetItemState(static_cast<long>(i), want ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

void CManageTrafficDlg::SortByColumn(int column) {
    if (column < 0 || column >= dialogs::kTrafficColumns) return;
    // The next key depends on the present one, which is how a second click on the same column can
    // turn the order round.
    table_.SetSortKey(dialogs::NextTrafficSortKey(table_.sort_key(), column), *view_);
}

bool CManageTrafficDlg::CanCancel() const { return list_ && list_->GetSelectedItemCount() > 0; }

// Only asks the source to cancel. table_ is left alone during the loop, so the list's indices stay
// valid for it until the end.
void CManageTrafficDlg::CancelSelected() {
    for (long i = list_->GetFirstSelected(); i != -1; i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (static_cast<std::size_t>(i) >= table_.rows().size()) continue;
        const dialogs::TransferRow& row = table_.rows()[i];
        source_->Cancel(row.kind, row.id);
    }
    // The rows change at the next refresh.
}

void CManageTrafficDlg::OnRightClick() {
    wxMenu menu;
    menu.Append(ID_TRAFFIC_CANCEL, wxString::FromUTF8(LoadTarvoString(ID_TRAFFIC_CANCEL)));
    menu.Enable(ID_TRAFFIC_CANCEL, CanCancel());
    // CanCancel is asked again once the menu returns: the refresh timer may have removed the
    // selected rows while it was open.
    if (track_menu && track_menu(menu) == ID_TRAFFIC_CANCEL && CanCancel()) CancelSelected();
}
