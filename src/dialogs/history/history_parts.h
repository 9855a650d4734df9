// Pieces the three history windows share:
// - CHistoryPictureCells: eight small pictures on a rounded frame (upper row, then lower
//   row), filled with an album's first pictures or with one picture; a double click on a
//   filled cell opens the viewer on that picture.
// - CHistoryNotices: one named event delivered to a window through controls::WxWindowTarget,
//   unsubscribed when the window closes (or at the latest when it is destroyed); each notice
//   arrives as its texts.
// - CHistoryList and its helpers: rows shown on demand, the 16 x 16 icons, the four columns
//   sized from the list's font.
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

#include "database/picture_services.h"

#include "controls/lists/custom_list.h"

class CRoundedFrame;
class CRoundedPic;
class wxImageList;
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

}  // namespace dialogs
