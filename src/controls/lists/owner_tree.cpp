/*
 * Shows a TreeModel as a scrolled window of equally high rows and turns mouse and keys into
 * changes of it. A change goes to model_ first; then either one row is repainted or SyncRows marks
 * the row count as stale, and EnsureRows brings the window's count up to date before painting, hit
 * testing or scrolling uses it. Handlers hear of changes through the events sent by Send, some of
 * which they can veto. Subclasses change the look and the presses through DrawItem, GetLabelRect
 * and the OnItem hooks; GetLabelRect also serves HitTest and the focus ring, so it has to match
 * what DrawItem paints.
 */
#include "controls/lists/owner_tree.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/look.h"
#include "controls/theme.h"

namespace controls {

// A veto counts for EXPANDING, COLLAPSING and ACTIVATED, where the answer of Send is read. For the
// other events sent through Send it is ignored.
wxDEFINE_EVENT(EVT_OWNER_TREE_EXPANDING, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_EXPANDED, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_COLLAPSING, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_SEL_CHANGED, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_BEGIN_DRAG, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_ACTIVATED, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_DELETE_ITEM, OwnerTreeEvent);
wxDEFINE_EVENT(EVT_OWNER_TREE_KEY_DOWN, OwnerTreeEvent);

COwnerTree::COwnerTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxVScrolledWindow(parent, id, pos, size, style) {
    // Every pixel is painted by OnPaint; erasing first would only flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &COwnerTree::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &COwnerTree::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &COwnerTree::OnLeftUp, this);
    Bind(wxEVT_MOTION, &COwnerTree::OnMotion, this);
    Bind(wxEVT_LEFT_DCLICK, &COwnerTree::OnDoubleClick, this);
    Bind(wxEVT_KEY_DOWN, &COwnerTree::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &COwnerTree::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &COwnerTree::OnFocus, this);
    SetRowCount(0);
}

// The items go without telling anyone: the handlers may already be half destroyed.
COwnerTree::~COwnerTree() = default;

// True unless a handler vetoes the event, so a tree with no handlers at all expands, collapses and
// activates freely.
bool COwnerTree::Send(wxEventType type, TreeItemId item, const wxPoint& pt) {
    OwnerTreeEvent e(type, GetId(), item);
    e.SetEventObject(this);
    e.SetPoint(pt);
    ProcessWindowEvent(e);
    return e.IsAllowed();
}

// The callback the model runs for the items it removes. The event goes out before the subclass
// hook, so a handler can still ask the subclass for what it keeps about the item. It holds this
// and is meant for use during the one call it is passed to.
std::function<void(TreeItemId)> COwnerTree::Deleter() {
    return [this](TreeItemId id) {
        Send(EVT_OWNER_TREE_DELETE_ITEM, id);
        OnItemDeleted(id);
    };
}

// Filling the tree with 500 shown items asks for one repaint and one new row count, not 500: after
// the first call the others return at once, until EnsureRows has run.
void COwnerTree::SyncRows() {
    if (rows_pending_) return;
    rows_pending_ = true;
    Refresh(false);
}

// Const because HitTest and GetItemRect need it. The mark is cleared before SetRowCount, so a call
// that comes back here from there returns at once.
void COwnerTree::EnsureRows() const {
    if (!rows_pending_) return;
    rows_pending_ = false;
    auto* self = const_cast<COwnerTree*>(this);
    const size_t rows = model_.VisibleRows().size();
    if (GetRowCount() != rows) self->SetRowCount(rows);
}

TreeItemId COwnerTree::InsertItem(TreeItemId parent, const std::string& text, TreeItemId after, std::intptr_t data) {
    const TreeItemId id = model_.Insert(parent, after, text, data);
    // An item inside a collapsed branch adds no row, so the count stays valid and at most the
    // parent's expander has to be redrawn.
    if (id != kTreeNone && model_.IsShown(id)) SyncRows();
    if (parent != kTreeNone) RefreshItem(parent);  // its expander may appear
    return id;
}

bool COwnerTree::DeleteItem(TreeItemId item) {
    // Read beforehand, because the selected item may be the deleted one or lie below it. Handlers
    // hear of a lost selection only if there was one before and there is none after.
    const TreeItemId selected = model_.Selected();
    if (!model_.Delete(item, Deleter())) return false;
    if (selected != kTreeNone && model_.Selected() == kTreeNone) Send(EVT_OWNER_TREE_SEL_CHANGED, kTreeNone);
    SyncRows();
    return true;
}

bool COwnerTree::MoveItem(TreeItemId item, TreeItemId parent, TreeItemId after) {
    // Must be read before the move; afterwards Parent gives the new one.
    const TreeItemId old_parent = model_.Parent(item);
    if (!model_.Move(item, parent, after)) return false;
    OnItemMoved(item);
    SyncRows();
    // Expanders may come or go.
    RefreshItem(old_parent);
    RefreshItem(parent);
    return true;
}

void COwnerTree::DeleteChildren(TreeItemId item) {
    model_.DeleteChildren(item, Deleter());
    SyncRows();
}

void COwnerTree::DeleteAllItems() {
    model_.DeleteAll(Deleter());
    SyncRows();
}

void COwnerTree::SetItemText(TreeItemId item, const std::string& text) {
    model_.SetText(item, text);
    RefreshItem(item);
}

void COwnerTree::SetItemBold(TreeItemId item, bool bold) {
    model_.SetBold(item, bold);
    RefreshItem(item);
}

void COwnerTree::SetItemHasChildren(TreeItemId item, bool has) {
    model_.SetHasChildrenMark(item, has);
    RefreshItem(item);
}

// EXPANDING goes out while the item is still closed, so a handler can add the children at that
// moment or veto. The handler may have changed the tree, so the answer of SetExpanded is checked
// as well, and EXPANDED follows only when the item really opened.
bool COwnerTree::Expand(TreeItemId item) {
    if (!model_.HasChildren(item) || model_.IsExpanded(item)) return false;
    if (!Send(EVT_OWNER_TREE_EXPANDING, item)) return false;
    if (!model_.SetExpanded(item, true)) return false;
    SyncRows();
    Send(EVT_OWNER_TREE_EXPANDED, item);
    return true;
}

bool COwnerTree::Collapse(TreeItemId item) {
    if (!model_.IsExpanded(item)) return false;
    if (!Send(EVT_OWNER_TREE_COLLAPSING, item)) return false;
    // Closing a branch can hide the selected item, and the model may then select another.
    // Comparing before and after tells the handlers of that, though SelectItem was not called.
    const TreeItemId selected = model_.Selected();
    model_.SetExpanded(item, false);
    if (model_.Selected() != selected) Send(EVT_OWNER_TREE_SEL_CHANGED, model_.Selected());
    SyncRows();
    return true;
}

bool COwnerTree::Toggle(TreeItemId item) { return model_.IsExpanded(item) ? Collapse(item) : Expand(item); }

void COwnerTree::SelectItem(TreeItemId item) {
    const TreeItemId old = model_.Selected();
    if (!model_.Select(item)) return;
    // The old row is repainted before any parent is opened: it still stands where it was last
    // drawn, and RefreshItem does nothing once rows are pending.
    RefreshItem(old);
    if (item != kTreeNone) {
        // Opens every closed ancestor so that the item has a row to scroll to. This goes straight
        // to the model, so no EXPANDING or EXPANDED event is sent and no handler can veto it.
        for (TreeItemId p = model_.Parent(item); p != kTreeNone; p = model_.Parent(p)) {
            if (model_.SetExpanded(p, true)) SyncRows();
        }
        EnsureVisible(item);
        RefreshItem(item);
    }
    // Sent last, when the rows are open and scrolled, so a handler sees the finished state and may
    // change the selection again.
    Send(EVT_OWNER_TREE_SEL_CHANGED, item);
}

void COwnerTree::SetDropHighlight(TreeItemId item) {
    const TreeItemId old = model_.DropHighlight();
    if (!model_.SetDropHighlight(item)) return;
    RefreshItem(old);
    RefreshItem(item);
}

void COwnerTree::SortChildren(TreeItemId parent, const TreeModel::Compare& compare) {
    model_.SortChildren(parent, compare);
    SyncRows();
}

bool COwnerTree::OrderChildren(TreeItemId parent, const std::vector<TreeItemId>& order) {
    if (!model_.OrderChildren(parent, order)) return false;
    SyncRows();
    return true;
}

void COwnerTree::SetRowHeight(int height) {
    // The height is a divisor in HitTest, EnsureVisible and the painting, so it must never be
    // zero.
    row_height_ = std::max(1, height);
    RefreshAll();
}

wxCoord COwnerTree::OnGetRowHeight(size_t) const { return row_height_; }

// Counted from the first visible row: with rows 20 high and row 10 at the top, row 13 starts at
// 60. A row above the top gets a negative position.
wxRect COwnerTree::RowRect(size_t row) const {
    const int top = (static_cast<int>(row) - static_cast<int>(GetVisibleRowsBegin())) * row_height_;
    return wxRect(0, top, GetClientSize().GetWidth(), row_height_);
}

// Returns false and leaves the rectangle untouched when the item has no row or is scrolled out of
// view. A client height of 100 with rows of 20 and row 10 at the top accepts rows 10 to 16, the
// same range that PaintClient draws.
bool COwnerTree::GetItemRect(TreeItemId item, wxRect* rect) const {
    EnsureRows();
    const int row = model_.RowOf(item);
    if (row < 0) return false;
    if (static_cast<size_t>(row) < GetVisibleRowsBegin() ||
        static_cast<size_t>(row) > GetVisibleRowsBegin() + GetClientSize().GetHeight() / row_height_ + 1) {
        return false;
    }
    *rect = RowRect(static_cast<size_t>(row));
    return true;
}

// Scrolls as little as needed. With five rows to a page and row 10 at the top, row 15 is just
// below the view, so row 11 goes to the top and 15 becomes the last. A row above the view goes to
// the top itself.
void COwnerTree::EnsureVisible(TreeItemId item) {
    EnsureRows();
    const int row = model_.RowOf(item);
    if (row < 0) return;
    const int per_page = std::max(1, GetClientSize().GetHeight() / row_height_);
    const size_t begin = GetVisibleRowsBegin();
    if (static_cast<size_t>(row) < begin) {
        ScrollToRow(row);
    } else if (static_cast<size_t>(row) >= begin + per_page) {
        ScrollToRow(row - per_page + 1);
    }
}

void COwnerTree::RefreshItem(TreeItemId item) {
    // A whole repaint is on its way already.
    if (rows_pending_ || item == kTreeNone || !model_.IsShown(item)) return;
    wxRect r;
    if (item != kTreeNone && GetItemRect(item, &r)) RefreshRect(r, false);
}

TreeItemId COwnerTree::HitTest(const wxPoint& point, TreeHit* part) const {
    if (part) *part = TreeHit::kNowhere;
    // Needed because integer division rounds towards zero: a point at -5 would otherwise count as
    // the first visible row.
    if (point.y < 0) return kTreeNone;
    EnsureRows();
    const size_t row = GetVisibleRowsBegin() + point.y / row_height_;
    const auto& rows = model_.VisibleRows();
    if (row >= rows.size()) return kTreeNone;
    const TreeItemId item = rows[row];
    if (part) {
        const int level = model_.Level(item);
        const wxRect label = GetLabelRect(item, RowRect(row));
        // From left to right: one indent per level, one more for the expander, then the icons up
        // to the label. With an indent of 16, an item at level 1 has its expander column from 16
        // to 31. An item without children has no button there, and the column counts as indent.
        if (point.x < indent_ * level) {
            *part = TreeHit::kIndent;
        } else if (point.x < indent_ * (level + 1)) {
            *part = model_.HasChildren(item) ? TreeHit::kButton : TreeHit::kIndent;
        } else if (point.x < label.GetLeft()) {
            *part = TreeHit::kIcon;
        } else if (point.x < label.GetRight() + 1) {
            *part = TreeHit::kLabel;
        } else {
            *part = TreeHit::kRight;
        }
    }
    return item;
}

// Leaves two indents after the level, one for the expander and one for an icon. The 4 extra pixels
// are the margin of 2 on each side that DrawItem takes off again for the text.
wxRect COwnerTree::GetLabelRect(TreeItemId item, const wxRect& row) const {
    const int left = indent_ * (model_.Level(item) + 2);
    const int width = GetTextExtent(wxString::FromUTF8(model_.Text(item))).GetWidth() + 4;
    return wxRect(row.GetLeft() + left, row.GetTop(), width, row.GetHeight());
}

void COwnerTree::DrawItem(wxDC& dc, TreeItemId item, const wxRect& row, const TreeDrawState& state) {
    const int x = indent_ * state.level;
    if (state.has_children) {
        DrawTreeExpander(dc, wxRect(x + 2, row.GetTop() + (row.GetHeight() - 12) / 2, 12, 12), state.expanded,
                         ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), TreeRowBackground(this)));
    }
    const wxRect label = GetLabelRect(item, row);
    if (state.selected) {
        dc.SetBrush(wxBrush(SystemColour(wxSYS_COLOUR_HIGHLIGHT)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(label);
        dc.SetTextForeground(ReadableText(SystemColour(wxSYS_COLOUR_HIGHLIGHTTEXT), SystemColour(wxSYS_COLOUR_HIGHLIGHT)));
    } else {
        dc.SetTextForeground(ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), TreeRowBackground(this)));
    }
    dc.DrawLabel(wxString::FromUTF8(model_.Text(item)), label.Deflate(2, 0), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    if (state.drop) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), TreeRowBackground(this)), 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(label);
    }
}

