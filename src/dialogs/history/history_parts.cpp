/*
 * Runs a window in which a list of viewed things drives a picture area and a second list of the
 * people who viewed them. Opening it loads the records, then ChangeSort fills the upper list and
 * selects its first row; a selection goes through SelectRow, which empties the lower list and lets
 * the derived class show the record and fetch its viewers. Rows in both lists hold bare pointers
 * into the caches, so rows are emptied before the records they point at. filling_ keeps selections
 * made by the code itself from being handled as the user's.
 */
#include "dialogs/history/history_parts.h"

#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/painters.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/wx_window_target.h"
#include "core/live_event.h"
#include "core/registered_messages.h"
#include "database/db_contacts.h"
#include "database/db_files.h"
#include "mainwnd/dialog_launcher.h"
#include "pictures/album_cards.h"
#include "services/contacts.h"
#include "services/view_history.h"

namespace dialogs {

void CHistoryPictureCells::Create(wxWindow* parent, const wxRect& rect, int count) {
    parent_ = parent;
    // The arrays have room for kCount cells, so a count of 0 becomes 1 and 20 becomes 8; count_
    // then bounds every loop over the cells.
    count_ = std::clamp(count, 1, kCount);
    frame_ = new CRoundedFrame(parent, 12110, rect.GetPosition(), rect.GetSize());
    if (count_ == 1) {
        // A centred square with at least 6 pixels around it: a 100 x 80 frame gives a side of 68,
        // placed at (16, 6).
        const int side = std::min(rect.width, rect.height) - 12;
        auto* pic = new CRoundedPic(frame_, kIds[0], wxPoint((rect.width - side) / 2, (rect.height - side) / 2),
                                    wxSize(side, side));
        pic->SetBorder(true);
        pic->SetOwner(parent);
        cells_[0] = pic;
        return;
    }
    // Four cells a row, two rows, squares as large as the frame allows with a margin of 4.
    const int gap = 4;
    // Four cells need five gaps across and two need three gaps down; the tighter direction
    // decides. A 200 x 90 frame allows 45 across but 39 down, so the side is 39, with left 16 and
    // top 4 centring the block.
    const int side = std::min((rect.width - 5 * gap) / 4, (rect.height - 3 * gap) / 2);
    const int left = (rect.width - (4 * side + 3 * gap)) / 2;
    const int top = (rect.height - (2 * side + gap)) / 2;
    for (int i = 0; i < count_; ++i) {
        const wxPoint at(left + (i % 4) * (side + gap), top + (i / 4) * (side + gap));
        cells_[i] = new CRoundedPic(frame_, kIds[i], at, wxSize(side, side));
        cells_[i]->SetOwner(parent);
    }
}

void CHistoryPictureCells::Set(int i, const std::string& guid, RenditionPtr rendition) {
    if (i < 0 || i >= count_ || !cells_[i]) return;
    int rotation = 0;
    // The rotation is looked up only for a cell that gets a picture; if the lookup fails the
    // picture is shown unrotated.
    if (rendition && !guid.empty()) {
        CT_FileInfo file;
        if (DBGetFileInfoAndWait(guid, &file)) rotation = file.FI_Rotate.value;
    }
    // The cell points at the rendition kept here; the old one goes only after the cell let go.
    cells_[i]->SetImage(rendition.get());
    cells_[i]->SetRotation(rotation);
    // The GUID is kept only together with a rendition, so a picture without a thumbnail leaves an
    // empty cell: GuidAt gives "" and a double click opens nothing.
    shown_[i] = {rendition ? guid : std::string(), std::move(rendition)};
    cells_[i]->Refresh();
}

void CHistoryPictureCells::ShowAlbum(const std::string& album_guid) {
    std::vector<std::pair<std::string, RenditionPtr>> thumbs;
    if (!album_guid.empty()) pictures::GetAlbumThumbnails(count_, album_guid, &thumbs);
    // Runs over every cell, not just the thumbnails found: with 3 of them, cells 3 to 7 are
    // emptied, and an empty album GUID empties them all.
    for (int i = 0; i < count_; ++i) {
        if (i < static_cast<int>(thumbs.size())) {
            Set(i, thumbs[i].first, thumbs[i].second);
        } else {
            Set(i, "", nullptr);
        }
    }
}

void CHistoryPictureCells::ShowPicture(const std::string& file_guid) {
    RenditionPtr rendition;
    if (file_guid.empty() || !pictures::GetFileThumbnailRendition(file_guid, &rendition)) rendition.reset();
    Set(0, file_guid, rendition);
    for (int i = 1; i < count_; ++i) Set(i, "", nullptr);
}

void CHistoryPictureCells::Clear() {
    for (int i = 0; i < count_; ++i) Set(i, "", nullptr);
}

std::string CHistoryPictureCells::GuidAt(int i) const {
    return i >= 0 && i < count_ ? shown_[i].first : std::string();
}

int CHistoryPictureCells::ShownCount() const {
    int n = 0;
    for (int i = 0; i < count_; ++i) n += shown_[i].second ? 1 : 0;
    return n;
}

bool CHistoryPictureCells::OnMessage(controls::WindowMessageEvent& message) {
    if (message.GetMessage() != kStaticPicDoubleClick) return false;
    // The message carries the image, not the cell, so the cell is found by comparing that pointer
    // with the renditions kept in shown_. A double click that matches no filled cell still returns
    // true and is not passed on.
    const auto* image = reinterpret_cast<const CLiveImageObject*>(message.GetLParam());
    for (int i = 0; i < count_; ++i) {
        if (!image || shown_[i].second.get() != image || shown_[i].first.empty()) continue;
        const std::string guid = shown_[i].first;
        mainwnd::DialogLauncher().ShowPictureViewer(parent_, guid);
        break;
    }
    return true;
}

CHistoryNotices::~CHistoryNotices() { Unsubscribe(); }

void CHistoryNotices::Subscribe(wxWindow* window, const char* name,
                                std::function<void(const std::vector<std::string>&)> handle) {
    // Dropping the earlier subscription first keeps at most one per object. The handler, message
    // number and binding are in place before SubscribeWindow, so that a notice finds them ready.
    Unsubscribe();
    name_ = name;
    handle_ = std::move(handle);
    msg_ = core::RegisterMessage(name);
    target_ = controls::WxWindowTarget::Create(window);
    window->Bind(controls::EVT_WINDOW_MESSAGE, &CHistoryNotices::OnMessage, this);
    id_ = GetLiveEventRegistry()->GetOrCreate(name)->SubscribeWindow(target_, msg_, 0);
}

void CHistoryNotices::Unsubscribe() {
    // An id_ of 0 means not subscribed, which makes repeated calls harmless: Close, ReleaseAll and
    // the destructor may each call this. Find is used so that an event which no longer exists is
    // not created just to leave it.
    if (id_ == 0) return;
    if (CLiveEvent* event = GetLiveEventRegistry()->Find(name_)) event->Unsubscribe(id_);
    id_ = 0;
}

void CHistoryNotices::OnMessage(controls::WindowMessageEvent& message) {
    if (message.GetMessage() != msg_ || msg_ == 0) {
        // The dialog binds a handler of its own to this event type for the picture cells; without
        // Skip it would not get their double clicks.
        message.Skip();
        return;
    }
    auto* event = reinterpret_cast<CLiveEvent*>(message.GetWParam());
    // The argument list is taken before the checks below, so a notice that was still queued when
    // the subscription ended is removed as well, and then ignored.
    ArgListRef args(event ? event->PopArgList(static_cast<int>(message.GetLParam())) : nullptr);
    if (!args || id_ == 0 || !handle_) return;  // released in every case
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < args->GetCount(); ++i) {
        const char* text = args->Text(i);
        // A null text becomes "" rather than being left out, so later texts keep their positions;
        // OnNotice relies on the kind at 0 and the GUID at 1.
        texts.emplace_back(text ? text : "");
    }
    handle_(texts);
}

