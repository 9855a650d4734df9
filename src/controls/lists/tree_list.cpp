/*
 * Adds columns, per-item records and a header to the owner-drawn tree. The base keeps the
 * structure and order of the items, while records_ holds what a row shows, keyed by the same
 * handle; DrawItem joins the two with columns_ when a row is painted. The header feeds width
 * changes and sort clicks back into the control, and total_width_ and scroll_offset_ carry the
 * resulting geometry to painting and hit tests. SetHeader has to come before InsertColumn, because
 * columns inserted earlier are not copied to the header.
 */
#include "controls/lists/tree_list.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

#include "controls/look.h"
#include "controls/theme.h"
#include "controls/window_message.h"

using controls::CTreeListItem;
using controls::kTreeNone;
using controls::TreeItemId;

namespace {
constexpr unsigned kButtonUp = 0x0202;
constexpr unsigned kDoubleClick = 0x0203;
}  // namespace

// wx calls the handler bound last first, so these two see the mouse ahead of any the base
// constructor bound; calling Skip passes the event on.
CNewTreeListCtrl::CNewTreeListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : COwnerTree(parent, id, pos, size) {
    Bind(wxEVT_LEFT_UP, &CNewTreeListCtrl::OnLeftUpForward, this);
    Bind(wxEVT_LEFT_DCLICK, &CNewTreeListCtrl::OnDoubleClickColumns, this);
}

// A header with another id is still kept and gets columns, but its clicks and resizes are not
// listened to. Null just detaches the control, and the code that uses header_ checks for it.
void CNewTreeListCtrl::SetHeader(CCustomListHdrCtrl* header) {
    header_ = header;
    if (!header_ || header_->GetId() != kTreeListHeaderId) return;
    header_->Bind(wxEVT_HEADER_CLICK, [this](wxHeaderCtrlEvent& e) { OnHeaderClick(e.GetColumn()); });
    header_->Bind(wxEVT_HEADER_RESIZING, [this](wxHeaderCtrlEvent& e) {
        // The width is stored while the drag is still going on, so the rows follow the header
        // live. The range check keeps a column number of -1 or one unknown to columns_ from
        // indexing outside it.
        if (e.GetColumn() >= 0 && e.GetColumn() < GetColumnCount()) columns_[e.GetColumn()].width = e.GetWidth();
        OnHeaderResized();
        e.Skip();
    });
    header_->Bind(wxEVT_HEADER_END_RESIZE, [this](wxHeaderCtrlEvent& e) {
        if (e.GetColumn() >= 0 && e.GetColumn() < GetColumnCount()) columns_[e.GetColumn()].width = e.GetWidth();
        OnHeaderResized();
        e.Skip();
    });
}

// An index out of range is clamped, so a large one appends, and the return value is the position
// really used. A width of -1 becomes 80. Alignment 1 is right, 2 is centre and other values are
// left, the same code DrawItem reads.
int CNewTreeListCtrl::InsertColumn(int index, const std::string& title, int alignment, int width) {
    index = std::clamp(index, 0, GetColumnCount());
    Column c{title, alignment, width == -1 ? 80 : width};
    columns_.insert(columns_.begin() + index, c);
    if (header_) {
        const wxAlignment align = alignment == 1 ? wxALIGN_RIGHT : alignment == 2 ? wxALIGN_CENTER : wxALIGN_LEFT;
        header_->InsertColumn(wxHeaderColumnSimple(wxString::FromUTF8(title), c.width, align), index);
        if (columns_.size() == 1) header_->SetSortState(0, 0);
    }
    // Has to follow each change of the columns: DrawItem takes it as the right edge of the row,
    // and OnHeaderResized compares against it to notice a shrink.
    total_width_ = TotalWidth();
    Refresh(false);
    return index;
}

std::vector<int> CNewTreeListCtrl::Widths() const {
    std::vector<int> w;
    for (const Column& c : columns_) w.push_back(c.width);
    return w;
}

int CNewTreeListCtrl::TotalWidth() const {
    int total = 0;
    for (const Column& c : columns_) total += c.width;
    return total;
}

