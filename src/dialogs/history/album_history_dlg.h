// CAlbumHistoryDlg: "History" of the user's albums that contacts viewed. The upper list shows
// the viewed albums (icon private or not, name, last view date), beside it the selected album's
// first eight pictures, description, rating and number of viewers, and the sort choice (name,
// most popular, latest view date); the lower list shows who viewed the selected album and
// when. "Clear History" deletes the album view history after ConfirmHistoryDelete.
//
// The records live in the dialog's caches (view_history_rules.h computes their facts once);
// list rows point at them and are emptied together with them. Album view notices rewrite the
// row of their album while the dialog is open.
//
// Threading: UI thread only; modal use. Ownership: the caches own the records.
#pragma once

#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "database/db_history.h"
#include "dialogs/history/history_parts.h"
#include "dialogs/model/history/view_history_rules.h"

class wxChoice;
class wxListEvent;
class wxStaticText;

inline constexpr int IDD_ALBUM_HISTORY = 14132;
inline constexpr int IDC_HISTORY_LIST = 12129;
inline constexpr int IDC_HISTORY_RATING = 12140;

class CAlbumHistoryDlg : public CTarvoDlg {
  public:
    explicit CAlbumHistoryDlg(wxWindow* parent,
                              dialogs::history::ViewFactsSource facts = dialogs::history::DatabaseViewFacts());
    ~CAlbumHistoryDlg() override;

    dialogs::CHistoryList* GetAlbumList() const { return albums_; }
    dialogs::CHistoryList* GetViewerList() const { return viewers_; }
    wxChoice* GetSortChoice() const { return sort_; }
    dialogs::CHistoryPictureCells& GetPictures() { return pictures_; }
    bool IsSubscribed() const { return notices_.IsSubscribed(); }
    // The same as the controls' events: select an album row, change the sort, Clear History.
    void SelectAlbum(long row);
    void ChangeSort(int mode);
    void ClearHistory();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillAlbums();
    void ShowAlbum(CViewed_CT_AlbumInfo* album);
    void EmptyViewers();
    void EmptyAlbums();
    void UpdateClearButton();
    void OnAlbumNotice(const std::vector<std::string>& args);
    void Close(int result);

    dialogs::history::ViewFactsSource facts_;
    CAlbumViewListPtrs album_cache_;
    CViewerListPtrs viewer_cache_;
    int mode_ = dialogs::history::kSortByName;
    bool filling_ = false;
    dialogs::CHistoryList* albums_ = nullptr;
    dialogs::CHistoryList* viewers_ = nullptr;
    wxChoice* sort_ = nullptr;
    wxStaticText* description_ = nullptr;
    wxStaticText* rating_ = nullptr;
    wxStaticText* viewer_count_ = nullptr;
    dialogs::CHistoryPictureCells pictures_;
    dialogs::CHistoryNotices notices_;
};