// An override that handles the press returns true, and OnLeftDown then does nothing more with it.
bool COwnerTree::OnItemPress(TreeItemId, TreeHit, const wxPoint&) { return false; }

void COwnerTree::OnItemDeleted(TreeItemId) {}

void COwnerTree::OnItemMoved(TreeItemId) {}

void COwnerTree::PaintRows(wxDC& dc, size_t first, size_t last, int width) {
    EnsureRows();
    const auto& rows = model_.VisibleRows();
    // The caller may ask for more rows than there are; the end is cut here. DrawItem must not
    // change the tree, since the row list is being walked.
    last = std::min(last, rows.size());
    const bool focused = HasFocus();
    dc.SetFont(GetFont());
    for (size_t r = first; r < last; ++r) {
        const TreeItemId item = rows[r];
        TreeDrawState s;
        s.level = model_.Level(item);
        s.selected = model_.Selected() == item;
        s.focused = focused;
        s.drop = model_.DropHighlight() == item;
        s.expanded = model_.IsExpanded(item);
        s.has_children = model_.HasChildren(item);
        // Placed relative to the first row passed in, so the top of the drawing surface is always
        // row first, wherever the window is scrolled to.
        const wxRect row(0, static_cast<int>(r - first) * row_height_, width, row_height_);
        DrawItem(dc, item, row, s);
        // The ring of the keyboard focus, inside the selected row's label, in the selection's
        // text colour.
        if (s.focused && s.selected)
            DrawFocusRing(dc, GetLabelRect(item, row),
                          ReadableText(SystemColour(wxSYS_COLOUR_HIGHLIGHTTEXT), SystemColour(wxSYS_COLOUR_HIGHLIGHT)));
    }
}



