#include "dialogs/history/image_history_dlg.h"

#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/stattext.h>

#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "core/text_helpers.h"
#include "core/time_format.h"
#include "database/db_contacts.h"
#include "services/contacts.h"
#include "services/view_history.h"

using dialogs::history::CountsText;
using dialogs::history::EnsurePictureFacts;
using dialogs::history::kPictureDownloads;
using dialogs::history::kPictureViewers;
using dialogs::history::kPictureViews;
using dialogs::history::kViewerDownloads;
using dialogs::history::kViewerViews;
using dialogs::history::ViewDateText;

namespace {

constexpr int kViewerOnlineIcon = 0;
constexpr int kViewerOfflineIcon = 1;
constexpr const char* kNotAvailable = "(Not available)";

CViewed_CT_FileInfo* PictureAt(const dialogs::CHistoryList* list, long row) {
    return static_cast<CViewed_CT_FileInfo*>(const_cast<void*>(list->RowData(row)));
}

std::string PictureCounts(const CViewed_CT_FileInfo& picture) {
    return CountsText(picture.display_numbers[kPictureViews], picture.display_numbers[kPictureDownloads]);
}

}  // namespace

CImageHistoryDlg::CImageHistoryDlg(wxWindow* parent, dialogs::history::ViewFactsSource facts)
    : CTarvoDlg(IDD_IMAGE_HISTORY, parent, 14164, 14176), facts_(std::move(facts)) {
    SetTemplate(450, 262, "History");
}

CImageHistoryDlg::~CImageHistoryDlg() {
    notices_.Unsubscribe();
    picture_.Clear();
    EmptyViewers();
    EmptyPictures();
}

void CImageHistoryDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    auto label = [&](const char* text, int x, int y, int cx, int id = wxID_ANY, long style = 0) {
        return static_cast<wxStaticText*>(
            place(new wxStaticText(this, id, text, wxDefaultPosition, wxDefaultSize, style), x, y, cx, 8));
    };
    place(new CGrpBox(this, 16021, "Pictures viewed and downloaded"), 6, 3, 438, 136);
    const long list_style = wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_THEME;
    pictures_list_ = new dialogs::CHistoryList(this, IDC_IMAGE_HISTORY_LIST, list_style);
    place(pictures_list_, 12, 15, 290, 118);
    picture_.Create(this, DluRect(346, 14, 52, 46), 1);
    int y = 64;
    const std::pair<const char*, wxStaticText**> details[] = {
        {"Description:", &description_}, {"File size:", &size_}, {"File date:", &date_},
        {"Resolution:", &resolution_},   {"# of Viewers:", &viewer_count_}};
    const int ids[] = {IDC_HISTORY_DESCRIPTION, IDC_IMAGE_HISTORY_SIZE, IDC_IMAGE_HISTORY_DATE,
                       IDC_IMAGE_HISTORY_RESOLUTION, IDC_HISTORY_VIEWER_COUNT};
    for (int i = 0; i < 5; ++i) {
        label(details[i].first, 306, y, 44, wxID_ANY, wxALIGN_RIGHT);
        *details[i].second = label("", 353, y, 87, ids[i], wxST_ELLIPSIZE_END);
        y += 10;
    }
    viewer_count_->SetLabel("0");
    label("Sort:", 306, 118, 44, wxID_ANY, wxALIGN_RIGHT);
    sort_ = new wxChoice(this, IDC_HISTORY_SORT);
    for (const char* item : {"File name", "Most popular", "Latest view date"}) sort_->Append(item);
    place(sort_, 353, 115, 85, 14);
    place(new CGrpBox(this, 12125, "Picture viewers"), 6, 142, 438, 96);
    viewers_ = new dialogs::CHistoryList(this, IDC_HISTORY_VIEWERS, list_style);
    place(viewers_, 12, 154, 426, 78);
    place(new CDlgButton(this, IDC_HISTORY_CLEAR, "Clear &History"), 6, 244, 60, 14);
    auto* close = new CDlgButton(this, IDOK, "&Close");
    place(close, 384, 244, 60, 14);
    close->SetDefault();

    pictures_list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        if (!filling_) SelectPicture(e.GetIndex());
    });
    sort_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ChangeSort(sort_->GetSelection()); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearHistory(); }, IDC_HISTORY_CLEAR);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(IDOK); }, IDOK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(IDCANCEL); });
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        if (!picture_.OnMessage(m)) m.Skip();
    });
}

bool CImageHistoryDlg::OnInitDialog() {
    filling_ = true;
    mode_ = dialogs::history::kSortByName;
    if (!CTarvoDlg::OnInitDialog()) return false;
    wxBusyCursor busy;
    pictures_list_->AssignImageList(dialogs::MakeHistoryImageList({14162}), wxIMAGE_LIST_SMALL);
    viewers_->AssignImageList(dialogs::MakeHistoryImageList({6128, 6127}), wxIMAGE_LIST_SMALL);
    dialogs::AddHistoryColumns(pictures_list_, "Viewed pictures", "Last view date", "...");
    dialogs::AddHistoryColumns(viewers_, "Viewed by", "Last view date", "...");
    if (!DBFetchViewedImages(&picture_cache_)) {
        picture_cache_.DeleteAll();  // a failed fetch shows nothing
    } else {
        // Every picture's facts from one reading of the events, not three queries per picture.
        dialogs::history::PrefetchPictureFacts(picture_cache_, facts_);
    }
    filling_ = false;
    sort_->SetSelection(0);
    ChangeSort(mode_);  // fills the list once, in its order, and shows the first picture
    UpdateClearButton();
    notices_.Subscribe(this, "IMAGE_UPDATE_NOTIFICATION",
                       [this](const std::vector<std::string>& args) { OnPictureNotice(args); });
    return true;
}

