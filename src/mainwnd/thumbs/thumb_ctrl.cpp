#include "mainwnd/thumbs/thumb_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <list>
#include <unordered_map>

#include "controls/resource_images.h"
#include "controls/wx_window_target.h"
#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "platform/ui_dispatch.h"

// Whole rows of the grid styles as drawn, so that a paint - a repaint, a scroll by rows or by
// pages - is one bitmap copy a row instead of one a cell. A strip is known by the row, the
// layout it was drawn for and the keys of its cells (what each shows, selection included); a
// paint checks them before copying, so no change has to remember to drop strips, and draws
// again only the cells whose key changed (a thumbnail arriving redraws its own cell, not the
// placeholders beside it). The least recently used strips go first; a few pages are kept.
//
// The next view is also composed ahead, whole, while idle: where the view will be after one
// more scroll like the last (a page down when it has not moved yet), from the strips of its
// rows. A scroll that lands there copies that one picture, written last and still in the
// processor's cache, instead of a strip a row from all over memory. The page remembers the
// version of each strip it was made from, so any strip drawn again since (a thumbnail
// arriving, a click) makes the paint take the strips instead.
//
// `asked` remembers when each object's thumbnail was last asked for, so that cells still
// waiting keep asking, but at most once every few seconds: every request costs the database
// a look-up, and a row of placeholders is painted again each time one of them arrives.
struct CThumbCtrlBase::RowStrips {
    struct Strip {
        int row = -1;
        int width = 0, height = 0, columns = 0;
        const void* renderer = nullptr;
        std::vector<ThumbCellCache::Key> keys;
        wxBitmap bitmap;
        std::uint64_t version = 0;  // new each time a cell of it is drawn
    };
    struct Page {
        int first_row = -1;
        wxSize size;
        std::vector<std::uint64_t> versions;  // a row's strip version; 0: background
        wxBitmap bitmap;
    };
    Page page;
    std::uint64_t next_version = 1;
    int step = 0;              // rows the view moved at its last scroll
    bool page_wanted = false;  // the next view is to be composed when idle
    bool view_waited = false;  // the last pass found thumbnails in view missing
    std::list<Strip> lru;  // front: most recently used
    std::unordered_map<int, std::list<Strip>::iterator> map;
    std::vector<ThumbCellCache::Key> scratch;
    std::vector<int> indexes;
    std::vector<int> redraw;
    std::vector<wxBitmap> paint_bitmaps;
    std::unordered_map<const CLiveObject*, std::chrono::steady_clock::time_point> asked;
    // The last pass drawing ahead: the view's first row and when it started; the timer
    // starts a pass put off by RestartPrefetch.
    int prefetch_row = -1;
    std::chrono::steady_clock::time_point prefetch_started;
    wxTimer prefetch_timer;

    Strip* Find(int row) {
        auto it = map.find(row);
        if (it == map.end()) return nullptr;
        lru.splice(lru.begin(), lru, it->second);
        return &*it->second;
    }
    // A strip for `row` at the front, its bitmap re-used from the oldest when over `capacity`.
    Strip& Make(int row, std::size_t capacity) {
        if (Strip* s = Find(row)) return *s;
        if (!lru.empty() && lru.size() >= capacity) {
            map.erase(lru.back().row);
            lru.splice(lru.begin(), lru, std::prev(lru.end()));
        } else {
            lru.emplace_front();
        }
        Strip& s = lru.front();
        s.row = row;
        s.keys.clear();
        s.width = 0;
        map[row] = lru.begin();
        return s;
    }
    void Clear() {
        map.clear();
        lru.clear();
        asked.clear();
        page = Page{};
    }

    // What an emptied view let go of, freed a slice a turn of the window's thread: after a
    // long album was looked through, its strips, and the times asked of every picture in it,
    // took that thread milliseconds to free in one turn.
    struct Emptied {
        mainwnd::ThumbItemLeftovers items;
        std::list<Strip> lru;
        Page page;
        std::unordered_map<const CLiveObject*, std::chrono::steady_clock::time_point> asked;
        // Frees a slice; true once nothing is left.
        bool FreeSome() {
            page = Page{};
            for (int k = 0; k < 8 && !lru.empty(); ++k) lru.pop_front();
            const bool items_freed = items.FreeSome(1000);
            const bool asked_freed = mainwnd::EraseSome(&asked, 1000);
            return items_freed && asked_freed && lru.empty();
        }
    };
    // As Clear, what it would free moved into `into` (which holds nothing of them yet).
    void MoveInto(Emptied* into) {
        map.clear();
        into->lru.splice(into->lru.end(), lru);
        std::swap(into->page, page);
        into->asked.swap(asked);
    }
    // Frees a slice of `emptied` now and posts the next to the window's thread (all of it goes
    // at once where nothing runs that thread's turns).
    static void FreeSlice(const std::shared_ptr<Emptied>& emptied) {
        if (emptied->FreeSome()) return;
        platform::PostToUiThread([emptied] { FreeSlice(emptied); });
    }
};

namespace {
// How long a request for a missing thumbnail is given before it is made again.
constexpr std::chrono::seconds kAskAgainAfter{3};
// The least time between two passes drawing ahead over the same view.
constexpr std::chrono::milliseconds kPrefetchPause{100};
}  // namespace