wxImageList* MakeHistoryImageList(const std::vector<int>& ids) {
    // An icon's index in the list is its position in `ids`; the icon numbers given to AddRow are
    // these indexes, not resource ids.
    auto* images = new wxImageList(16, 16, true, static_cast<int>(ids.size()));
    for (int id : ids) images->Add(LoadResourceIcon(id, 16));
    return images;
}

void AddHistoryColumns(CImageListCtrl* list, const char* name_title, const char* date_title,
                       const char* rest_title) {
    wxClientDC dc(list);
    // Widths are measured in the list's own font, so the font must be set before the columns are
    // added.
    dc.SetFont(list->GetFont());
    int name = GetAverageCharWidth(dc, 40) * 3 / 4 + 2;
    const int date = GetStringWidth(dc, "Wew Wew 00, 0000 - 00:00") + 2;
    const int scroll = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
    // The last column shows the counts of the picture history: it keeps room for them, and the
    // name column gives way when the list is narrower than the three need.
    const int counts = GetStringWidth(dc, "Views: 000 | Downloads: 000") + 12;
    const int client = list->GetClientSize().GetWidth();
    // Example: with name 182, date 150, counts 172, a scroll bar of 17 and a client width of 500,
    // the sum is 546, so name shrinks to 136 and rest gets 172. At a width of 300 name stops at 60
    // and the columns are wider than the list.
    if (24 + name + date + counts + scroll + 1 > client) name = std::max(60, client - 24 - date - counts - scroll - 1);
    const int rest = std::max(counts, client - 24 - name - date - scroll - 1);
    list->InsertColumn(0, "", wxLIST_FORMAT_LEFT, 24);
    list->InsertColumn(1, wxString::FromUTF8(name_title), wxLIST_FORMAT_LEFT, name);
    list->InsertColumn(2, wxString::FromUTF8(date_title), wxLIST_FORMAT_LEFT, date);
    list->InsertColumn(3, wxString::FromUTF8(rest_title), wxLIST_FORMAT_LEFT, rest);
}

