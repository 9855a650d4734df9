/*
 * Supplies the picture side of the shared history window: it loads the viewed pictures into a
 * cache, turns them into rows and shows the selected one's thumbnail, details and viewers. The
 * base class decides when each step runs; the overrides here only fetch, add or show. View and
 * download counts are facts stored in the records' display_numbers by the Ensure functions, which
 * must run before CountsText reads them. The viewers of the selected picture go into the base's
 * viewer_cache_, which the base has emptied beforehand.
 */
#include "dialogs/history/image_history_dlg.h"

#include <wx/stattext.h>

#include "core/text_helpers.h"
#include "core/time_format.h"

using dialogs::history::CountsText;
using dialogs::history::EnsurePictureFacts;
using dialogs::history::kPictureDownloads;
using dialogs::history::kPictureViewers;
using dialogs::history::kPictureViews;
using dialogs::history::kViewerDownloads;
using dialogs::history::kViewerViews;

namespace {

constexpr const char* kNotAvailable = "(Not available)";

// The cast back is valid only because AddRows passes CViewed_CT_FileInfo pointers as the row data;
// rows of another type must not be added.
const CViewed_CT_FileInfo* AsPicture(const void* record) { return static_cast<const CViewed_CT_FileInfo*>(record); }

}  // namespace

// The braces fill Layout by position, so their order must follow its members. The sort texts must
// also stay in the order of the modes, since the index chosen is used as the mode.
CImageHistoryDlg::CImageHistoryDlg(wxWindow* parent, dialogs::history::ViewFactsSource facts)
    : CViewHistoryDlg(IDD_IMAGE_HISTORY, parent, 14164, std::move(facts),
                      {IDC_IMAGE_HISTORY_LIST,
                       "Pictures viewed and downloaded",
                       "Viewed pictures",
                       {14162},
                       {"File name", "Most popular", "Latest view date"},
                       "Picture viewers",
                       "IMAGE_UPDATE_NOTIFICATION",
                       "IMAGE_Notification"}) {}

CImageHistoryDlg::~CImageHistoryDlg() { ReleaseAll(); }

void CImageHistoryDlg::BuildDetails() {
    cells_.Create(this, DluRect(346, 14, 52, 46), 1);
    int y = 64;
    // Labels and ids are parallel arrays of five entries and must stay in step. Rows start at 64
    // and move by 10, so the last is at 104 and ends at 112, just above the sort choice at 115.
    const std::pair<const char*, wxStaticText**> details[] = {
        {"Description:", &description_}, {"File size:", &size_}, {"File date:", &date_},
        {"Resolution:", &resolution_},   {"# of Viewers:", &viewer_count_}};
    const int ids[] = {IDC_HISTORY_DESCRIPTION, IDC_IMAGE_HISTORY_SIZE, IDC_IMAGE_HISTORY_DATE,
                       IDC_IMAGE_HISTORY_RESOLUTION, IDC_HISTORY_VIEWER_COUNT};
    for (int i = 0; i < 5; ++i) {
        Label(details[i].first, 306, y, 44, wxID_ANY, wxALIGN_RIGHT);
        *details[i].second = Label("", 353, y, 87, ids[i], wxST_ELLIPSIZE_END);
        y += 10;
    }
    viewer_count_->SetLabel("0");
}

bool CImageHistoryDlg::LoadRecords() {
    // On failure the facts are not read at all; the caller then empties the cache through
    // DeleteRecords.
    if (!DBFetchViewedImages(&picture_cache_)) return false;
    // Every picture's facts from one reading of the events, not three queries per picture.
    dialogs::history::PrefetchPictureFacts(picture_cache_, facts_);
    return true;
}

void CImageHistoryDlg::AddRows() {
    for (CViewed_CT_FileInfo* picture : dialogs::history::SortedPictures(picture_cache_, mode_, facts_)) {
        // Comes before AddRow because the date text and the counts in the last column are read
        // from these facts.
        EnsurePictureFacts(picture, facts_);
        AddRow(0, picture->FI_Name.Value(), dialogs::history::ViewDateText(picture->display_text), picture);
    }
}

void CImageHistoryDlg::ShowRecord(long row) {
    // Rows hold const pointers, but the records come from the non-const cache, and
    // EnsurePictureFacts needs to write to them. A row out of range gives null and clears the
    // details.
    auto* picture = const_cast<CViewed_CT_FileInfo*>(AsPicture(RecordAt(row)));
    if (!picture) {
        cells_.Clear();
        for (wxStaticText* t : {description_, size_, date_, resolution_}) t->SetLabel("");
        viewer_count_->SetLabel("0");
        return;
    }
    cells_.ShowPicture(picture->FI_FileGUI.Value());
    EnsurePictureFacts(picture, facts_);
    description_->SetLabel(wxString::FromUTF8(picture->FI_Descrip.Value()));
    // A size of 0 is taken to mean that the file details are missing, so the date and resolution
    // are not shown either.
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
    // The source function may be unset, so it is tested before the call. Each early return leaves
    // the lower list empty, as SelectRow made it.
    if (!facts_.fetch_picture_viewers || !facts_.fetch_picture_viewers(picture, &viewer_cache_) ||
        viewer_cache_.IsEmpty()) {
        return;
    }
    // ShowViewers calls this while it runs and does not keep it, so capturing the picture's
    // pointer is enough.
    ShowViewers([this, picture](CViewer_CT_ContactBaseInfo* viewer) {
        dialogs::history::EnsureViewerFacts(viewer, *picture, facts_);
        return CountsText(viewer->display_numbers[kViewerViews], viewer->display_numbers[kViewerDownloads]);
    });
}

std::string CImageHistoryDlg::DetailText(int id) const {
    const auto* text = dynamic_cast<wxStaticText*>(FindWindow(id));
    // An unknown id, or one that belongs to another kind of control, gives an empty string.
    return text ? std::string(text->GetLabel().utf8_str()) : std::string();
}

void CImageHistoryDlg::DeleteStoredHistory() { DBClearPictureHistory(); }

std::string CImageHistoryDlg::RecordGuid(const void* record) const { return AsPicture(record)->FI_FileGUI.Value(); }

std::string CImageHistoryDlg::RestText(const void* record) const {
    // Reads only the counts already in the record and runs no query, so it is cheap for OnNotice
    // to call.
    const CViewed_CT_FileInfo& picture = *AsPicture(record);
    return CountsText(picture.display_numbers[kPictureViews], picture.display_numbers[kPictureDownloads]);
}
