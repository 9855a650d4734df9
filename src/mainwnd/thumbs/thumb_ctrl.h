// CThumbCtrlBase: the thumbnail list every picture view of the program stands on (the main
// window's thumbnail view, the picture dialogs' lists and strips). It shows the objects of
// one live collection as cells of a renderer (mainwnd/thumbs/thumb_render.h), rows wrapping
// with the width, and draws only the cells in view. Its items hold only their collection
// index (mainwnd/model/thumbs/thumb_items.h); a cell's picture and text are the renderer's.
//
// Binding, in this order: SetRenderer, SetImageCache, SetDecodeQueue, SetCommandQueue (or
// Attach for all of them), then SetCollection. The collection's notices and the renderer's
// thumbnail requests reach the window as messages through a controls::WxWindowTarget
// (1026 and 1027), so nothing here runs on another thread; so do the larger renditions a
// doubled screen asks for (1028, see mainwnd/model/thumbs/finer_renditions.h).
//
// The owner hears about the user through five callbacks, each given the collection index
// of the item concerned: click, right click, open (double click, Enter), key down (the key
// code) and refresh (the collection asked for a reload). An unset callback does nothing.
//
// Keyboard as in any icon view: arrows, Home, End, Page Up and Down move the focus and
// select; Shift extends from the anchor; Ctrl moves the focus only (Ctrl+Space toggles);
// Ctrl+A selects all; Enter opens the first selected item.
//
// Threading: UI thread only. Ownership: the renderer, queues and cache are the owner's and
// outlive the control; the control owns its items and its window target, and holds a
// reference of the collection it shows (the thumbnail commands and decodes it starts hold
// their own), so an owner retires a shown collection with Release, never with delete.
#pragma once

#include <wx/vscroll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "mainwnd/model/thumbs/finer_renditions.h"
#include "mainwnd/model/thumbs/thumb_geometry.h"
#include "mainwnd/model/thumbs/thumb_items.h"
#include "mainwnd/model/thumbs/thumb_requests.h"
#include "mainwnd/thumbs/thumb_render.h"

class CLiveObject;
class CLiveThumbObject;
class CRenderBase;
class DBDispatch;
class IImageCache;
class IImageDispatch;

namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

// The private messages of the control.
inline constexpr unsigned kThumbCollectionMessage = 1026;
inline constexpr unsigned kThumbRequestMessage = 1027;
inline constexpr unsigned kThumbFinerMessage = 1028;  // larger renditions arrived (FinerMailbox)

class CThumbCtrlBase : public wxVScrolledWindow {
  public:
    using IndexCallback = std::function<void(int index)>;
    using KeyCallback = std::function<void(int key_code)>;
    using RefreshCallback = std::function<void()>;

    CThumbCtrlBase(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);
    ~CThumbCtrlBase() override;

    // Binding.
    void SetRenderer(CRenderBase* renderer);
    CRenderBase* GetRenderer() const { return renderer_; }
    void SetImageCache(IImageCache* cache);
    void SetDecodeQueue(IImageDispatch* queue) { ports_.decode_queue = queue; }
    void SetCommandQueue(DBDispatch* queue) { ports_.command_queue = queue; }
    // Where thumbnail requests go (tests record them instead of posting commands).
    void SetRequestPorts(const mainwnd::ThumbRequestPorts& ports);
    // Measures the cells; false without a renderer.
    bool CreateImageListAndSpacing();
    // The whole binding in one call, for dialogs; false without a renderer.
    bool Attach(CRenderBase* renderer, IImageDispatch* decode_queue, CLiveCollection* collection,
                DBDispatch* command_queue, IImageCache* cache);

    void SetOpenCallback(IndexCallback callback) { on_open_ = std::move(callback); }
    void SetClickCallback(IndexCallback callback) { on_click_ = std::move(callback); }
    void SetRightClickCallback(IndexCallback callback) { on_right_click_ = std::move(callback); }
    void SetKeyDownCallback(KeyCallback callback) { on_key_ = std::move(callback); }
    void SetRefreshCallback(RefreshCallback callback) { on_refresh_ = std::move(callback); }
    // Called after items were added (once for the notices handled together); null for none.
    void SetNotifyCallback(RefreshCallback callback) { on_added_ = std::move(callback); }
    // Called when the user starts dragging the selection (kinds without a drag of their own,
    // such as the chooser's folder list); null for none.
    void SetBeginDragCallback(RefreshCallback callback) { on_begin_drag_ = std::move(callback); }

    // Shows `collection` (its content arrives as one added notice). The previous collection
    // is not detached here.
    void SetCollection(CLiveCollection* collection);
    void DetachCollection();
    CLiveCollection* GetCollection() const { return collection_.get(); }
    // Whether the view follows its collection's notices (shown and not detached since).
    bool IsAttached() const { return subscription_ != 0; }

