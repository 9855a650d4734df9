// COwnerTree: the base of every tree whose rows the program draws itself (the live list of the
// album and contact panes, the tree list). The toolkit's tree on this platform offers neither a
// drawing hook per item nor a row height, so this one keeps its items in a TreeModel and paints
// only the rows on screen, off screen first, through the subclass's DrawItem.
//
// What it does for its subclasses: item data and texts, a fixed row height, expanding and
// collapsing (vetoable EVT_OWNER_TREE_EXPANDING / _COLLAPSING), one selection
// (EVT_OWNER_TREE_SEL_CHANGED), the focus, a drop highlight, hit tests by part, the usual keys
// (arrows, Home, End, Page Up/Down, +, -, Enter), sorting, the start of a drag
// (EVT_OWNER_TREE_BEGIN_DRAG), activation by Enter or double click (EVT_OWNER_TREE_ACTIVATED)
// and EVT_OWNER_TREE_DELETE_ITEM for every item that goes, children first.
//
// Threading: UI thread only. Ownership: the tree owns its items; item data is the caller's.
#pragma once

#include <wx/vscroll.h>

#include <functional>
#include <string>

#include "controls/model/lists/tree_model.h"

namespace controls {

class OwnerTreeEvent : public wxNotifyEvent {
  public:
    OwnerTreeEvent(wxEventType type = wxEVT_NULL, int id = 0, TreeItemId item = kTreeNone)
        : wxNotifyEvent(type, id), item_(item) {}
    wxEvent* Clone() const override { return new OwnerTreeEvent(*this); }
    TreeItemId GetItem() const { return item_; }
    wxPoint GetPoint() const { return point_; }
    void SetPoint(const wxPoint& p) { point_ = p; }
    int GetKeyCode() const { return key_; }
    void SetKeyCode(int key) { key_ = key; }

  private:
    TreeItemId item_;
    wxPoint point_;
    int key_ = 0;
};

wxDECLARE_EVENT(EVT_OWNER_TREE_EXPANDING, OwnerTreeEvent);
wxDECLARE_EVENT(EVT_OWNER_TREE_EXPANDED, OwnerTreeEvent);
wxDECLARE_EVENT(EVT_OWNER_TREE_COLLAPSING, OwnerTreeEvent);
wxDECLARE_EVENT(EVT_OWNER_TREE_SEL_CHANGED, OwnerTreeEvent);
wxDECLARE_EVENT(EVT_OWNER_TREE_BEGIN_DRAG, OwnerTreeEvent);
wxDECLARE_EVENT(EVT_OWNER_TREE_ACTIVATED, OwnerTreeEvent);
wxDECLARE_EVENT(EVT_OWNER_TREE_DELETE_ITEM, OwnerTreeEvent);
// A key the tree does not use itself (Delete, F2, letters...).
wxDECLARE_EVENT(EVT_OWNER_TREE_KEY_DOWN, OwnerTreeEvent);

// The part of a row a point falls on.
enum class TreeHit { kNowhere, kIndent, kButton, kIcon, kLabel, kRight };

// What DrawItem needs to know besides the item.
struct TreeDrawState {
    int level = 0;
    bool selected = false;
    bool focused = false;  // the tree has the focus
    bool drop = false;
    bool expanded = false;
    bool has_children = false;
};

class COwnerTree : public wxVScrolledWindow {
  public:
    COwnerTree(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxBORDER_THEME | wxWANTS_CHARS);
    ~COwnerTree() override;

    const TreeModel& Model() const { return model_; }

    TreeItemId InsertItem(TreeItemId parent, const std::string& text, TreeItemId after = kTreeLast,
                          std::intptr_t data = 0);
    virtual bool DeleteItem(TreeItemId item);
    // Moves the item and its branch under `parent` (after `after`), keeping its handle, marks,
    // selection and expanded state; cheaper than deleting and inserting it again, and nobody
    // hears EVT_OWNER_TREE_DELETE_ITEM. False when the model refuses (see TreeModel::Move).
    bool MoveItem(TreeItemId item, TreeItemId parent, TreeItemId after = kTreeLast);
    void DeleteChildren(TreeItemId item);
    virtual void DeleteAllItems();