CThumbCtrlBase::CThumbCtrlBase(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxVScrolledWindow(parent, id, pos, size, style | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    target_ = controls::WxWindowTarget::Create(this);
    Bind(controls::EVT_WINDOW_MESSAGE, &CThumbCtrlBase::OnWindowMessage, this);
    Bind(wxEVT_PAINT, &CThumbCtrlBase::OnPaint, this);
    Bind(wxEVT_SIZE, &CThumbCtrlBase::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CThumbCtrlBase::OnMouseDown, this);
    Bind(wxEVT_LEFT_UP, &CThumbCtrlBase::OnMouseUp, this);
    Bind(wxEVT_MOTION, &CThumbCtrlBase::OnMotion, this);
    Bind(wxEVT_RIGHT_DOWN, &CThumbCtrlBase::OnRightDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CThumbCtrlBase::OnDoubleClick, this);
    Bind(wxEVT_KEY_DOWN, &CThumbCtrlBase::OnKeyDown, this);
    Bind(wxEVT_MOUSEWHEEL, &CThumbCtrlBase::OnWheel, this);
    Bind(wxEVT_SET_FOCUS, &CThumbCtrlBase::OnFocusChange, this);
    Bind(wxEVT_KILL_FOCUS, &CThumbCtrlBase::OnFocusChange, this);
    Bind(wxEVT_IDLE, &CThumbCtrlBase::OnIdle, this);
    strips_ = std::make_unique<RowStrips>();
    strips_->prefetch_timer.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RestartPrefetch(); }, strips_->prefetch_timer.GetId());
    SetRowCount(0);
}

CThumbCtrlBase::~CThumbCtrlBase() {
    strips_->prefetch_timer.Stop();
    if (collection_) collection_->SetLive(false);
    Unsubscribe();
    ledger_.Clear();
    for (FinerWant& want : finer_wanted_) want.object->Release();
}

void CThumbCtrlBase::SetRenderer(CRenderBase* renderer) {
    renderer_ = renderer;
    ClearRowStrips();
    if (renderer_) renderer_->SetImageCache(ports_.cache);
}

void CThumbCtrlBase::SetImageCache(IImageCache* cache) {
    ports_.cache = cache;
    if (renderer_) renderer_->SetImageCache(cache);
}

void CThumbCtrlBase::SetRequestPorts(const mainwnd::ThumbRequestPorts& ports) {
    ports_.post_local = ports.post_local;
    ports_.post_remote = ports.post_remote;
    ports_.post_finer = ports.post_finer;
}

bool CThumbCtrlBase::CreateImageListAndSpacing() {
    if (!renderer_) return false;
    UpdateLayout();
    return true;
}

bool CThumbCtrlBase::Attach(CRenderBase* renderer, IImageDispatch* decode_queue, CLiveCollection* collection,
                            DBDispatch* command_queue, IImageCache* cache) {
    ports_.decode_queue = decode_queue;
    ports_.command_queue = command_queue;
    SetImageCache(cache);
    SetRenderer(renderer);
    if (renderer_) renderer_->SetCollection(collection);
    SetCollection(collection);
    return CreateImageListAndSpacing();
}

// ---- collection ----

void CThumbCtrlBase::Unsubscribe() {
    if (collection_ && subscription_) collection_->Unsubscribe(subscription_);
    subscription_ = 0;
}

void CThumbCtrlBase::SetCollection(CLiveCollection* collection) {
    if (collection) {
        // One subscription at a time: notices of a collection no longer shown would only
        // pile up in it.
        if (collection_.get() != collection) Unsubscribe();
        // Held while shown: the commands and decodes it starts hold it too.
        collection_ = CollectionRef<CLiveCollection>(collection);
        if (renderer_) renderer_->SetCollection(collection);
        collection->SetLive(true);
        if (!subscription_) subscription_ = collection->SubscribeWindow(target_, kThumbCollectionMessage, 0);
        items_.ClearPendingFocus();
        collection->NotifyAllAdded(subscription_);
    }
    ledger_.Clear();
}

void CThumbCtrlBase::DetachCollection() {
    if (collection_) collection_->SetLive(false);
    Unsubscribe();
    ledger_.Clear();
}

void CThumbCtrlBase::OnWindowMessage(controls::WindowMessageEvent& event) {
    HandleMessage(event.GetMessage(), event.GetWParam(), event.GetLParam());
}

void CThumbCtrlBase::HandleMessage(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) {
    if (msg == kThumbCollectionMessage) {
        OnCollectionNotice(wparam, lparam);
        // A collection filled one object at a time queues one notice per object, all handled
        // in one wake-up: the layout, the owner's callback and the repaint wait for the last
        // of them instead of running once per notice.
        if (target_ && target_->HasPending()) {
            if (!notice_flush_posted_) {
                // The messages still queued may all be a kind's own, which never reach here.
                notice_flush_posted_ = true;
                CallAfter([this] {
                    notice_flush_posted_ = false;
                    FlushNotices();
                });
            }
        } else {
            FlushNotices();
        }
    } else if (msg == kThumbRequestMessage) {
        // Requests are made for the rows in view, which the layout decides.
        FlushNotices();
        AnswerRequests();
    } else if (msg == kThumbFinerMessage) {
        TakeFinerArrivals();
    }
}

void CThumbCtrlBase::FlushNotices() {
    if (!layout_pending_) return;
    layout_pending_ = false;
    UpdateLayout();
    if (added_pending_) {
        added_pending_ = false;
        if (on_added_) on_added_();
    }
    AskForRowsInView();
    Refresh(false);
}

bool CThumbCtrlBase::ShownInItsWindow() const {
    // The top-level window itself may not be shown yet: the start's view is filled before.
    const wxWindow* window = this;
    for (; window && !window->IsTopLevel(); window = window->GetParent())
        if (!window->IsShown()) return false;
    return window != nullptr;
}

void CThumbCtrlBase::TakeNoticesNow() {
    if (target_) target_->DispatchPending();
    FlushNotices();
}