void CImageHistoryDlg::FillPictures() {
    const bool was_filling = filling_;
    filling_ = true;
    pictures_list_->ClearRows();
    for (CViewed_CT_FileInfo* picture : dialogs::history::SortedPictures(picture_cache_, mode_, facts_)) {
        EnsurePictureFacts(picture, facts_);
        pictures_list_->AddRow(0, picture->FI_Name.Value(), ViewDateText(picture->display_text),
                                  PictureCounts(*picture), picture);
    }
    pictures_list_->ShowRows();
    filling_ = was_filling;
}

void CImageHistoryDlg::ChangeSort(int mode) {
    if (mode < 0) return;
    mode_ = mode;
    if (sort_->GetSelection() != mode) sort_->SetSelection(mode);
    if (picture_cache_.IsEmpty()) return;
    FillPictures();
    pictures_list_->EnsureVisible(0);
    const bool was_filling = filling_;
    filling_ = true;  // the selection shows the picture once, below
    pictures_list_->SelectItem(0);
    filling_ = was_filling;
    SelectPicture(0);
}

void CImageHistoryDlg::SelectPicture(long row) {
    wxBusyCursor busy;
    ShowPicture(PictureAt(pictures_list_, row));
}

void CImageHistoryDlg::ShowPicture(CViewed_CT_FileInfo* picture) {
    EmptyViewers();
    if (!picture) {
        picture_.Clear();
        for (wxStaticText* t : {description_, size_, date_, resolution_}) t->SetLabel("");
        viewer_count_->SetLabel("0");
        return;
    }
    picture_.ShowPicture(picture->FI_FileGUI.Value());
    EnsurePictureFacts(picture, facts_);
    description_->SetLabel(wxString::FromUTF8(picture->FI_Descrip.Value()));
    if (picture->FI_Size.value != 0) {
        size_->SetLabel(wxString::FromUTF8(FormatByteSize(picture->FI_Size.value)));
        date_->SetLabel(wxString::FromUTF8(FormatLongDateTime(picture->FI_Date.Value())));
        resolution_->SetLabel(wxString::FromUTF8(FormatDimensions(static_cast<unsigned>(picture->FI_ResX.value),
                                                                  static_cast<unsigned>(picture->FI_ResY.value))));
    } else {
        // The file is gone: say so rather than leave the previous picture's details.
        for (wxStaticText* t : {size_, date_, resolution_}) t->SetLabel(kNotAvailable);
    }
    viewer_count_->SetLabel(wxString::Format("%d", picture->display_numbers[kPictureViewers]));
    if (!facts_.fetch_picture_viewers || !facts_.fetch_picture_viewers(picture, &viewer_cache_) ||
        viewer_cache_.IsEmpty()) {
        return;
    }
    for (CViewer_CT_ContactBaseInfo* viewer : dialogs::history::SortedViewers(viewer_cache_, mode_)) {
        dialogs::history::EnsureViewerFacts(viewer, *picture, facts_);
        const int icon = IsContactOnline(viewer->CB_UserGUI.Value()) ? kViewerOnlineIcon : kViewerOfflineIcon;
        viewers_->AddRow(icon, GetContactDisplayName(viewer),
                                  ViewDateText(viewer->activity.ACDate.Value()),
                                  CountsText(viewer->display_numbers[kViewerViews],
                                             viewer->display_numbers[kViewerDownloads]),
                                  viewer);
    }
    viewers_->ShowRows();
}

std::string CImageHistoryDlg::DetailText(int id) const {
    const auto* text = dynamic_cast<wxStaticText*>(FindWindow(id));
    return text ? std::string(text->GetLabel().utf8_str()) : std::string();
}

void CImageHistoryDlg::EmptyViewers() {
    if (viewers_) viewers_->ClearRows();
    viewer_cache_.DeleteAll();
}

void CImageHistoryDlg::EmptyPictures() {
    if (pictures_list_) {
        const bool was_filling = filling_;
        filling_ = true;
        pictures_list_->ClearRows();
        filling_ = was_filling;
    }
    picture_cache_.DeleteAll();
}

void CImageHistoryDlg::UpdateClearButton() {
    SetControlEnabled(IDC_HISTORY_CLEAR, pictures_list_->GetItemCount() > 0);
}

void CImageHistoryDlg::ClearHistory() {
    if (pictures_list_->GetItemCount() == 0) return;
    if (!services::ConfirmHistoryDelete()) return;
    EmptyPictures();
    EmptyViewers();
    DBClearPictureHistory();
    picture_.Clear();
    UpdateClearButton();
}

// A view of one of the pictures: its counts cell is written again from the counts kept on
// the record (they were computed once and stay what the dialog showed).
void CImageHistoryDlg::OnPictureNotice(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "IMAGE_Notification") return;
    for (long row = 0; row < pictures_list_->GetItemCount(); ++row) {
        CViewed_CT_FileInfo* picture = PictureAt(pictures_list_, row);
        if (picture && dialogs::history::SameGuid(picture->FI_FileGUI.Value(), args[1])) {
            pictures_list_->SetRowText(row, 3, PictureCounts(*picture));
            return;
        }
    }
}

void CImageHistoryDlg::Close(int result) {
    notices_.Unsubscribe();
    EmptyViewers();
    EmptyPictures();
    if (IsModal()) {
        EndModal(result);
    } else {
        Hide();
    }
}