// wxLC_VIRTUAL is added whatever style the caller gives, since the control must ask OnGetItemText
// and OnGetItemImage for its contents.
CHistoryList::CHistoryList(wxWindow* parent, int id, long style)
    : CImageListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style | wxLC_REPORT | wxLC_VIRTUAL) {}

void CHistoryList::AddRow(int icon, std::string name, std::string date, std::string rest, const void* data) {
    Row row;
    row.icon = icon;
    row.texts[0] = std::move(name);
    row.texts[1] = std::move(date);
    row.texts[2] = std::move(rest);
    // Only the pointer is kept: the record must outlive the row, or the row must be cleared first.
    row.data = data;
    rows_.push_back(std::move(row));
}

void CHistoryList::ShowRows() {
    const long count = static_cast<long>(rows_.size());
    SetItemCount(count);
    // Setting the same count again need not redraw rows whose contents changed, so they are
    // refreshed explicitly. An empty list is left out because its range would be 0 to -1.
    if (count > 0) RefreshItems(0, count - 1);
    Refresh();
}

void CHistoryList::ClearRows() {
    rows_.clear();
    SetItemCount(0);
    Refresh();
}

const void* CHistoryList::RowData(long row) const {
    return row >= 0 && row < static_cast<long>(rows_.size()) ? rows_[row].data : nullptr;
}

std::string CHistoryList::RowText(long row, int column) const {
    // Column 0 holds only the icon, so text columns 1 to 3 map to texts[0] to texts[2]; anything
    // else, or a row out of range, yields an empty string.
    if (row < 0 || row >= static_cast<long>(rows_.size()) || column < 1 || column > 3) return std::string();
    return rows_[row].texts[column - 1];
}

void CHistoryList::SetRowText(long row, int column, const std::string& text) {
    if (row < 0 || row >= static_cast<long>(rows_.size()) || column < 1 || column > 3) return;
    rows_[row].texts[column - 1] = text;
    RefreshItem(row);
}

wxString CHistoryList::OnGetItemText(long item, long column) const {
    return wxString::FromUTF8(RowText(item, static_cast<int>(column)));
}

int CHistoryList::OnGetItemImage(long item) const {
    return item >= 0 && item < static_cast<long>(rows_.size()) ? rows_[item].icon : -1;
}

namespace {
// These are positions in the viewers' image list, which OnInitDialog builds from {6128, 6127};
// changing the order there means changing it here.
constexpr int kViewerOnlineIcon = 0;
constexpr int kViewerOfflineIcon = 1;
}  // namespace