void CThumbCtrlBase::AskForRowsInView() {
    // The paint would ask for them too, but only once the window's other panes have been drawn
    // and its request has waited its turn behind them: asked now, the thumbnails are read and
    // decoded while the window draws (the album a start shows is whole a few frames sooner).
    if (!renderer_ || !collection_ || !ShownInItsWindow()) return;
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0) return;
    const int first_item = static_cast<int>(GetVisibleRowsBegin()) * columns_;
    // The whole rows in view and the row cut at the bottom.
    const int end_item = std::min(items_.GetCount(), first_item + (PageRows(client.y) + 1) * columns_);
    for (int item = first_item; item < end_item; ++item) {
        CLiveObject* object = nullptr;
        if (!collection_->GetAt(items_.GetItemIndex(item), &object)) continue;
        CLiveObjectPtr<CLiveObject> hold(object);
        AskFor(item, object);
    }
    if (requests_posted_) AnswerRequests();
}

void CThumbCtrlBase::OnCollectionNotice(std::intptr_t wparam, std::intptr_t lparam) {
    // A notice of a collection shown before is not ours to pop (it may be gone).
    if (!collection_ ||
        wparam != reinterpret_cast<std::intptr_t>(static_cast<CLiveEvent*>(collection_.get())))
        return;
    ArgListRef list(collection_->PopArgList(static_cast<int>(lparam)));
    if (!list) return;
    CLiveCollection* collection = collection_.get();
    auto holds = [collection](int index) {
        CLiveObject* object = nullptr;
        if (!collection->GetAt(index, &object)) return false;
        object->Release();
        return true;
    };
    const auto effect = mainwnd::ApplyCollectionNotice(items_, list->Values(), holds);
    if (effect.ignored) return;
    if (effect.reset) {
        if (on_refresh_) on_refresh_();
        return;
    }
    if (!list->Values().empty() && list->Values()[0] == CLiveCollection::kAdded) {
        layout_pending_ = added_pending_ = true;
    } else if (effect.removed > 0) {
        layout_pending_ = true;
    }
    // The whole view is repainted after a pending layout anyway.
    if (layout_pending_) return;
    for (int item : effect.changed_items) RedrawItem(item);
}

// ---- items ----

bool CThumbCtrlBase::InsertItem(int index) {
    items_.InsertItem(index);
    UpdateLayout();
    return true;
}

void CThumbCtrlBase::ReloadItems() {
    if (collection_) {
        const std::vector<int> ids = collection_->GetIdArray();
        for (std::size_t i = 1; i < ids.size(); ++i)
            if (ids[i] != 0) items_.InsertItem(ids[i]);
        if (renderer_) renderer_->SetCollection(collection_.get());
    }
    ledger_.Clear();
    UpdateLayout();
}

void CThumbCtrlBase::SelectItemByIndex(int index) {
    if (items_.SelectItemByIndex(index)) {
        EnsureVisible(items_.GetFocus());
        Refresh(false);
    }
}

void CThumbCtrlBase::SelectRange(int first, int last) {
    items_.SelectRange(first, last);
    Refresh(false);
}

void CThumbCtrlBase::SelectAll() {
    items_.SelectAll();
    Refresh(false);
}

void CThumbCtrlBase::DeselectAll() {
    items_.DeselectAll();
    Refresh(false);
}

void CThumbCtrlBase::GetSelectedItemIndices(std::vector<int>* out) const {
    const std::vector<int> indices = items_.GetSelectedIndices();
    out->insert(out->end(), indices.begin(), indices.end());
}

void CThumbCtrlBase::DeleteSelectedItems() {
    items_.DeleteSelectedItems();
    UpdateLayout();
    Refresh(false);
}

void CThumbCtrlBase::DeleteAllItems() {
    // The view is empty at once; what it held is freed from the next turn on.
    auto emptied = std::make_shared<RowStrips::Emptied>();
    items_.DeleteAllItems(&emptied->items);
    strips_->MoveInto(emptied.get());
    UpdateLayout();
    Refresh(false);
    platform::PostToUiThread([emptied] { RowStrips::FreeSlice(emptied); });
}

void CThumbCtrlBase::RedrawItem(int item) {
    mainwnd::ThumbItemRects rects;
    if (!GetItemRects(item, &rects)) return;
    const wxSize client = GetClientSize();
    const mainwnd::ThumbRect view{0, 0, client.x, client.y};
    // The shadow reaches a little past the cell.
    const mainwnd::ThumbRect area{rects.bounds.left, rects.bounds.top, rects.bounds.right + 8, rects.bounds.bottom + 8};
    if (!area.Intersects(view)) return;
    RefreshRect(wxRect(area.left, area.top, area.Width(), area.Height()), false);
}

void CThumbCtrlBase::SortItems(int (*comparator)(CLiveObject*, CLiveObject*, std::intptr_t), bool keep_place) {
    // Listed again after the collection was refilled and reset, the pictures that were selected
    // stay selected and, in a view scrolled down, the one at the top stays in view; a view at the
    // top of its list stays there (the new order's first pictures show, wherever the one that
    // came first before is put). A new order the user asked for starts the list afresh.
    const std::vector<int> selected = keep_place ? items_.GetSelectedIndices() : std::vector<int>();
    const int focus = keep_place && items_.GetFocus() >= 0 ? items_.GetItemIndex(items_.GetFocus()) : 0;
    const int top_item = static_cast<int>(GetVisibleRowsBegin()) * columns_;
    const int top =
        keep_place && top_item > 0 && top_item < items_.GetCount() ? items_.GetItemIndex(top_item) : 0;
    Freeze();
    items_.DeleteAllItems();
    if (collection_) {
        collection_->SetSortCallback(comparator, 0);
        collection_->Resort();
    }
    ReloadItems();
    for (int index : selected) {
        if (const int item = items_.FindItem(index); item >= 0) items_.SetSelected(item, true);
    }
    if (const int item = focus ? items_.FindItem(focus) : -1; item >= 0) items_.SetFocus(item);
    if (const int item = top ? items_.FindItem(top) : -1; item >= 0 && columns_ > 0)
        ScrollToRow(static_cast<size_t>(item / columns_));
    Thaw();
    Refresh(false);
}

