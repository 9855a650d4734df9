// CImageHistoryDlg: "History" of the user's pictures that contacts viewed or downloaded. The
// upper list shows the pictures (name, last view date, "Views: n | Downloads: n"), beside it
// the selected picture, its description, size, date, resolution and number of viewers, and
// the sort choice (file name, most popular = views + downloads, latest view date); the lower
// list shows who viewed or downloaded the selected picture, when, and how often. "Clear
// History" deletes every picture view and download after ConfirmHistoryDelete.
//
// A picture whose size is 0 (its file is gone) shows "(Not available)" for size, date and
// resolution. Counts are computed once per record (view_history_rules.h); picture view notices
// rewrite the counts cell of their picture from the counts kept, so the counts shown do not
// move while the dialog is open.
//
// Threading: UI thread only; modal use. Ownership: the caches own the records.
#pragma once

#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "database/db_history.h"
#include "dialogs/history/history_parts.h"
#include "dialogs/model/history/view_history_rules.h"

class wxChoice;
class wxStaticText;

inline constexpr int IDD_IMAGE_HISTORY = 14152;
inline constexpr int IDC_IMAGE_HISTORY_LIST = 12156;
inline constexpr int IDC_IMAGE_HISTORY_SIZE = 12141;
inline constexpr int IDC_IMAGE_HISTORY_DATE = 12144;
inline constexpr int IDC_IMAGE_HISTORY_RESOLUTION = 12148;

class CImageHistoryDlg : public CTarvoDlg {
  public:
    explicit CImageHistoryDlg(wxWindow* parent,
                              dialogs::history::ViewFactsSource facts = dialogs::history::DatabaseViewFacts());
    ~CImageHistoryDlg() override;

    dialogs::CHistoryList* GetPictureList() const { return pictures_list_; }
    dialogs::CHistoryList* GetViewerList() const { return viewers_; }
    wxChoice* GetSortChoice() const { return sort_; }
    dialogs::CHistoryPictureCells& GetPicture() { return picture_; }
    bool IsSubscribed() const { return notices_.IsSubscribed(); }
    // The text of detail control `id` (description, size, date, resolution, viewer count).
    std::string DetailText(int id) const;
    void SelectPicture(long row);
    void ChangeSort(int mode);
    void ClearHistory();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillPictures();
    void ShowPicture(CViewed_CT_FileInfo* picture);
    void EmptyViewers();
    void EmptyPictures();
    void UpdateClearButton();
    void OnPictureNotice(const std::vector<std::string>& args);
    void Close(int result);

    dialogs::history::ViewFactsSource facts_;
    CFileViewListPtrs picture_cache_;
    CViewerListPtrs viewer_cache_;
    int mode_ = dialogs::history::kSortByName;
    bool filling_ = false;
    dialogs::CHistoryList* pictures_list_ = nullptr;
    dialogs::CHistoryList* viewers_ = nullptr;
    wxChoice* sort_ = nullptr;
    wxStaticText* description_ = nullptr;
    wxStaticText* size_ = nullptr;
    wxStaticText* date_ = nullptr;
    wxStaticText* resolution_ = nullptr;
    wxStaticText* viewer_count_ = nullptr;
    dialogs::CHistoryPictureCells picture_;
    dialogs::CHistoryNotices notices_;
};