// The base item gets an empty text, because the real one lives in the record and DrawItem reads it
// there; GetItemText therefore does not return it. The unnamed int is ignored. The record is
// stored under the handle the base returns, so a refused insertion leaves no record behind.
TreeItemId CNewTreeListCtrl::InsertItem(const std::string& text, int image, int, TreeItemId parent,
                                        TreeItemId after) {
    const TreeItemId id = COwnerTree::InsertItem(parent, "", after);
    if (id == kTreeNone) return id;
    CTreeListItem record;
    record.text = text;
    record.image = image;
    records_[id] = std::move(record);
    if (auto it = records_.find(parent); it != records_.end()) it->second.has_children = true;
    return id;
}

CTreeListItem* CNewTreeListCtrl::GetItemRecord(TreeItemId item) {
    auto it = records_.find(item);
    return it == records_.end() ? nullptr : &it->second;
}

void CNewTreeListCtrl::SetItemColumnText(TreeItemId item, int column, const std::string& text) {
    if (CTreeListItem* r = GetItemRecord(item)) {
        r->SetColumnText(column, text);
        RefreshItem(item);
    }
}

// Pass redraw as false when colouring many items, then refresh once at the end. Returns false for
// an item without a record.
bool CNewTreeListCtrl::SetItemColor(TreeItemId item, COLORREF colour, bool redraw) {
    CTreeListItem* r = GetItemRecord(item);
    if (!r) return false;
    r->colour = colour;
    if (redraw) Refresh(false);
    return true;
}

void CNewTreeListCtrl::SetItemImage(TreeItemId item, int image) {
    if (CTreeListItem* r = GetItemRecord(item)) {
        r->image = image;
        RefreshItem(item);
    }
}

// An unknown item gives -1, which DrawItem also treats as no image.
int CNewTreeListCtrl::GetItemImage(TreeItemId item) const {
    auto it = records_.find(item);
    return it == records_.end() ? -1 : it->second.image;
}

void CNewTreeListCtrl::SetItemUserData(TreeItemId item, std::uint32_t value) {
    if (CTreeListItem* r = GetItemRecord(item)) r->user_data = value;
}

std::uint32_t CNewTreeListCtrl::GetItemUserData(TreeItemId item) const {
    auto it = records_.find(item);
    return it == records_.end() ? 0 : it->second.user_data;
}

// Top-level items are the children of kTreeNone; an n outside their range gives kTreeNone.
TreeItemId CNewTreeListCtrl::GetNthRootItem(int n) const {
    const auto& top = GetChildren(kTreeNone);
    return n >= 0 && n < static_cast<int>(top.size()) ? top[n] : kTreeNone;
}

void CNewTreeListCtrl::RefreshHasChildren(TreeItemId parent) {
    if (CTreeListItem* r = GetItemRecord(parent)) r->has_children = !GetChildren(parent).empty();
}

// The parent is looked up first, since the item's handle is no use once it is deleted. The
// parent's has_children is then worked out afresh, so it turns false when the last child goes. A
// top-level item has no parent record, and nothing is updated.
bool CNewTreeListCtrl::DeleteItem(TreeItemId item) {
    const TreeItemId parent = GetItemParent(item);
    if (!COwnerTree::DeleteItem(item)) return false;
    RefreshHasChildren(parent);
    return true;
}

void CNewTreeListCtrl::DeleteAllItems() {
    wxBusyCursor busy;
    Freeze();
    COwnerTree::DeleteAllItems();
    Thaw();
    Refresh();
}

// Keeps records_ in step with the model. A pointer obtained from GetItemRecord for this item is
// invalid afterwards.
void CNewTreeListCtrl::OnItemDeleted(TreeItemId item) { records_.erase(item); }

// Orders only the direct children of the parent. A comparison set in sort_ replaces the default
// one, and items without a record compare as equal.
void CNewTreeListCtrl::SortChildren(int column, bool ascending, TreeItemId parent) {
    const controls::TreeListSortParams params{column, ascending, folders_first_};
    COwnerTree::SortChildren(parent, [&](TreeItemId a, TreeItemId b) {
        const CTreeListItem* ra = GetItemRecord(a);
        const CTreeListItem* rb = GetItemRecord(b);
        if (!ra || !rb) return 0;
        return sort_ ? sort_(*ra, *rb, params) : controls::CompareTreeListItems(*ra, *rb, params);
    });
}

// Sorts each group of siblings on its own, so rows never change parent. Looping over the parent's
// child list is sound because the recursion reorders only the lists further down. SortChildren
// takes the folders-first choice from folders_first_, not from params.
void CNewTreeListCtrl::SortAll(TreeItemId parent, const controls::TreeListSortParams& params) {
    SortChildren(params.column, params.ascending, parent);
    for (TreeItemId child : GetChildren(parent)) {
        if (!GetChildren(child).empty()) SortAll(child, params);
    }
}