void CThumbCtrlBase::ChangeRenderer(CRenderBase* renderer) {
    Freeze();
    items_.DeleteAllItems();
    SetRenderer(renderer);
    UpdateLayout();
    Thaw();
    Refresh(false);
}

void CThumbCtrlBase::ChangeRendererAndReload(CRenderBase* renderer) {
    Freeze();
    items_.DeleteAllItems();
    SetRenderer(renderer);
    ReloadItems();
    Thaw();
    Refresh(false);
}

// ---- layout ----

void CThumbCtrlBase::UpdateLayout() {
    ClearRowStrips();
    if (renderer_) {
        CThumbCtrlBase* before = renderer_->GetTargetCtrl();
        renderer_->SetTargetCtrl(this);
        spec_ = renderer_->Spec();
        thumb_height_ = renderer_->GetThumbHeight();
        label_height_ = renderer_->GetLabelHeight();
        cell_ = mainwnd::CellExtentOf(renderer_->GetThumbWidth(), thumb_height_, spec_, label_height_);
        renderer_->SetTargetCtrl(before);
    }
    cell_.width = std::max(cell_.width, 1);
    cell_.height = std::max(cell_.height, 1);
    columns_ = mainwnd::GridColumns(GetClientSize().x, cell_.width);
    const int rows = (items_.GetCount() + columns_ - 1) / columns_;
    if (static_cast<int>(GetRowCount()) != rows) {
        SetRowCount(static_cast<size_t>(rows));
    } else {
        RefreshAll();
    }
}

wxCoord CThumbCtrlBase::OnGetRowHeight(size_t) const { return cell_.height; }

bool CThumbCtrlBase::GetItemRects(int item, mainwnd::ThumbItemRects* rects) const {
    if (item < 0 || item >= items_.GetCount()) return false;
    *rects = mainwnd::ItemRectsOf(item, columns_, static_cast<int>(GetVisibleRowsBegin()), cell_, thumb_height_, spec_,
                                  label_height_);
    return true;
}

int CThumbCtrlBase::HitTest(const wxPoint& point) const {
    if (point.x < 0 || point.y < 0) return -1;
    const int column = point.x / cell_.width;
    if (column >= columns_) return -1;
    const int row = static_cast<int>(GetVisibleRowsBegin()) + point.y / cell_.height;
    const int item = row * columns_ + column;
    mainwnd::ThumbItemRects rects;
    if (!GetItemRects(item, &rects)) return -1;
    return rects.bounds.Contains(point.x, point.y) ? item : -1;
}

int CThumbCtrlBase::PageRows() const { return PageRows(GetClientSize().y); }

int CThumbCtrlBase::PageRows(int client_height) const { return std::max(1, client_height / cell_.height); }

void CThumbCtrlBase::EnsureVisible(int item) {
    if (item < 0 || item >= items_.GetCount()) return;
    const int row = item / columns_;
    const int first = static_cast<int>(GetVisibleRowsBegin());
    const int whole = PageRows();
    if (row < first) ScrollToRow(static_cast<size_t>(row));
    else if (row >= first + whole) ScrollToRow(static_cast<size_t>(row - whole + 1));
}

void CThumbCtrlBase::OnSize(wxSizeEvent& event) {
    UpdateLayout();
    Refresh(false);
    event.Skip();
}

// ---- painting ----

void CThumbCtrlBase::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect dirty = GetUpdateRegion().GetBox();
    PaintOn(dc, &dirty);
}

void CThumbCtrlBase::PaintOn(wxDC& dc, const wxRect* dirty) {
    const wxSize client = GetClientSize();
    const mainwnd::ThumbRect view{0, 0, client.x, client.y};
    const mainwnd::ThumbRect update =
        dirty ? mainwnd::ThumbRect{dirty->x, dirty->y, dirty->x + dirty->width, dirty->y + dirty->height} : view;
    const int first_row = static_cast<int>(GetVisibleRowsBegin());
    const int rows = client.y / cell_.height + 2;
    if (renderer_ && renderer_->CachesCells() && collection_) {
        // Row by row: every band of the view is covered by its strip or the background; or,
        // where the view was composed ahead from these very strips, by that.
        RowStrips::Page& page = strips_->page;
        const bool whole = update.left <= 0 && update.top <= 0 && update.right >= client.x && update.bottom >= client.y;
        std::vector<wxBitmap>& bitmaps = strips_->paint_bitmaps;
        bitmaps.clear();
        bool page_fits = page.first_row == first_row && page.size == client;
        int band_top = -1, band_bottom = 0;  // the rows painted
        for (int row = first_row; (row - first_row) * cell_.height < client.y; ++row) {
            const int top = (row - first_row) * cell_.height;
            if (top >= update.bottom || top + cell_.height <= update.top) {
                bitmaps.emplace_back();
                continue;
            }
            std::uint64_t version = 0;
            bitmaps.push_back(PrepareRowStrip(row, client, true, &version));
            const std::size_t i = bitmaps.size() - 1;
            page_fits = page_fits && i < page.versions.size() && page.versions[i] == version;
            if (band_top < 0) band_top = top;
            band_bottom = std::min(client.y, top + cell_.height);
        }
        if (page_fits && band_top >= 0) {
            if (whole) {
                dc.DrawBitmap(page.bitmap, 0, 0, false);
            } else {
                // The page drawn held to the band (a copy from a memory context would take
                // the page's device pixels for the view's on a doubled screen).
                wxDCClipper band(dc, wxRect(0, band_top, client.x, band_bottom - band_top));
                dc.DrawBitmap(page.bitmap, 0, 0, false);
            }
            ++pages_copied_;
        } else {
            const wxColour back = GetBackgroundColour();
            for (std::size_t i = 0; i < bitmaps.size(); ++i) {
                const int top = static_cast<int>(i) * cell_.height;
                if (top >= update.bottom || top + cell_.height <= update.top) continue;
                if (bitmaps[i].IsOk()) {
                    dc.DrawBitmap(bitmaps[i], 0, top, false);
                } else {
                    dc.SetPen(*wxTRANSPARENT_PEN);
                    dc.SetBrush(wxBrush(back));
                    dc.DrawRectangle(0, top, client.x, cell_.height);
                }
            }
        }
        bitmaps.clear();
        dc.SetBrush(wxNullBrush);
        PaintOverlay(dc);
        RestartPrefetch();
        return;
    }
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    const int first = first_row * columns_;
    const int last = std::min(items_.GetCount(), (first_row + rows) * columns_);
    for (int item = first; item < last; ++item) {
        mainwnd::ThumbItemRects rects;
        GetItemRects(item, &rects);
        const mainwnd::ThumbRect area{rects.bounds.left, rects.bounds.top, rects.bounds.right + 8,
                                      rects.bounds.bottom + 8};
        if (!area.Intersects(view) || !area.Intersects(update)) continue;
        const bool selected = items_.IsSelected(item);
        DrawListItem(selected, selected, item, dc);
    }
    PaintOverlay(dc);
    RestartPrefetch();
}