void COwnerTree::OnPaint(wxPaintEvent&) {
    // Done before the paint surface exists, because a new row count can move the scroll position
    // that PaintClient reads.
    EnsureRows();
    wxAutoBufferedPaintDC dc(this);
    PaintClient(dc);
}

void COwnerTree::PaintClient(wxDC& dc) {
    const wxSize size = GetClientSize();
    const wxColour background = TreeRowBackground(this);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    const size_t first = GetVisibleRowsBegin();
    // The end is exclusive, so the 2 covers a row cut off at the bottom and one to spare: a height
    // of 110 with rows of 20 gives 5 + 2 = 7 rows, of which the sixth is half visible.
    PaintRows(dc, first, first + size.GetHeight() / row_height_ + 2, size.GetWidth());
    // A focused tree with nothing selected still shows that it has the keyboard.
    if (HasFocus() && model_.Selected() == kTreeNone) DrawFocusRing(dc, wxRect(size), background);
}

void COwnerTree::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    TreeHit part;
    const TreeItemId item = HitTest(event.GetPosition(), &part);
    // Disarmed before the early returns, so a press on empty space, an expander or an icon button
    // can never go on as a drag of the item pressed before.
    drag_armed_ = false;
    if (item == kTreeNone) return;
    if (OnItemPress(item, part, event.GetPosition())) return;
    if (part == TreeHit::kButton) {
        Toggle(item);
        return;
    }
    SelectItem(item);
    press_item_ = item;
    press_point_ = event.GetPosition();
    // The drag is only armed here; OnMotion starts it when the pointer has moved far enough.
    // SelectItem has sent its event by now, so its handlers ran before the mouse was captured.
    drag_armed_ = true;
    CaptureMouse();
}

