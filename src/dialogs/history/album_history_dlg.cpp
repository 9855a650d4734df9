#include "dialogs/history/album_history_dlg.h"

#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/stattext.h>

#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "database/db_contacts.h"
#include "services/album_records.h"
#include "services/contacts.h"
#include "services/view_history.h"

using dialogs::history::EnsureAlbumFacts;
using dialogs::history::ViewDateText;

namespace {

// The row icons of the album list: private albums, any other.
constexpr int kAlbumPrivateIcon = 0;
constexpr int kAlbumIcon = 1;
constexpr int kViewerOnlineIcon = 0;
constexpr int kViewerOfflineIcon = 1;

CViewed_CT_AlbumInfo* AlbumAt(const dialogs::CHistoryList* list, long row) {
    return static_cast<CViewed_CT_AlbumInfo*>(const_cast<void*>(list->RowData(row)));
}

}  // namespace

CAlbumHistoryDlg::CAlbumHistoryDlg(wxWindow* parent, dialogs::history::ViewFactsSource facts)
    : CTarvoDlg(IDD_ALBUM_HISTORY, parent, 14133, 14176), facts_(std::move(facts)) {
    SetTemplate(450, 262, "History");
    SetEscapeResult(IDCANCEL);
}

CAlbumHistoryDlg::~CAlbumHistoryDlg() {
    notices_.Unsubscribe();
    pictures_.Clear();
    EmptyViewers();
    EmptyAlbums();
}

void CAlbumHistoryDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    auto label = [&](const char* text, int x, int y, int cx, long style = 0) {
        return static_cast<wxStaticText*>(
            place(new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style), x, y, cx, 8));
    };
    place(new CGrpBox(this, 16021, "Albums viewed"), 6, 3, 438, 136);
    const long list_style = wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_THEME;
    albums_ = new dialogs::CHistoryList(this, IDC_HISTORY_LIST, list_style);
    place(albums_, 12, 15, 290, 118);
    pictures_.Create(this, DluRect(320, 15, 110, 56));
    label("Description:", 306, 76, 44, wxALIGN_RIGHT);
    description_ = label("", 353, 76, 87, wxST_ELLIPSIZE_END);
    description_->SetId(IDC_HISTORY_DESCRIPTION);
    label("Rating:", 306, 88, 44, wxALIGN_RIGHT);
    rating_ = label("", 353, 88, 87);
    rating_->SetId(IDC_HISTORY_RATING);
    label("# of Viewers:", 306, 100, 44, wxALIGN_RIGHT);
    viewer_count_ = label("0", 353, 100, 87);
    viewer_count_->SetId(IDC_HISTORY_VIEWER_COUNT);
    label("Sort:", 306, 118, 44, wxALIGN_RIGHT);
    sort_ = new wxChoice(this, IDC_HISTORY_SORT);
    for (const char* item : {"Album name", "Most popular", "Latest view date"}) sort_->Append(item);
    place(sort_, 353, 115, 85, 14);
    place(new CGrpBox(this, 12125, "Album viewers"), 6, 142, 438, 96);
    viewers_ = new dialogs::CHistoryList(this, IDC_HISTORY_VIEWERS, list_style);
    place(viewers_, 12, 154, 426, 78);
    place(new CDlgButton(this, IDC_HISTORY_CLEAR, "Clear &History"), 6, 244, 60, 14);
    auto* close = new CDlgButton(this, IDOK, "&Close");
    place(close, 384, 244, 60, 14);
    close->SetDefault();

    albums_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        if (!filling_) SelectAlbum(e.GetIndex());
    });
    sort_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ChangeSort(sort_->GetSelection()); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearHistory(); }, IDC_HISTORY_CLEAR);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(IDOK); }, IDOK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(IDCANCEL); });
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        if (!pictures_.OnMessage(m)) m.Skip();
    });
}

bool CAlbumHistoryDlg::OnInitDialog() {
    filling_ = true;
    mode_ = dialogs::history::kSortByName;
    if (!CTarvoDlg::OnInitDialog()) return false;
    wxBusyCursor busy;
    albums_->AssignImageList(dialogs::MakeHistoryImageList({14128, 14130}), wxIMAGE_LIST_SMALL);
    viewers_->AssignImageList(dialogs::MakeHistoryImageList({6128, 6127}), wxIMAGE_LIST_SMALL);
    dialogs::AddHistoryColumns(albums_, "Viewed albums", "Last view date", "...");
    dialogs::AddHistoryColumns(viewers_, "Viewed by", "Last view date", "...");
    if (!DBFetchViewedAlbums(&album_cache_)) album_cache_.DeleteAll();
    filling_ = false;
    sort_->SetSelection(0);
    ChangeSort(mode_);  // fills the list once, in its order, and shows the first album
    UpdateClearButton();
    notices_.Subscribe(this, "ALBUM_UPDATE_NOTIFICATION",
                       [this](const std::vector<std::string>& args) { OnAlbumNotice(args); });
    return true;
}