void CThumbCtrlBase::ClearRowStrips() {
    if (strips_) strips_->Clear();
}

std::size_t CThumbCtrlBase::GetRowStripCount() const { return strips_ ? strips_->lru.size() : 0; }

std::size_t CThumbCtrlBase::GetRowStripBytes() const {
    std::size_t bytes = 0;
    if (strips_)
        for (const auto& s : strips_->lru)
            if (s.bitmap.IsOk()) bytes += static_cast<std::size_t>(s.bitmap.GetWidth()) * s.bitmap.GetHeight() * 4;
    if (strips_ && strips_->page.bitmap.IsOk())
        bytes += static_cast<std::size_t>(strips_->page.bitmap.GetWidth()) * strips_->page.bitmap.GetHeight() * 4;
    return bytes;
}

void CThumbCtrlBase::AskFor(int item, CLiveObject* object, bool known_checked) {
    if (!dynamic_cast<CLiveThumbObject*>(object)) return;
    int rotation = 0;
    if (!known_checked && renderer_->KnownRenditionOf(object, &rotation)) return;  // its own, or the cache's
    const auto now = std::chrono::steady_clock::now();
    auto [it, fresh] = strips_->asked.try_emplace(object, now);
    if (!fresh && now - it->second < kAskAgainAfter) return;
    it->second = now;
    if (renderer_->Requests().Contains(object)) return;
    CThumbCtrlBase* before = renderer_->GetTargetCtrl();
    renderer_->SetTargetCtrl(this);
    object->AddRef();
    renderer_->QueueRequest(object, item);
    renderer_->SetTargetCtrl(before);
}

// A bitmap of the view's at the screen's device pixels (twice the size on a doubled screen,
// drawn at the size given): what is drawn into it through a memory context stays sharp there.
wxBitmap CThumbCtrlBase::ViewBitmap(int width, int height) const {
    wxBitmap bitmap;
    bitmap.CreateScaled(width, height, 24, ArtScaleOf(this));
    return bitmap;
}

bool CThumbCtrlBase::FitsView(const wxBitmap& bitmap, int width, int height) const {
    return bitmap.IsOk() && bitmap.GetScaleFactor() == ArtScaleOf(this) && bitmap.GetLogicalWidth() == width &&
           bitmap.GetLogicalHeight() == height;
}