    // Items (item numbers unless said otherwise).
    int GetItemCount() const { return items_.GetCount(); }
    bool InsertItem(int index);
    void ReloadItems();
    int GetItemIndex(int item) const { return items_.GetItemIndex(item); }
    void SelectItemByIndex(int index);
    void SelectRange(int first, int last);
    void SelectAll();
    void DeselectAll();
    bool HasSelection() const { return items_.GetSelectedCount() > 0; }
    int GetSelectedCount() const { return items_.GetSelectedCount(); }
    bool IsItemSelected(int item) const { return items_.IsSelected(item); }
    void GetSelectedItemIndices(std::vector<int>* out) const;
    void DeleteSelectedItems();
    void DeleteAllItems();
    void RedrawAllItems() { Refresh(false); }
    void RedrawItem(int item);
    // Re-sorts the collection with `comparator` and lists it again: afresh, or (`keep_place`, for
    // a collection refilled under the user's eyes) with its selection and the picture at the top kept.
    void SortItems(int (*comparator)(class CLiveObject*, class CLiveObject*, std::intptr_t),
                   bool keep_place = false);

    void ChangeRenderer(CRenderBase* renderer);
    void ChangeRendererAndReload(CRenderBase* renderer);

    // Layout.
    int GetColumns() const { return columns_; }
    const mainwnd::ThumbCellExtent& GetCell() const { return cell_; }
    // The item under a client point; -1 for none.
    int HitTest(const wxPoint& point) const;
    // An item's rectangles in client coordinates; false past the end.
    bool GetItemRects(int item, mainwnd::ThumbItemRects* rects) const;
    // Makes the item's row visible.
    void EnsureVisible(int item);

    // Paints the visible cells (and what the kind adds over them) into `dc` as the window
    // shows them; `update` limits the cells to those it touches (null: all in view).
    void PaintOn(wxDC& dc, const wxRect* update = nullptr);
    // Draws item `item` through the renderer.
    virtual void DrawListItem(bool selected, bool focus, int item, wxDC& dc);
    // The renderer asks for its pending requests to be answered (message 1027, once until
    // answered).
    void PostThumbRequests();
    // Asks at once for the missing thumbnails of the rows in view (a view that is shown).
    void AskForRowsInView();
    // Handles what the collection has announced so far now (laid out, and the thumbnails in
    // view asked for), instead of when the posted notices' turn comes: a collection shown as
    // the window first draws would wait behind the whole window's first paint.
    void TakeNoticesNow();
    // Shown, and so is every window it is in up to its top-level window (which may not be yet).
    bool ShownInItsWindow() const;
    // What a local picture drawn w x h device pixels (unturned) shows instead of its thumbnail
    // on a doubled screen: its larger rendition once made, else null (asked for once, while
    // the thumbnail shows).
    RenditionPtr FinerRenditionOf(CLiveObject* object, int w, int h);
    const mainwnd::FinerRenditions& Finer() const { return finer_; }
    // Larger renditions asked for since the start.
    std::size_t GetFinerAskCount() const { return finer_asks_; }

    const mainwnd::ThumbItemModel& Items() const { return items_; }
    // The rows kept as drawn, and their pixels' bytes with the view composed ahead (they are
    // bounded by a few pages).
    std::size_t GetRowStripCount() const;
    std::size_t GetRowStripBytes() const;
    // Rows drawn during a paint (not ready in time) and while idle, since the start.
    std::size_t GetRowsDrawnInPaint() const { return rows_drawn_in_paint_; }
    std::size_t GetRowsDrawnAhead() const { return rows_drawn_ahead_; }
    // Paints that copied the view composed ahead whole, since the start.
    std::size_t GetPagesCopied() const { return pages_copied_; }
    const mainwnd::RemoteThumbLedger& RemoteLedger() const { return ledger_; }

  protected:
    // The paint after the cells (the viewer draws its empty-list text here).
    virtual void PaintOverlay(wxDC& dc) {}
    // Hooks of the viewer.
    virtual void OnBeginDrag() {
        if (on_begin_drag_) on_begin_drag_();
    }
    void OnWindowMessage(controls::WindowMessageEvent& event);
    virtual void HandleMessage(unsigned msg, std::intptr_t wparam, std::intptr_t lparam);
    const std::shared_ptr<controls::WxWindowTarget>& WindowTarget() const { return target_; }
    // The item a drag starts from (the pressed one); -1 outside a drag.
    int DragItem() const { return press_item_; }