void COwnerTree::OnLeftUp(wxMouseEvent& event) {
    drag_armed_ = false;
    if (HasCapture()) ReleaseMouse();
    event.Skip();
}

void COwnerTree::OnMotion(wxMouseEvent& event) {
    event.Skip();
    if (!drag_armed_ || !event.LeftIsDown()) return;
    const int dx = wxSystemSettings::GetMetric(wxSYS_DRAG_X, this);
    const int dy = wxSystemSettings::GetMetric(wxSYS_DRAG_Y, this);
    const wxPoint d = event.GetPosition() - press_point_;
    // The system metric can be missing and then comes back as -1, so 3 pixels is the least
    // tolerance. At that value a move of 3 is still a click, and 4 in either direction starts the
    // drag.
    if (std::abs(d.x) <= std::max(dx, 3) && std::abs(d.y) <= std::max(dy, 3)) return;
    drag_armed_ = false;
    // The capture is given up before the event, so that a handler can start a drag operation of
    // its own. The item may have been deleted since the press, hence the check that it still
    // exists.
    if (HasCapture()) ReleaseMouse();
    if (model_.Exists(press_item_)) Send(EVT_OWNER_TREE_BEGIN_DRAG, press_item_, press_point_);
}

void COwnerTree::OnDoubleClick(wxMouseEvent& event) {
    TreeHit part;
    const TreeItemId item = HitTest(event.GetPosition(), &part);
    // A double click on the expander is no activation.
    if (item == kTreeNone || part == TreeHit::kButton) return;
    if (Send(EVT_OWNER_TREE_ACTIVATED, item, event.GetPosition())) Toggle(item);
}