wxBitmap CThumbCtrlBase::PrepareRowStrip(int row, const wxSize& client, bool in_paint, std::uint64_t* version) {
    RowStrips& strips = *strips_;
    const int width = client.x;
    const int first_item = row * columns_;
    const int end_item = std::min(items_.GetCount(), first_item + columns_);
    if (row < 0 || width <= 0 || first_item >= end_item) return wxBitmap();
    // The row's objects (held for the draw), each with what its cell shows now: a thumbnail
    // found in the image cache is taken first, a missing one asked for. A paint checks every
    // row in view this way, so the row's objects are taken under one lock of the collection,
    // a step each where neighbours in the list are neighbours in it, not a search each.
    struct Held {
        std::vector<CLiveObject*> objects;
        ~Held() {
            for (CLiveObject* o : objects)
                if (o) o->Release();
        }
    } held;
    const int count = end_item - first_item;
    std::vector<int>& indexes = strips.indexes;
    indexes.clear();
    for (int item = first_item; item < end_item; ++item) indexes.push_back(items_.GetItemIndex(item));
    held.objects.assign(static_cast<std::size_t>(count), nullptr);
    collection_->GetAtEach(indexes.data(), indexes.size(), held.objects.data());
    std::vector<ThumbCellCache::Key>& keys = strips.scratch;
    keys.clear();
    for (int item = first_item; item < end_item; ++item) {
        CLiveObject* object = held.objects[static_cast<std::size_t>(item - first_item)];
        if (!object) {
            keys.emplace_back();
            continue;
        }
        const bool selected = items_.IsSelected(item);
        keys.push_back(CellKeyFor(object, selected, selected));
        if (!keys.back().rendition) {
            AskFor(item, object);
            keys.back() = CellKeyFor(object, selected, selected);
        }
    }
    const int top = (row - static_cast<int>(GetVisibleRowsBegin())) * cell_.height;
    RowStrips::Strip* strip = strips.Find(row);
    const bool same_layout = strip && strip->width == width && strip->height == cell_.height &&
                             strip->columns == columns_ && strip->renderer == renderer_ &&
                             static_cast<int>(strip->keys.size()) == count &&
                             FitsView(strip->bitmap, width, cell_.height);
    std::vector<int>& redraw = strips.redraw;
    redraw.clear();
    if (same_layout) {
        for (int i = 0; i < count; ++i)
            if (!(strip->keys[static_cast<std::size_t>(i)] == keys[static_cast<std::size_t>(i)])) redraw.push_back(i);
        if (redraw.empty()) {
            if (version) *version = strip->version;
            return strip->bitmap;
        }
    } else {
        const std::size_t capacity = static_cast<std::size_t>(3 * (PageRows(client.y) + 2) + 2);
        strip = &strips.Make(row, capacity);
        if (!FitsView(strip->bitmap, width, cell_.height)) strip->bitmap = ViewBitmap(width, cell_.height);
        for (int i = 0; i < count; ++i) redraw.push_back(i);
    }
    {
        wxMemoryDC memory(strip->bitmap);
        const wxColour back = GetBackgroundColour();
        if (!same_layout) {
            memory.SetBackground(wxBrush(back));
            memory.Clear();
        }
        memory.SetDeviceOrigin(0, -top);
        CThumbCtrlBase* before = renderer_->GetTargetCtrl();
        renderer_->SetTargetCtrl(this);
        renderer_->SetCollection(collection_.get());
        // Each cell straight into the strip, held to its own rectangle as when drawn alone.
        for (int i : redraw) {
            const int item = first_item + i;
            mainwnd::ThumbItemRects rects;
            GetItemRects(item, &rects);
            const wxRect cell(rects.bounds.left - spec_.gap / 2, rects.bounds.top - spec_.gap / 2, cell_.width,
                              cell_.height);
            memory.SetClippingRegion(cell);
            if (same_layout) {
                memory.SetPen(*wxTRANSPARENT_PEN);
                memory.SetBrush(wxBrush(back));
                memory.DrawRectangle(cell);
            }
            const bool selected = items_.IsSelected(item);
            // Without asking again: AskFor above did, when it was time to.
            if (CLiveObject* object = held.objects[static_cast<std::size_t>(i)])
                renderer_->DrawObject(object, rects, selected, selected, memory);
            memory.DestroyClippingRegion();
        }
        renderer_->SetTargetCtrl(before);
    }
    ++(in_paint ? rows_drawn_in_paint_ : rows_drawn_ahead_);
    strip->keys.swap(keys);
    strip->width = width;
    strip->height = cell_.height;
    strip->columns = columns_;
    strip->renderer = renderer_;
    strip->version = strips.next_version++;
    if (version) *version = strip->version;
    return strip->bitmap;
}

void CThumbCtrlBase::ComposeNextPage() {
    RowStrips& strips = *strips_;
    strips.page_wanted = false;
    const wxSize client = GetClientSize();
    const int first_row = static_cast<int>(GetVisibleRowsBegin());
    const int row_count = static_cast<int>(GetRowCount());
    const int step = strips.step != 0 ? strips.step : PageRows();
    if (client.x <= 0 || client.y <= 0 || std::abs(step) > PageRows()) return;
    // Where a scroll to first_row + step lands: wx keeps the last page full.
    const int last_first = std::max(0, row_count - PageRows());
    const int target = std::clamp(first_row + step, 0, std::max(first_row, last_first));
    if (target == first_row) return;
    RowStrips::Page& page = strips.page;
    if (!FitsView(page.bitmap, client.x, client.y)) page.bitmap = ViewBitmap(client.x, client.y);
    page.first_row = -1;
    page.versions.clear();
    wxMemoryDC dc(page.bitmap);
    const wxBrush back(GetBackgroundColour());
    for (int row = target; (row - target) * cell_.height < client.y; ++row) {
        const int top = (row - target) * cell_.height;
        std::uint64_t version = 0;
        const wxBitmap strip = row < row_count ? PrepareRowStrip(row, client, false, &version) : wxBitmap();
        if (strip.IsOk()) {
            dc.DrawBitmap(strip, 0, top, false);
        } else {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(back);
            dc.DrawRectangle(0, top, client.x, cell_.height);
        }
        page.versions.push_back(version);
    }
    dc.SetBrush(wxNullBrush);
    page.first_row = target;
    page.size = client;
}

bool CThumbCtrlBase::ComposeCell(int item, bool selected, bool focus, wxDC* dc) {
    CLiveObject* object = nullptr;
    if (!collection_ || !collection_->GetAt(items_.GetItemIndex(item), &object)) return false;
    CLiveObjectPtr<CLiveObject> hold(object);
    mainwnd::ThumbItemRects rects;
    GetItemRects(item, &rects);
    const int x0 = rects.bounds.left - spec_.gap / 2, y0 = rects.bounds.top - spec_.gap / 2;
    const int scale = ArtScaleOf(this);
    ThumbCellCache::Key key = CellKeyFor(object, selected, focus);
    key.scale = scale;
    if (key.rendition && (dc ? SharedThumbCells().DrawCell(key, *dc, x0, y0) : SharedThumbCells().Contains(key)))
        return true;
    // Drawn once into an image through a graphics context (pictures and text as on screen, at
    // the screen's device pixels), then copied from there.
    wxImage cell(cell_.width * scale, cell_.height * scale, false);
    const wxColour back = GetBackgroundColour();
    cell.SetRGB(wxRect(0, 0, cell.GetWidth(), cell.GetHeight()), back.Red(), back.Green(), back.Blue());
    {
        wxGCDC memory(wxGraphicsRenderer::GetDefaultRenderer()->CreateContextFromImage(cell));
        memory.SetUserScale(scale, scale);
        memory.SetLogicalOrigin(x0, y0);
        renderer_->DrawItem(selected, focus, item, memory);
    }
    // Keyed by what was drawn: the draw may have found the thumbnail in the cache.
    key = CellKeyFor(object, selected, focus);
    key.scale = scale;
    if (key.rendition) SharedThumbCells().Put(key, cell);
    if (dc && (!key.rendition || !SharedThumbCells().DrawCell(key, *dc, x0, y0)))
        dc->DrawBitmap(wxBitmap(cell, -1, scale), x0, y0, false);
    return true;
}