void CNewTreeListCtrl::OnHeaderClick(int column) {
    if (column < 0) return;
    bool ascending = true;
    if (header_) {
        // The click is recorded in the header's sort state, which answers with the direction to
        // use; the header is then redrawn to show it. Without a header the sort is ascending.
        ascending = header_->SortStates().Click(column);
        header_->Refresh();
    }
    SortAll(kTreeNone, {column, ascending, folders_first_});
    Refresh(false);
}

void CNewTreeListCtrl::OnHeaderResized() {
    const int old_total = total_width_;
    total_width_ = TotalWidth();
    const int client = GetClientSize().GetWidth();
    // When the columns shrink but are still wider than the client area, the last column's right
    // edge is put at the client's right edge. Going from 500 to 450 in a client of 400 gives an
    // offset of -50, and the header moves by the same amount to stay above its columns.
    if (total_width_ < old_total && client < total_width_) {
        scroll_offset_ = client - total_width_;
        if (header_) header_->Move(scroll_offset_, header_->GetPosition().y);
    }
    Refresh(false);
}

// Selects the row before the parent hears of a column click, so the receiver already finds it
// selected. Returning true tells the base that the press is dealt with, so it starts no selection
// or drag of its own.
bool CNewTreeListCtrl::OnItemPress(TreeItemId item, controls::TreeHit part, const wxPoint& point) {
    if (part != controls::TreeHit::kNowhere) SelectItem(item);
    const auto widths = Widths();
    const int column = controls::TreeListColumnAt(widths, point.x);
    if (!widths.empty() && point.x >= widths[0] && column >= 0) {
        SendWindowMessage(GetParent(), kTreeListColumnClickMessage, column, static_cast<std::intptr_t>(item));
    } else {
        controls::TreeHit at;
        // DrawItem shifts rows by scroll_offset_, so the shift is undone before the hit test: with
        // an offset of -50, a press at x = 10 falls on x = 60 of the row.
        const TreeItemId hit = HitTest(wxPoint(point.x - scroll_offset_, point.y), &at);
        if (hit != kTreeNone && at == controls::TreeHit::kButton) Toggle(hit);
    }
    return true;
}

void CNewTreeListCtrl::OnLeftUpForward(wxMouseEvent& event) {
    event.Skip();
    if (GetParent() && GetParent()->GetParent()) SendWindowMessage(GetParent()->GetParent(), kButtonUp, 0, 0);
}

// Beyond the first column the double click goes to the parent and is not skipped, so handlers
// bound earlier do not see it. In the first column, or without columns, it passes on to them.
void CNewTreeListCtrl::OnDoubleClickColumns(wxMouseEvent& event) {
    if (!columns_.empty() && event.GetX() >= columns_[0].width) {
        SetFocus();
        SendWindowMessage(GetParent(), kDoubleClick, 0, 0);
        return;
    }
    event.Skip();
}