void COwnerTree::MoveSelection(int rows) {
    EnsureRows();
    const auto& visible = model_.VisibleRows();
    if (visible.empty()) return;
    const int at = model_.RowOf(model_.Selected());
    // With nothing selected, any move goes to the first row, even End. Otherwise the target is
    // limited to the rows there are: in a tree of 5 rows, 4 down from row 3 gives 7 and lands on
    // row 4.
    int to = at < 0 ? 0 : at + rows;
    to = std::clamp(to, 0, static_cast<int>(visible.size()) - 1);
    SelectItem(visible[to]);
}

void COwnerTree::OnKeyDown(wxKeyEvent& event) {
    const TreeItemId sel = model_.Selected();
    // One row less than fits, so that a row of the old page stays in view: a height of 100 with
    // rows of 20 moves by 4.
    const int page = std::max(1, GetClientSize().GetHeight() / row_height_ - 1);
    switch (event.GetKeyCode()) {
        case WXK_UP: MoveSelection(-1); return;
        case WXK_DOWN: MoveSelection(1); return;
        case WXK_PAGEUP: MoveSelection(-page); return;
        case WXK_PAGEDOWN: MoveSelection(page); return;
        // Moving by the full row count always overshoots, and MoveSelection cuts it to the first
        // or last row.
        case WXK_HOME: MoveSelection(-static_cast<int>(model_.VisibleRows().size())); return;
        case WXK_END: MoveSelection(static_cast<int>(model_.VisibleRows().size())); return;
        case WXK_LEFT:
            if (sel == kTreeNone) return;
            // Left closes an open item first; when there is nothing to close, or a handler vetoed
            // it, the selection goes to the parent.
            if (!Collapse(sel) && model_.Parent(sel) != kTreeNone) SelectItem(model_.Parent(sel));
            return;
        case WXK_RIGHT:
            if (sel == kTreeNone) return;
            // Right opens a closed item, and on an open one steps to its first child. After a
            // vetoed expansion the item is still closed, so the selection stays.
            if (!Expand(sel) && model_.IsExpanded(sel) && !model_.Children(sel).empty()) {
                SelectItem(model_.Children(sel).front());
            }
            return;
        case '+':
        case WXK_NUMPAD_ADD: Expand(sel); return;
        case '-':
        case WXK_NUMPAD_SUBTRACT: Collapse(sel); return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            if (sel != kTreeNone && Send(EVT_OWNER_TREE_ACTIVATED, sel)) Toggle(sel);
            return;
        default: break;
    }
    // Keys the tree does not use go to the handlers with the selected item, which may be none. If
    // nobody takes the event, the key is skipped on to the default handling.
    OwnerTreeEvent e(EVT_OWNER_TREE_KEY_DOWN, GetId(), sel);
    e.SetEventObject(this);
    e.SetKeyCode(event.GetKeyCode());
    if (!ProcessWindowEvent(e)) event.Skip();
}

void COwnerTree::OnFocus(wxFocusEvent& event) {
    // The selected row carries the focus ring and may be drawn differently without the focus, so
    // it is repainted both on gaining and on losing it.
    RefreshItem(model_.Selected());
    event.Skip();
}

}  // namespace controls