void CThumbCtrlBase::DrawListItem(bool selected, bool focus, int item, wxDC& dc) {
    if (!renderer_) return;
    CThumbCtrlBase* before = renderer_->GetTargetCtrl();
    renderer_->SetTargetCtrl(this);
    renderer_->SetCollection(collection_.get());
    if (!renderer_->CachesCells() || !ComposeCell(item, selected, focus, &dc))
        renderer_->DrawItem(selected, focus, item, dc);
    renderer_->SetTargetCtrl(before);
}

bool CThumbCtrlBase::ViewWaits() {
    if (!renderer_ || !collection_) return false;
    const int first_row = static_cast<int>(GetVisibleRowsBegin());
    const int page = (GetClientSize().y + cell_.height - 1) / cell_.height;
    for (int item = first_row * columns_, end = std::min(items_.GetCount(), (first_row + page) * columns_); item < end;
         ++item) {
        CLiveObject* object = nullptr;
        if (!collection_->GetAt(items_.GetItemIndex(item), &object)) continue;
        CLiveObjectPtr<CLiveObject> hold(object);
        int rotation = 0;
        if (dynamic_cast<CLiveThumbObject*>(object) && !renderer_->KnownRenditionOf(object, &rotation)) return true;
    }
    return false;
}

void CThumbCtrlBase::RestartPrefetch() {
    // After a scroll at once; after a paint of the same view (a thumbnail arriving, a click)
    // at most every kPrefetchPause: each pass looks at a few pages of objects, and a folder
    // of new pictures paints once for every thumbnail that arrives.
    const int first_row = static_cast<int>(GetVisibleRowsBegin());
    const auto now = std::chrono::steady_clock::now();
    const auto since = now - strips_->prefetch_started;
    // The pass is also started at once when the view has just got the last of its own
    // thumbnails: only then are the pages further down asked for, and until they are the
    // decoders may run out of pictures.
    if (first_row != strips_->prefetch_row || since >= kPrefetchPause || (strips_->view_waited && !ViewWaits())) {
        if (strips_->prefetch_row >= 0 && first_row != strips_->prefetch_row)
            strips_->step = first_row - strips_->prefetch_row;
        strips_->page_wanted = true;
        strips_->prefetch_row = first_row;
        strips_->prefetch_started = now;
        strips_->prefetch_timer.Stop();
        prefetch_next_ = 0;
    } else if (!strips_->prefetch_timer.IsRunning()) {
        strips_->prefetch_timer.StartOnce(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kPrefetchPause - since).count() + 1));
    }
}