void CNewTreeListCtrl::DrawItem(wxDC& dc, TreeItemId item, const wxRect& row, const controls::TreeDrawState& s) {
    CTreeListItem* r = GetItemRecord(item);
    if (!r) return;
    // From here on x counts from the left edge of the columns, whatever the scroll position. The
    // early return above comes before this, so it leaves the context unchanged.
    dc.SetDeviceOrigin(scroll_offset_, 0);
    const int indent = GetIndent();
    if (s.has_children) {
        DrawTreeExpander(dc, wxRect(indent * s.level + 2, row.GetTop() + (row.GetHeight() - 12) / 2, 12, 12),
                         s.expanded, ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), TreeRowBackground(this)));
    }
    const TreeItemId parent = GetItemParent(item);
    // The flag is copied from the parent's record while painting and stored in the child's, where
    // it remains.
    if (CTreeListItem* p = GetItemRecord(parent); p && p->row_from_parent) r->row_from_parent = true;
    // The content starts one step to the right of the expander. With the default indent of 16,
    // level 1 gives 32 and level 6 gives 112; with two or more columns and a first one 80 wide,
    // the latter is held at 80, so deep rows do not start inside the second column. Rows with
    // row_from_parent start one step further left and are not held back.
    int x = indent * (s.level + 1);
    if (columns_.size() >= 2) x = std::min(x, columns_[0].width);
    if (r->row_from_parent) x = indent * std::max(0, s.level);
    const int right = total_width_;

    wxFont normal = GetFont();
    wxFont bold = normal.Bold();
    wxFont underlined = normal.Underlined();
    // Every text colour is made readable on the colour it stands on: the record's own colour
    // (a dark navy in the invitation history) and the links' blue and purple on a dark theme.
    const wxColour window = TreeRowBackground(this);
    const wxColour selection = SystemColour(wxSYS_COLOUR_HIGHLIGHT);
    wxColour text_colour = ReadableText(r->colour == controls::kTreeListWindowText
                                            ? SystemColour(wxSYS_COLOUR_WINDOWTEXT)
                                            : ColorRefToWx(r->colour),
                                        window);
    if (s.selected) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(selection));
        dc.DrawRectangle(x, row.GetTop(), right - x, row.GetHeight());
        // The focus ring (drawn by the tree over the label) shows the keyboard; the row's own
        // outline is dotted.
        text_colour = ReadableText(SystemColour(wxSYS_COLOUR_HIGHLIGHTTEXT), selection);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(text_colour, 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(x, row.GetTop(), right - x, row.GetHeight());
    } else if (r->row_from_parent) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(window));
        dc.DrawRectangle(x, row.GetTop(), right - x, row.GetHeight());
    }
    wxFont font = r->bold ? bold : normal;
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    auto draw = [&](std::string text, int left, int width, int alignment) {
        // The link mark is stripped from the lambda's own copy of the text, so the record keeps it
        // for the next paint.
        const controls::TreeListLink link = controls::StripTreeListLink(&text);
        if (link != controls::TreeListLink::kNone) {
            font = underlined;
            // COLORREF has blue in its high byte, so 0xFF0000 is blue. A selected row keeps the
            // highlight text colour, because the link colours are adjusted to the window
            // background and not to the selection.
            if (!s.selected)
                text_colour =
                    ReadableText(ColorRefToWx(link == controls::TreeListLink::kLink ? 0xFF0000 : 0x800080), window);
        }
        // The font has to be set before the fitting, which measures the text with whatever font
        // the context holds.
        dc.SetFont(font);
        dc.SetTextForeground(text_colour);
        const std::string fitted = controls::FitTreeListText(
            text, width, [&](const std::string& t) { return dc.GetTextExtent(wxString::FromUTF8(t)).GetWidth(); });
        if (fitted.empty()) return;
        // The width can be negative: a first column of 80 with x held at 80 puts the text at 82
        // and leaves -2, so the rectangle is limited to zero.
        const wxRect rect(left, row.GetTop(), std::max(0, width - 4), row.GetHeight());
        const int align = alignment == 1 ? wxALIGN_RIGHT : alignment == 2 ? wxALIGN_CENTER_HORIZONTAL : wxALIGN_LEFT;
        dc.DrawLabel(wxString::FromUTF8(fitted), rect, align | wxALIGN_CENTER_VERTICAL);
    };
    const int first_width = columns_.empty() ? row.GetWidth() : columns_[0].width;
    const int first_align = r->row_from_parent ? 1 : (columns_.empty() ? 0 : columns_[0].alignment);
    int text_left = x + 2;
    if (images_ && r->image >= 0 && r->image < images_->GetImageCount()) {
        int w = 0, h = 0;
        images_->GetSize(r->image, w, h);
        // An image that would cross the first column's edge is left out, and the text takes its
        // place. With x = 32 and an image 16 wide, the image stands at 34 and the text at 52,
        // leaving 28 of an 80 wide column.
        if (text_left + w <= first_width) {
            images_->Draw(r->image, dc, text_left, row.GetTop() + (row.GetHeight() - h) / 2, wxIMAGELIST_DRAW_TRANSPARENT);
            text_left += w + 2;
        }
    }
    draw(r->GetColumnText(0), text_left, first_width - text_left, first_align);
    // The other columns start from the first column's width and not from the indented text, so
    // they line up across all levels.
    int left = first_width;
    for (std::size_t c = 1; c < columns_.size(); ++c) {
        draw(r->GetColumnText(static_cast<int>(c)), left, columns_[c].width, columns_[c].alignment);
        left += columns_[c].width;
    }
    // The same context goes on to paint other rows, so the horizontal shift must not stay behind.
    dc.SetDeviceOrigin(0, 0);
}