// Rows in the current order; each record's facts are computed once, the first time a row
// shows them.
void CAlbumHistoryDlg::FillAlbums() {
    const bool was_filling = filling_;
    filling_ = true;
    albums_->ClearRows();
    for (CViewed_CT_AlbumInfo* album : dialogs::history::SortedAlbums(album_cache_, mode_, facts_)) {
        EnsureAlbumFacts(album, facts_);
        const int icon = services::IsPrivateAlbum(album) ? kAlbumPrivateIcon : kAlbumIcon;
        albums_->AddRow(icon, album->AI_AlbumNa.Value(), ViewDateText(album->display_text), "",
                                  album);
    }
    albums_->ShowRows();
    filling_ = was_filling;
}

void CAlbumHistoryDlg::ChangeSort(int mode) {
    if (mode < 0) return;
    mode_ = mode;
    if (sort_->GetSelection() != mode) sort_->SetSelection(mode);
    if (album_cache_.IsEmpty()) return;
    FillAlbums();
    albums_->EnsureVisible(0);
    const bool was_filling = filling_;
    filling_ = true;  // the selection shows the album once, below
    albums_->SelectItem(0);
    filling_ = was_filling;
    SelectAlbum(0);
}

void CAlbumHistoryDlg::SelectAlbum(long row) {
    wxBusyCursor busy;
    ShowAlbum(AlbumAt(albums_, row));
}

void CAlbumHistoryDlg::ShowAlbum(CViewed_CT_AlbumInfo* album) {
    EmptyViewers();
    if (!album) {
        pictures_.Clear();
        description_->SetLabel("");
        rating_->SetLabel("");
        viewer_count_->SetLabel("0");
        return;
    }
    pictures_.ShowAlbum(album->AI_AlbumGU.Value());
    EnsureAlbumFacts(album, facts_);
    description_->SetLabel(wxString::FromUTF8(album->AI_AlbumDe.Value()));
    rating_->SetLabel(services::IsAdultRatedAlbum(album) ? "Adult" : "General");
    viewer_count_->SetLabel(wxString::Format("%d", album->display_number));
    if (!facts_.fetch_album_viewers || !facts_.fetch_album_viewers(album, &viewer_cache_) || viewer_cache_.IsEmpty()) {
        return;
    }
    for (CViewer_CT_ContactBaseInfo* viewer : dialogs::history::SortedViewers(viewer_cache_, mode_)) {
        const int icon = IsContactOnline(viewer->CB_UserGUI.Value()) ? kViewerOnlineIcon : kViewerOfflineIcon;
        viewers_->AddRow(icon, GetContactDisplayName(viewer),
                                  ViewDateText(viewer->activity.ACDate.Value()), "", viewer);
    }
    viewers_->ShowRows();
}

void CAlbumHistoryDlg::EmptyViewers() {
    if (viewers_) viewers_->ClearRows();
    viewer_cache_.DeleteAll();
}

void CAlbumHistoryDlg::EmptyAlbums() {
    if (albums_) {
        const bool was_filling = filling_;
        filling_ = true;
        albums_->ClearRows();
        filling_ = was_filling;
    }
    album_cache_.DeleteAll();
}

void CAlbumHistoryDlg::UpdateClearButton() { SetControlEnabled(IDC_HISTORY_CLEAR, albums_->GetItemCount() > 0); }

void CAlbumHistoryDlg::ClearHistory() {
    if (albums_->GetItemCount() == 0) return;
    if (!services::ConfirmHistoryDelete()) return;
    EmptyViewers();
    EmptyAlbums();
    DBClearAlbumViewHistory();
    pictures_.Clear();
    UpdateClearButton();
}

// A view of one of the albums: its row is rewritten (its last column has no text of its own).
void CAlbumHistoryDlg::OnAlbumNotice(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "ALBUM_Notification") return;
    for (long row = 0; row < albums_->GetItemCount(); ++row) {
        CViewed_CT_AlbumInfo* album = AlbumAt(albums_, row);
        if (album && dialogs::history::SameGuid(album->AI_AlbumGU.Value(), args[1])) {
            albums_->SetRowText(row, 3, "");
            return;
        }
    }
}

void CAlbumHistoryDlg::Close(int result) {
    notices_.Unsubscribe();
    EmptyViewers();
    EmptyAlbums();
    if (IsModal()) {
        EndModal(result);
    } else {
        Hide();
    }
}
