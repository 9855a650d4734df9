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
// move while the dialog is open. The window itself is CViewHistoryDlg's.
//
// Threading: UI thread only; modal use. Ownership: the caches own the records.
#pragma once

#include <string>

#include "database/db_history.h"
#include "dialogs/history/history_parts.h"
#include "dialogs/model/history/view_history_rules.h"

class wxStaticText;

inline constexpr int IDD_IMAGE_HISTORY = 14152;
inline constexpr int IDC_IMAGE_HISTORY_LIST = 12156;
inline constexpr int IDC_IMAGE_HISTORY_SIZE = 12141;
inline constexpr int IDC_IMAGE_HISTORY_DATE = 12144;
inline constexpr int IDC_IMAGE_HISTORY_RESOLUTION = 12148;

class CImageHistoryDlg : public dialogs::CViewHistoryDlg {
  public:
    explicit CImageHistoryDlg(wxWindow* parent,
                              dialogs::history::ViewFactsSource facts = dialogs::history::DatabaseViewFacts());
    ~CImageHistoryDlg() override;

    dialogs::CHistoryList* GetPictureList() const { return RowList(); }
    dialogs::CHistoryPictureCells& GetPicture() { return cells_; }
    // The text of detail control `id` (description, size, date, resolution, viewer count).
    std::string DetailText(int id) const;
    // The same as selecting a picture row.
    void SelectPicture(long row) { SelectRow(row); }

  protected:
    void BuildDetails() override;
    bool LoadRecords() override;
    bool HasRecords() const override { return !picture_cache_.IsEmpty(); }
    void AddRows() override;
    void ShowRecord(long row) override;
    void DeleteRecords() override { picture_cache_.DeleteAll(); }
    void DeleteStoredHistory() override;
    std::string RecordGuid(const void* record) const override;
    // "Views: n | Downloads: n" from the counts kept on the record.
    std::string RestText(const void* record) const override;

  private:
    CFileViewListPtrs picture_cache_;
    wxStaticText* description_ = nullptr;
    wxStaticText* size_ = nullptr;
    wxStaticText* date_ = nullptr;
    wxStaticText* resolution_ = nullptr;
    wxStaticText* viewer_count_ = nullptr;
};