CViewHistoryDlg::CViewHistoryDlg(int template_id, wxWindow* parent, int caption_string_id,
                                 history::ViewFactsSource facts, Layout layout)
    : CTarvoDlg(template_id, parent, caption_string_id, 14176), facts_(std::move(facts)), layout_(std::move(layout)) {
    SetTemplate(450, 262, "History");
}

// Nothing is released here because the derived part, with its record cache and DeleteRecords, is
// already gone; derived destructors call ReleaseAll instead.
CViewHistoryDlg::~CViewHistoryDlg() = default;

wxWindow* CViewHistoryDlg::Place(wxWindow* w, int x, int y, int cx, int cy) {
    const wxRect r = DluRect(x, y, cx, cy);
    w->SetPosition(r.GetPosition());
    w->SetSize(r.GetSize());
    return w;
}

wxStaticText* CViewHistoryDlg::Label(const char* text, int x, int y, int cx, int id, long style) {
    return static_cast<wxStaticText*>(
        Place(new wxStaticText(this, id, text, wxDefaultPosition, wxDefaultSize, style), x, y, cx, 8));
}

void CViewHistoryDlg::BuildTemplate() {
    Place(new CGrpBox(this, 16021, layout_.list_title), 6, 3, 438, 136);
    const long list_style = wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_THEME;
    rows_ = new CHistoryList(this, layout_.list_id, list_style);
    Place(rows_, 12, 15, 290, 118);
    // Called between the upper list and the sort choice because keyboard navigation follows the
    // order in which the controls are created.
    BuildDetails();
    Label("Sort:", 306, 118, 44, wxID_ANY, wxALIGN_RIGHT);
    sort_ = new wxChoice(this, IDC_HISTORY_SORT);
    for (const char* item : layout_.sort_items) sort_->Append(item);
    Place(sort_, 353, 115, 85, 14);
    Place(new CGrpBox(this, 12125, layout_.viewers_title), 6, 142, 438, 96);
    viewers_ = new CHistoryList(this, IDC_HISTORY_VIEWERS, list_style);
    Place(viewers_, 12, 154, 426, 78);
    Place(new CDlgButton(this, IDC_HISTORY_CLEAR, "Clear &History"), 6, 244, 60, 14);
    auto* close = new CDlgButton(this, IDOK, "&Close");
    Place(close, 384, 244, 60, 14);
    close->SetDefault();

    rows_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        // Selections made while rows are filled or reselected by code are ignored; ChangeSort
        // calls SelectRow itself, so the record is shown once and not twice.
        if (!filling_) SelectRow(e.GetIndex());
    });
    sort_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ChangeSort(sort_->GetSelection()); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearHistory(); }, IDC_HISTORY_CLEAR);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(IDOK); }, IDOK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(IDCANCEL); });
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        if (!cells_.OnMessage(m)) m.Skip();
    });
}

bool CViewHistoryDlg::OnInitDialog() {
    filling_ = true;
    mode_ = history::kSortByName;
    if (!CTarvoDlg::OnInitDialog()) return false;
    wxBusyCursor busy;
    // AssignImageList hands the image list over to the control, which deletes it, so nothing here
    // has to keep it.
    rows_->AssignImageList(MakeHistoryImageList(layout_.icons), wxIMAGE_LIST_SMALL);
    viewers_->AssignImageList(MakeHistoryImageList({6128, 6127}), wxIMAGE_LIST_SMALL);
    AddHistoryColumns(rows_, layout_.name_column, "Last view date", "...");
    AddHistoryColumns(viewers_, "Viewed by", "Last view date", "...");
    if (!LoadRecords()) DeleteRecords();  // a failed fetch shows nothing
    filling_ = false;
    sort_->SetSelection(0);
    ChangeSort(mode_);  // fills the list once, in its order, and shows the first record
    UpdateClearButton();
    // Subscribed last, so notices are handled only once the rows they may rewrite have been
    // filled.
    notices_.Subscribe(this, layout_.notice_event, [this](const std::vector<std::string>& args) { OnNotice(args); });
    return true;
}

void CViewHistoryDlg::AddRow(int icon, const std::string& name, const std::string& date, const void* record) {
    // RestText reads the record at this moment, so a derived AddRows must have filled in the facts
    // it shows before adding the row.
    rows_->AddRow(icon, name, date, RestText(record), record);
}

const void* CViewHistoryDlg::RecordAt(long row) const { return rows_->RowData(row); }

