// CAlbumHistoryDlg: "History" of the user's albums that contacts viewed. The upper list shows
// the viewed albums (icon private or not, name, last view date), beside it the selected album's
// first eight pictures, description, rating and number of viewers, and the sort choice (name,
// most popular, latest view date); the lower list shows who viewed the selected album and
// when. "Clear History" deletes the album view history after ConfirmHistoryDelete.
//
// The records live in the dialog's caches (view_history_rules.h computes their facts once);
// list rows point at them and are emptied together with them. Album view notices rewrite the
// row of their album while the dialog is open. The window itself is CViewHistoryDlg's.
//
// Threading: UI thread only; modal use. Ownership: the caches own the records.
#pragma once

#include <string>

#include "database/db_history.h"
#include "dialogs/history/history_parts.h"
#include "dialogs/model/history/view_history_rules.h"

class wxStaticText;

inline constexpr int IDD_ALBUM_HISTORY = 14132;
inline constexpr int IDC_HISTORY_LIST = 12129;
inline constexpr int IDC_HISTORY_RATING = 12140;

class CAlbumHistoryDlg : public dialogs::CViewHistoryDlg {
  public:
    explicit CAlbumHistoryDlg(wxWindow* parent,
                              dialogs::history::ViewFactsSource facts = dialogs::history::DatabaseViewFacts());
    ~CAlbumHistoryDlg() override;

    dialogs::CHistoryList* GetAlbumList() const { return RowList(); }
    dialogs::CHistoryPictureCells& GetPictures() { return cells_; }
    // The same as selecting an album row.
    void SelectAlbum(long row) { SelectRow(row); }

  protected:
    void BuildDetails() override;
    bool LoadRecords() override;
    bool HasRecords() const override { return !album_cache_.IsEmpty(); }
    void AddRows() override;
    void ShowRecord(long row) override;
    void DeleteRecords() override { album_cache_.DeleteAll(); }
    void DeleteStoredHistory() override;
    std::string RecordGuid(const void* record) const override;
    // Album rows have no text in their last column.
    std::string RestText(const void*) const override { return std::string(); }

  private:
    CAlbumViewListPtrs album_cache_;
    wxStaticText* description_ = nullptr;
    wxStaticText* rating_ = nullptr;
    wxStaticText* viewer_count_ = nullptr;
};