    void SetItemText(TreeItemId item, const std::string& text);
    const std::string& GetItemText(TreeItemId item) const { return model_.Text(item); }
    void SetItemData(TreeItemId item, std::intptr_t data) { model_.SetData(item, data); }
    std::intptr_t GetItemData(TreeItemId item) const { return model_.Data(item); }
    void SetItemBold(TreeItemId item, bool bold);
    // For folders read later: show the expander before any child exists.
    void SetItemHasChildren(TreeItemId item, bool has = true);
    TreeItemId GetItemParent(TreeItemId item) const { return model_.Parent(item); }
    const std::vector<TreeItemId>& GetChildren(TreeItemId item) const { return model_.Children(item); }
    int GetItemLevel(TreeItemId item) const { return model_.Level(item); }
    bool IsExpanded(TreeItemId item) const { return model_.IsExpanded(item); }

    // Expanding and collapsing ask the handlers first; false when vetoed or nothing changed.
    bool Expand(TreeItemId item);
    bool Collapse(TreeItemId item);
    bool Toggle(TreeItemId item);

    TreeItemId GetSelection() const { return model_.Selected(); }
    // Selects (kTreeNone: nothing), makes it visible and tells the handlers.
    void SelectItem(TreeItemId item);
    TreeItemId GetDropHighlight() const { return model_.DropHighlight(); }
    void SetDropHighlight(TreeItemId item);

    void SortChildren(TreeItemId parent, const TreeModel::Compare& compare);
    // The children of `parent` in the order given (see TreeModel::OrderChildren).
    bool OrderChildren(TreeItemId parent, const std::vector<TreeItemId>& order);

    int GetRowHeight() const { return row_height_; }
    void SetRowHeight(int height);
    int GetIndent() const { return indent_; }
    void SetIndent(int indent) { indent_ = indent; }

    // The item at a point in client coordinates and the part of its row.
    TreeItemId HitTest(const wxPoint& point, TreeHit* part = nullptr) const;
    // The item's whole row in client coordinates; false when it does not show or is scrolled off.
    bool GetItemRect(TreeItemId item, wxRect* rect) const;
    void EnsureVisible(TreeItemId item);
    void RefreshItem(TreeItemId item);

    // Paints rows [first, last) into `dc` with row `first` at y = 0 (used by the paint handler
    // and by tests and benchmarks that paint off screen).
    void PaintRows(wxDC& dc, size_t first, size_t last, int width);

  protected:
    // Draws one row; the background is already the window colour.
    virtual void DrawItem(wxDC& dc, TreeItemId item, const wxRect& row, const TreeDrawState& state);
    // The label's extent in the row, for hit tests (default: the text after the expander and
    // one icon slot).
    virtual wxRect GetLabelRect(TreeItemId item, const wxRect& row) const;
    // A left press on an item; true when the subclass took it (no selection, no drag).
    virtual bool OnItemPress(TreeItemId item, TreeHit part, const wxPoint& point);
    // The item is about to go (after the handlers saw EVT_OWNER_TREE_DELETE_ITEM).
    virtual void OnItemDeleted(TreeItemId item);
    // The item's row moved elsewhere (MoveItem).
    virtual void OnItemMoved(TreeItemId item);
    // Paints the whole client area into the paint handler's context.
    virtual void PaintClient(wxDC& dc);
    // The model changed its rows: the scroll range follows at the next paint or hit test, so
    // that filling many items costs one update, not one per item.
    void SyncRows();
    void EnsureRows() const;
    wxRect RowRect(size_t row) const;

  private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    wxCoord OnGetRowHeight(size_t row) const override;
    bool Send(wxEventType type, TreeItemId item, const wxPoint& pt = wxDefaultPosition);
    std::function<void(TreeItemId)> Deleter();
    void MoveSelection(int rows);

    TreeModel model_;
    int row_height_ = 18;
    int indent_ = 16;
    TreeItemId press_item_ = kTreeNone;
    wxPoint press_point_;
    bool drag_armed_ = false;
    mutable bool rows_pending_ = false;
};

}  // namespace controls