// Rows in the current order; each record's facts are computed once, the first time a row
// shows them.
void CViewHistoryDlg::FillRows() {
    // The former value is restored instead of false, so that a fill inside a wider guarded section
    // does not lift the guard early.
    const bool was_filling = filling_;
    filling_ = true;
    rows_->ClearRows();
    AddRows();
    rows_->ShowRows();
    filling_ = was_filling;
}

void CViewHistoryDlg::ChangeSort(int mode) {
    // wxChoice reports -1 when nothing is selected. SetSelection below raises no choice event, so
    // this method is not entered again. With no records the mode is still remembered, but the list
    // and selection stay untouched.
    if (mode < 0) return;
    mode_ = mode;
    if (sort_->GetSelection() != mode) sort_->SetSelection(mode);
    if (!HasRecords()) return;
    FillRows();
    rows_->EnsureVisible(0);
    const bool was_filling = filling_;
    filling_ = true;  // the selection shows the record once, below
    rows_->SelectItem(0);
    filling_ = was_filling;
    SelectRow(0);
}

void CViewHistoryDlg::SelectRow(long row) {
    wxBusyCursor busy;
    // Must come before ShowRecord, which fetches into the same viewer cache and may return without
    // fetching; the lower list then stays empty instead of showing the previous record's viewers.
    EmptyViewers();
    ShowRecord(row);
}

void CViewHistoryDlg::ShowViewers(const std::function<std::string(CViewer_CT_ContactBaseInfo*)>& rest) {
    for (CViewer_CT_ContactBaseInfo* viewer : history::SortedViewers(viewer_cache_, mode_)) {
        const int icon = IsContactOnline(viewer->CB_UserGUI.Value()) ? kViewerOnlineIcon : kViewerOfflineIcon;
        viewers_->AddRow(icon, GetContactDisplayName(viewer), history::ViewDateText(viewer->activity.ACDate.Value()),
                         rest(viewer), viewer);
    }
    viewers_->ShowRows();
}

void CViewHistoryDlg::EmptyViewers() {
    // Rows go first because they point at the viewers deleted next. The lists are null if the
    // dialog is destroyed without its controls ever having been built.
    if (viewers_) viewers_->ClearRows();
    viewer_cache_.DeleteAll();
}

void CViewHistoryDlg::EmptyRows() {
    if (rows_) {
        const bool was_filling = filling_;
        filling_ = true;
        rows_->ClearRows();
        filling_ = was_filling;
    }
    DeleteRecords();
}

void CViewHistoryDlg::ReleaseAll() {
    // Notices stop first, so none can look up rows that are being emptied. After Close the rows
    // and caches are already empty, and going through them again does no harm.
    notices_.Unsubscribe();
    cells_.Clear();
    EmptyViewers();
    EmptyRows();
}

void CViewHistoryDlg::UpdateClearButton() { SetControlEnabled(IDC_HISTORY_CLEAR, rows_->GetItemCount() > 0); }

void CViewHistoryDlg::ClearHistory() {
    // An empty list asks no question, and nothing is deleted until the answer is yes.
    if (rows_->GetItemCount() == 0) return;
    if (!services::ConfirmHistoryDelete()) return;
    EmptyViewers();
    EmptyRows();
    DeleteStoredHistory();
    cells_.Clear();
    UpdateClearButton();
}

// A view of one of the records: its row's last column is written again from the record (the
// counts kept on it were computed once and stay what the window showed).
void CViewHistoryDlg::OnNotice(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != layout_.notice_kind) return;
    for (long row = 0; row < rows_->GetItemCount(); ++row) {
        const void* record = RecordAt(row);
        if (record && history::SameGuid(RecordGuid(record), args[1])) {
            rows_->SetRowText(row, 3, RestText(record));
            return;
        }
    }
}

// Reached from the Close button with IDOK and from the window's close box with IDCANCEL. The
// records are released before the modal loop ends; EndModal is valid only for a modal dialog, so
// otherwise the window is just hidden.
void CViewHistoryDlg::Close(int result) {
    notices_.Unsubscribe();
    EmptyViewers();
    EmptyRows();
    if (IsModal()) {
        EndModal(result);
    } else {
        Hide();
    }
}

}  // namespace dialogs