  private:
    wxCoord OnGetRowHeight(size_t row) const override;
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnFocusChange(wxFocusEvent& event);
    void OnIdle(wxIdleEvent& event);
    // Starts a pass drawing ahead (at once or a little later; see the source).
    void RestartPrefetch();
    // Whether a picture in view still misses its thumbnail.
    bool ViewWaits();
    // Draws (dc given) or only makes ahead (null) the cell of an item through the cell cache;
    // false when the item has no object.
    bool ComposeCell(int item, bool selected, bool focus, wxDC* dc);
    // Whole rows as drawn (see RowStrips in the source): the row's strip for a client area of
    // `client`, its changed cells drawn again (`in_paint`: for the paint, else ahead), and its
    // version; invalid for no row.
    wxBitmap PrepareRowStrip(int row, const wxSize& client, bool in_paint, std::uint64_t* version);
    wxBitmap ViewBitmap(int width, int height) const;
    bool FitsView(const wxBitmap& bitmap, int width, int height) const;
    // Composes, from the strips, the view one more scroll like the last would show.
    void ComposeNextPage();
    // Takes the object's thumbnail from the image cache, or asks for it when it was not asked
    // for lately (`known_checked`: the caller found it neither on the object nor in the cache).
    void AskFor(int item, CLiveObject* object, bool known_checked = false);
    void ClearRowStrips();
    void OnCollectionNotice(std::intptr_t wparam, std::intptr_t lparam);
    // Lays out, tells the owner about added items and repaints, once for every notice
    // handled since the last time.
    void FlushNotices();
    void AnswerRequests();
    // Posts the larger renditions asked for while drawing; takes those that arrived.
    void AskForFiner();
    void TakeFinerArrivals();
    // The cache key of an object's cell as it would be drawn now (its larger rendition too).
    ThumbCellCache::Key CellKeyFor(CLiveObject* object, bool selected, bool focus) const;
    void UpdateLayout();
    void Unsubscribe();
    // Whole rows in a client area of the window's height (or of `client_height`), at least one.
    int PageRows() const;
    int PageRows(int client_height) const;
    void RememberFocusWindow();

    CRenderBase* renderer_ = nullptr;
    CollectionRef<CLiveCollection> collection_;  // one reference while shown
    int subscription_ = 0;
    std::shared_ptr<controls::WxWindowTarget> target_;
    mainwnd::ThumbItemModel items_;
    mainwnd::RemoteThumbLedger ledger_;
    mainwnd::ThumbRequestPorts ports_;
    mainwnd::ThumbCellExtent cell_{1, 1};
    int thumb_height_ = 96;
    int label_height_ = 0;
    mainwnd::ThumbStyleSpec spec_;
    int columns_ = 1;
    bool requests_posted_ = false;
    bool layout_pending_ = false;  // notices handled, their layout not yet made
    bool added_pending_ = false;   // and some of them added items
    bool notice_flush_posted_ = false;
    wxWindow* focus_window_ = nullptr;
    IndexCallback on_open_, on_click_, on_right_click_;
    KeyCallback on_key_;
    RefreshCallback on_refresh_, on_added_, on_begin_drag_;
    // A press on a selected item may start a drag; the click acts on release instead.
    int press_item_ = -1;
    wxPoint press_point_;
    bool press_pending_click_ = false;
    bool dragging_ = false;
    int wheel_sum_ = 0;       // wheel rotation not yet turned into rows
    int prefetch_next_ = -1;  // the next row to make ahead after a paint; -1 when done
    struct RowStrips;
    std::unique_ptr<RowStrips> strips_;
    std::size_t rows_drawn_in_paint_ = 0, rows_drawn_ahead_ = 0, pages_copied_ = 0;
    mainwnd::FinerRenditions finer_;
    std::shared_ptr<mainwnd::FinerMailbox> finer_mail_ = std::make_shared<mainwnd::FinerMailbox>();
    struct FinerWant {
        CLiveThumbObject* object;  // one reference
        std::string guid;
        int w, h;
    };
    std::vector<FinerWant> finer_wanted_;
    std::size_t finer_asks_ = 0;
    // Decodes asked for and not back yet, at most kFinerInFlight; `finer_refused_`: a cell
    // was drawn without asking for want of room.
    static constexpr int kFinerInFlight = 32;
    int finer_in_flight_ = 0;
    bool finer_refused_ = false;
};

// The kinds the dialogs use; they differ only by name.
class CFolderThumbCtrl : public CThumbCtrlBase {
  public:
    using CThumbCtrlBase::CThumbCtrlBase;
};
class CAlbumThumbCtrl : public CThumbCtrlBase {
  public:
    using CThumbCtrlBase::CThumbCtrlBase;
};
class CAlbumStripCtrl : public CThumbCtrlBase {
  public:
    using CThumbCtrlBase::CThumbCtrlBase;
};