void CThumbCtrlBase::OnIdle(wxIdleEvent& event) {
    // While nothing else waits, the rows of the page below and the page above the view are
    // drawn ahead, nearest first (and their missing thumbnails asked for), a few milliseconds
    // at a time, so that scrolling finds them ready.
    if (!renderer_ || !renderer_->CachesCells() || !collection_) return;
    if (prefetch_next_ < 0) {
        if (strips_->page_wanted) ComposeNextPage();
        return;
    }
    const int first_row = static_cast<int>(GetVisibleRowsBegin());
    // Rows in view (the last perhaps in part), then as many below and above.
    const wxSize client = GetClientSize();
    const int page = (client.y + cell_.height - 1) / cell_.height;
    const int row_count = static_cast<int>(GetRowCount());
    if (prefetch_next_ == 0) {
        // The pictures of the two pages below and the page above go to the decoding worker
        // first, so the rows drawn below (and those of the next scroll) find them decoded.
        // Thumbnails still missing there and on the page after are asked for too (those in
        // view were when painted, those of the page below are as its rows are drawn): a newly
        // added folder's pictures are made by decoders that must never run out of pictures
        // while the view waits for its own. Requests are served newest first, so the pages
        // further down are asked for only once the view has all its thumbnails: asked earlier,
        // they would be made before the view's own; asked then, the decoders still have the
        // page below to make while the view moves on.
        const bool view_waits = ViewWaits();
        strips_->view_waited = view_waits;
        std::vector<ThumbBitmapCache::AheadPicture> pictures;
        auto want_row = [&](int row, bool decode, bool ask) {
            if (row < 0 || row >= row_count) return;
            for (int item = row * columns_, end = std::min(items_.GetCount(), item + columns_); item < end; ++item) {
                CLiveObject* object = nullptr;
                if (!collection_->GetAt(items_.GetItemIndex(item), &object)) continue;
                CLiveObjectPtr<CLiveObject> hold(object);
                ThumbBitmapCache::AheadPicture picture;
                picture.rendition = renderer_->KnownRenditionOf(object, &picture.rotation);
                if (!picture.rendition) {
                    if (ask) AskFor(item, object, true);
                } else if (decode) {
                    pictures.push_back(std::move(picture));
                }
            }
        };
        for (int i = 0; i < 3 * page; ++i) want_row(first_row + page + i, i < 2 * page, i < page || !view_waits);
        for (int i = 1; i <= page; ++i) want_row(first_row - i, true, true);
        SharedThumbBitmaps().DecodeAhead(std::move(pictures));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    while (prefetch_next_ >= 0) {
        if (prefetch_next_ >= 2 * page) {
            prefetch_next_ = -1;
            break;
        }
        // Below: first_row + page, +1, ...; then above: first_row - 1, -2, ...
        const int row = prefetch_next_ < page ? first_row + page + prefetch_next_ : first_row - 1 - (prefetch_next_ - page);
        ++prefetch_next_;
        if (row < 0 || row >= row_count) continue;
        PrepareRowStrip(row, client, false, nullptr);
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (prefetch_next_ >= 0) event.RequestMore();
    else if (strips_->page_wanted) ComposeNextPage();
}

void CThumbCtrlBase::PostThumbRequests() {
    if (requests_posted_) return;
    requests_posted_ = target_->Post(kThumbRequestMessage, 0, 0);
}

void CThumbCtrlBase::AnswerRequests() {
    requests_posted_ = false;
    if (!renderer_) return AskForFiner();
    mainwnd::AnswerThumbRequests(renderer_->Requests().Take(), collection_.get(), ledger_, ports_);
    AskForFiner();
}

// ---- input ----

void CThumbCtrlBase::RememberFocusWindow() { focus_window_ = wxWindow::FindFocus(); }

void CThumbCtrlBase::OnFocusChange(wxFocusEvent& event) {
    Refresh(false);
    event.Skip();
}

void CThumbCtrlBase::OnMouseDown(wxMouseEvent& event) {
    SetFocus();
    const int item = HitTest(event.GetPosition());
    press_item_ = item;
    press_point_ = event.GetPosition();
    dragging_ = false;
    // A press on a selected item may start dragging the selection: the click lands on release.
    press_pending_click_ = item >= 0 && items_.IsSelected(item) && !event.ControlDown() && !event.ShiftDown();
    if (!press_pending_click_) items_.Click(item, event.ControlDown(), event.ShiftDown());
    if (!HasCapture()) CaptureMouse();
    Refresh(false);
}

void CThumbCtrlBase::OnMotion(wxMouseEvent& event) {
    if (!event.LeftIsDown() || press_item_ < 0 || dragging_ || !items_.IsSelected(press_item_)) return;
    const wxPoint d = event.GetPosition() - press_point_;
    if (std::abs(d.x) < wxSystemSettings::GetMetric(wxSYS_DRAG_X, this) &&
        std::abs(d.y) < wxSystemSettings::GetMetric(wxSYS_DRAG_Y, this))
        return;
    dragging_ = true;
    press_pending_click_ = false;
    if (HasCapture()) ReleaseMouse();
    OnBeginDrag();
}

void CThumbCtrlBase::OnMouseUp(wxMouseEvent& event) {
    if (HasCapture()) ReleaseMouse();
    if (dragging_) {
        dragging_ = false;
        press_item_ = -1;
        return;
    }
    if (press_pending_click_) {
        items_.Click(press_item_, false, false);
        press_pending_click_ = false;
        Refresh(false);
    }
    press_item_ = -1;
    const int item = HitTest(event.GetPosition());
    if (item >= 0 && on_click_) on_click_(items_.GetItemIndex(item));
}

void CThumbCtrlBase::OnRightDown(wxMouseEvent& event) {
    SetFocus();
    const int item = HitTest(event.GetPosition());
    if (item >= 0 && !items_.IsSelected(item)) {
        items_.Click(item, false, false);
        Refresh(false);
    }
    if (item >= 0 && on_right_click_) on_right_click_(items_.GetItemIndex(item));
}

void CThumbCtrlBase::OnDoubleClick(wxMouseEvent& event) {
    const int item = HitTest(event.GetPosition());
    if (item < 0 || !on_open_) return;
    RememberFocusWindow();
    on_open_(items_.GetItemIndex(item));
}

// A notch of the wheel moves one row of cells: rows are tall, and the usual three rows a notch
// would pass over pictures the view never showed whenever fewer than four rows fit.
void CThumbCtrlBase::OnWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
        event.Skip();
        return;
    }
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    wheel_sum_ += event.GetWheelRotation();
    const int notches = wheel_sum_ / delta;
    if (notches == 0) return;
    wheel_sum_ -= notches * delta;
    if (event.IsPageScroll()) {
        ScrollPages(-notches);
    } else {
        ScrollRows(-notches);
    }
}

void CThumbCtrlBase::OnKeyDown(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const bool ctrl = event.ControlDown();
    const bool shift = event.ShiftDown();
    using K = mainwnd::ThumbNavKey;
    auto navigate = [&](K key) {
        if (items_.Navigate(key, ctrl, shift, columns_, PageRows())) {
            EnsureVisible(items_.GetFocus());
            Refresh(false);
        }
    };
    switch (code) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: {
            RememberFocusWindow();
            const int first = items_.GetFirstSelected();
            if (first >= 0 && on_open_) on_open_(items_.GetItemIndex(first));
            return;
        }
        case WXK_TAB:
            HandleAsNavigationKey(event);
            return;
        case WXK_LEFT: navigate(K::kLeft); break;
        case WXK_RIGHT: navigate(K::kRight); break;
        case WXK_UP: navigate(K::kUp); break;
        case WXK_DOWN: navigate(K::kDown); break;
        case WXK_HOME: navigate(K::kHome); break;
        case WXK_END: navigate(K::kEnd); break;
        case WXK_PAGEUP: navigate(K::kPageUp); break;
        case WXK_PAGEDOWN: navigate(K::kPageDown); break;
        case WXK_SPACE:
            if (ctrl) {
                items_.ToggleFocused();
                Refresh(false);
            }
            break;
        case 'A':
            if (ctrl) SelectAll();
            break;
        default:
            // The menus' accelerators (Ctrl+D and the like) are looked for once the focused
            // window leaves the key.
            if (ctrl || event.AltDown()) event.Skip();
            break;
    }
    if (on_key_) {
        RememberFocusWindow();
        on_key_(code);
    }
}
