// Pieces the three history windows share:
// - CHistoryPictureCells: eight small pictures on a rounded frame (upper row, then lower
//   row), filled with an album's first pictures or with one picture; a double click on a
//   filled cell opens the viewer on that picture.
// - CHistoryNotices: one named event delivered to a window through controls::WxWindowTarget,
//   unsubscribed when the window closes (or at the latest when it is destroyed); each notice
//   arrives as its texts.
// - CHistoryList and its helpers: rows shown on demand, the 16 x 16 icons, the four columns
//   sized from the list's font.
// - CViewHistoryDlg: the window the album and picture histories share (the viewed list, the
//   sort choice, the viewers below, Clear History and Close); each adds its details.
//
// Threading: UI thread only. Ownership: the cells keep the renditions they show; windows
// belong to their parents.
#pragma once

#include <wx/gdicmn.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/lists/custom_list.h"
#include "database/db_history.h"
#include "database/picture_services.h"
#include "dialogs/model/history/view_history_rules.h"

class CRoundedFrame;
class CRoundedPic;
class wxChoice;
class wxImageList;
class wxStaticText;
class wxWindow;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

// Ids the history windows share.
inline constexpr int IDC_HISTORY_VIEWERS = 12130;
inline constexpr int IDC_HISTORY_SORT = 12138;
inline constexpr int IDC_HISTORY_DESCRIPTION = 12139;
inline constexpr int IDC_HISTORY_VIEWER_COUNT = 12142;
inline constexpr int IDC_HISTORY_CLEAR = 2038;

namespace dialogs {

class CHistoryPictureCells {
  public:
    static constexpr int kCount = 8;
    // The cells' ids, in filling order.
    static constexpr int kIds[kCount] = {4096, 4097, 4098, 4099, 4100, 4196, 4102, 4103};

    // Makes the frame (id 12110) at `rect` of `parent` with `count` cells (1: one larger
    // picture with a border) and routes their double clicks to `parent`.
    void Create(wxWindow* parent, const wxRect& rect, int count = kCount);
    // The album's first pictures; the cells past them are cleared.
    void ShowAlbum(const std::string& album_guid);
    // One picture in the first cell (cleared when it has no thumbnail).
    void ShowPicture(const std::string& file_guid);
    void Clear();
    // The file GUID shown in cell i ("" for an empty cell).
    std::string GuidAt(int i) const;
    int ShownCount() const;
    CRoundedPic* Cell(int i) const { return i >= 0 && i < count_ ? cells_[i] : nullptr; }
    // A double-click message from a cell: the viewer on its picture. True when it was one.
    bool OnMessage(controls::WindowMessageEvent& message);

  private:
    void Set(int i, const std::string& guid, RenditionPtr rendition);

    wxWindow* parent_ = nullptr;
    CRoundedFrame* frame_ = nullptr;
    CRoundedPic* cells_[kCount] = {};
    int count_ = 0;
    std::vector<std::pair<std::string, RenditionPtr>> shown_{kCount};
};

class CHistoryNotices {
  public:
    CHistoryNotices() = default;
    ~CHistoryNotices();
    CHistoryNotices(const CHistoryNotices&) = delete;
    CHistoryNotices& operator=(const CHistoryNotices&) = delete;

    // Subscribes `window` to the event `name`; each notice reaches `handle` with its texts.
    void Subscribe(wxWindow* window, const char* name, std::function<void(const std::vector<std::string>&)> handle);
    void Unsubscribe();
    bool IsSubscribed() const { return id_ != 0; }

  private:
    void OnMessage(controls::WindowMessageEvent& message);

    std::shared_ptr<controls::WxWindowTarget> target_;
    std::string name_;
    unsigned msg_ = 0;
    int id_ = 0;
    std::function<void(const std::vector<std::string>&)> handle_;
};

// A report list of history rows (icon, name, date, the rest) that keeps its rows itself and
// shows them on demand, so that thousands of rows cost no more to fill than to sort: the list
// redraws once, when ShowRows hands it the count (freezing it around a refill would keep the
// new rows from showing).
class CHistoryList : public CImageListCtrl {
  public:
    CHistoryList(wxWindow* parent, int id, long style);
    // Rows are added at the end and shown by ShowRows.
    void AddRow(int icon, std::string name, std::string date, std::string rest, const void* data);
    void ShowRows();
    void ClearRows();
    const void* RowData(long row) const;
    std::string RowText(long row, int column) const;
    void SetRowText(long row, int column, const std::string& text);

  protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;

  private:
    struct Row {
        int icon = -1;
        std::string texts[3];
        const void* data = nullptr;
    };
    std::vector<Row> rows_;
};

// The image list of the resource icons `ids` (16 x 16).
wxImageList* MakeHistoryImageList(const std::vector<int>& ids);
// The report list's columns: an icon column of 24 pixels and three titled columns (name: 3/4
// of 40 average characters + 2; date: the width of a long date + 2; the rest).
void AddHistoryColumns(CImageListCtrl* list, const char* name_title, const char* date_title,
                       const char* rest_title);

// The window both view histories are: above, the viewed things (an album or a picture a row)
// with the selected one's details and the sort choice (name, most popular, latest view date)
// beside them; below, who viewed the selected one; "Clear History" (after
// ConfirmHistoryDelete) and "Close". A derived window keeps the records in its cache (rows
// point at them), builds the details and shows a record; this class does the rest the same
// way for both. Notices of the layout's event rewrite the last column of their record's row.
class CViewHistoryDlg : public CTarvoDlg {
  public:
    struct Layout {
        int list_id;                   // the upper list
        const char* list_title;        // its box
        const char* name_column;       // its name column
        std::vector<int> icons;        // its row icons
        const char* sort_items[3];     // by name, most popular, latest view date
        const char* viewers_title;     // the lower box
        const char* notice_event;      // the named event subscribed to while open
        const char* notice_kind;       // the first text of the notices that touch a row
    };

    ~CViewHistoryDlg() override;

    CHistoryList* GetViewerList() const { return viewers_; }
    wxChoice* GetSortChoice() const { return sort_; }
    bool IsSubscribed() const { return notices_.IsSubscribed(); }
    // The same as the controls' events: select an upper row, change the sort, Clear History.
    void SelectRow(long row);
    void ChangeSort(int mode);
    void ClearHistory();

  protected:
    CViewHistoryDlg(int template_id, wxWindow* parent, int caption_string_id, history::ViewFactsSource facts,
                    Layout layout);

    void BuildTemplate() override;
    bool OnInitDialog() override;

    // --- the derived window's part -------------------------------------------------------
    // The cells and the detail texts beside the upper list, above the sort choice.
    virtual void BuildDetails() = 0;
    // Fetches the records into the cache; false when the fetch failed (the cache is emptied).
    virtual bool LoadRecords() = 0;
    virtual bool HasRecords() const = 0;
    // Adds the upper list's rows in mode_, through AddRow.
    virtual void AddRows() = 0;
    // Shows the record of upper row `row` (none: clears the details) and fills the viewers.
    virtual void ShowRecord(long row) = 0;
    virtual void DeleteRecords() = 0;
    // Deletes the stored history this window shows.
    virtual void DeleteStoredHistory() = 0;
    // A row's record GUID, and the text of its last column.
    virtual std::string RecordGuid(const void* record) const = 0;
    virtual std::string RestText(const void* record) const = 0;

    // --- helpers for it ------------------------------------------------------------------
    // Places `w` at the template rectangle x, y, cx, cy (dialog units).
    wxWindow* Place(wxWindow* w, int x, int y, int cx, int cy);
    wxStaticText* Label(const char* text, int x, int y, int cx, int id = wxID_ANY, long style = 0);
    void AddRow(int icon, const std::string& name, const std::string& date, const void* record);
    const void* RecordAt(long row) const;
    CHistoryList* RowList() const { return rows_; }
    // The viewers fetched into viewer_cache_, in mode_'s order; `rest` gives a row's last column.
    void ShowViewers(const std::function<std::string(CViewer_CT_ContactBaseInfo*)>& rest);
    // For the derived destructor (the records are its own): lets go of the notices, the cells,
    // every row and every record.
    void ReleaseAll();

    history::ViewFactsSource facts_;
    CViewerListPtrs viewer_cache_;
    int mode_ = history::kSortByName;
    CHistoryPictureCells cells_;

  private:
    void FillRows();
    void EmptyViewers();
    void EmptyRows();
    void UpdateClearButton();
    void OnNotice(const std::vector<std::string>& args);
    void Close(int result);

    Layout layout_;
    bool filling_ = false;
    CHistoryList* rows_ = nullptr;
    CHistoryList* viewers_ = nullptr;
    wxChoice* sort_ = nullptr;
    CHistoryNotices notices_;
};

}  // namespace dialogs
