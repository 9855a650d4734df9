/*
 * Adds status icons, an icon button and dimmed or underlined texts to the rows of COwnerTree,
 * which keeps the rows, the selection and the keys. The icon and text setters record their fact in
 * state_ and repaint the row; DrawItem, GetLabelRect and IsItemTextCut read it back through the
 * same layout and look functions, so drawing and measuring use one text position and font. A timer
 * started by AddItemIcon cycles the icons. Mouse moves keep hot_, the item whose icon button is
 * under the pointer, and a press there becomes a message to the owner instead of a selection.
 */
#include "controls/lists/live_list.h"

#include <algorithm>

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/settings.h>

#include "controls/resource_images.h"
#include "controls/look.h"
#include "controls/theme.h"
#include "controls/window_message.h"
#include "core/registered_messages.h"
#include "core/text_helpers.h"

using controls::kTreeNone;
using controls::TreeItemId;

namespace {

// Item texts are names from outside (albums, contacts, groups): drawn on one line, every
// character visible and in its own order.
wxString ShownText(const std::string& text) { return wxString::FromUTF8(core::DisplayableName(text)); }

// The number is asked for on the first call and kept in the static, so later calls cost nothing
// and return the same one.
unsigned FocusMessage() {
    static const unsigned msg = core::RegisterMessage("LiveListFocusReceived");
    return msg;
}

unsigned IconButtonMessage() {
    static const unsigned msg = core::RegisterMessage("LiveListIconBtnClick");
    return msg;
}

wxRect ToWx(const WinRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CLiveList::CLiveList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : COwnerTree(parent, id, pos, size, wxBORDER_THEME | wxWANTS_CHARS), timer_(this, 1) {
    SetFont(GetTheme().GetFont(4));
    SetRowHeight(controls::kLiveListRowHeight);
    // The id 1 has to be the one given to timer_ in the initializer list, or the ticks would not
    // reach OnTimer.
    Bind(wxEVT_TIMER, &CLiveList::OnTimer, this, 1);
    // COwnerTree has bound its own motion and focus handlers already. The one bound last runs
    // first, so OnMouseMove and OnSetFocus must skip their event, or the base would see neither
    // drags nor the focus change.
    Bind(wxEVT_MOTION, &CLiveList::OnMouseMove, this);
    Bind(wxEVT_SET_FOCUS, &CLiveList::OnSetFocus, this);
}

CLiveList::~CLiveList() {
    // The base destructor reports no deleted items, so OnItemDeleted cannot be relied on to stop
    // the timer or drop the item states here.
    timer_.Stop();
    state_.Clear();
}

void CLiveList::AddItemIcon(TreeItemId item, int icon) {
    state_.AddItemIcon(item, icon);
    // A running timer is left alone: starting it again would begin a new period, and icons added
    // in quick succession would hold up the cycling of the other items.
    if (state_.TimerNeeded() && !timer_.IsRunning()) timer_.Start(controls::kLiveListCycleMs);
    RefreshItem(item);
}

void CLiveList::RemoveItemIcons(TreeItemId item) {
    state_.RemoveItemIcons(item);
    RefreshItem(item);
}

void CLiveList::SetItemOverlayIcon(TreeItemId item, int icon) {
    state_.SetOverlay(item, icon);
    RefreshItem(item);
}

void CLiveList::DimItem(TreeItemId item) {
    state_.Dim(item);
    RefreshItem(item);
}

void CLiveList::SetItemUnderlined(TreeItemId item, bool on) {
    state_.SetUnderlined(item, on);
    RefreshItem(item);
}

void CLiveList::SetItemIconButton(TreeItemId item) {
    state_.SetIconButton(item);
    RefreshItem(item);
}

// Gives an empty rectangle for an item outside the shown rows. No point lies in that, so
// InIconButton then answers false.
wxRect CLiveList::GetIconButtonRect(TreeItemId item) const {
    wxRect row;
    if (!GetItemRect(item, &row)) return wxRect();
    return ToWx(controls::LiveListIconButtonRect(GetItemLevel(item), row.GetTop()));
}

// A marked item has a working button only while it has at least one icon.
bool CLiveList::InIconButton(TreeItemId item, const wxPoint& point) const {
    if (item == kTreeNone || !state_.IsIconButton(item) || state_.Icons(item).empty()) return false;
    return GetIconButtonRect(item).Contains(point);
}

void CLiveList::OnItemDeleted(TreeItemId item) {
    state_.Forget(item);
    // OnMouseMove tests hot_ before anything else, so it must not keep the id of an item that is
    // gone.
    if (hot_ == item) hot_ = kTreeNone;
    if (!state_.TimerNeeded()) timer_.Stop();
}

void CLiveList::OnItemMoved(TreeItemId item) {
    // Its icon button is no longer under the pointer.
    if (hot_ == item) hot_ = kTreeNone;
}

// The body of the timer handler, kept apart so that a tick can be made without waiting. Only the
// items that Tick returns are repainted, not the whole tree.
void CLiveList::TEST_Tick() {
    for (TreeItemId item : state_.Tick()) RefreshItem(item);
}

void CLiveList::OnTimer(wxTimerEvent&) { TEST_Tick(); }

void CLiveList::OnMouseMove(wxMouseEvent& event) {
    event.Skip();
    const wxPoint pt = event.GetPosition();
    // While one button is hot, only that one is tested. A pointer that jumps straight from one
    // button to another needs two moves: the first clears the old one, the second finds the new
    // one.
    if (hot_ != kTreeNone) {
        if (!InIconButton(hot_, pt)) {
            RefreshRect(GetIconButtonRect(hot_), false);
            hot_ = kTreeNone;
        }
        return;
    }
    const TreeItemId item = HitTest(pt);
    if (InIconButton(item, pt)) {
        hot_ = item;
        RefreshRect(GetIconButtonRect(item), false);
    }
}

void CLiveList::OnSetFocus(wxFocusEvent& event) {
    event.Skip();
    SendWindowMessage(NotifyTarget(this, owner_), FocusMessage(), 0, 0);
}

// Called by COwnerTree::OnLeftDown before it looks at the expander or selects. Answering true ends
// the press there: no toggle, no selection, no drag. The hit part is ignored because the button's
// own rectangle decides.
bool CLiveList::OnItemPress(TreeItemId item, controls::TreeHit, const wxPoint& point) {
    if (!InIconButton(item, point)) return false;
    SendWindowMessage(NotifyTarget(this, owner_), IconButtonMessage(), static_cast<std::intptr_t>(item), 0);
    return true;
}

wxRect CLiveList::GetLabelRect(TreeItemId item, const wxRect& row) const {
    // The box DrawItem fills: the text in the item's own font (a selection changes no font), cut
    // to the row. The focus ring is drawn in it; measured in another font, the ring stood out of
    // the selection like a box to type the name into.
    const auto icons = controls::LayOutLiveListIcons(GetItemLevel(item), state_.Icons(item),
                                                     state_.CycleOrdinal(item), state_.Overlay(item));
    const auto look = controls::LiveListItemLook(false, false, Model().IsBold(item),
                                                 state_.IsUnderlined(item), state_.IsDimmed(item));
    const wxFont font = GetTheme().GetFont(look.font);
    const int left = row.GetLeft() + icons.text_left;
    int width = 0, height = 0;
    GetTextExtent(ShownText(GetItemText(item)), &width, &height, nullptr, nullptr, &font);
    // A text 90 wide that starts at 40, in a row whose right edge is at 100, counts as 60 wide,
    // and the box runs from 38 over 64 pixels. The inner limit keeps the width from going negative
    // when a deep level pushes the text start past the right edge.
    width = std::min(width, std::max(0, row.GetRight() - left));
    return wxRect(left - 2, row.GetTop(), width + 4, row.GetHeight());
}

bool CLiveList::IsItemTextCut(TreeItemId item) const {
    wxRect row;
    if (!GetItemRect(item, &row)) return false;
    // As DrawItem measures it: the font of the item's look (a selection changes no font).
    const auto icons = controls::LayOutLiveListIcons(GetItemLevel(item), state_.Icons(item),
                                                     state_.CycleOrdinal(item), state_.Overlay(item));
    const auto look = controls::LiveListItemLook(false, false, Model().IsBold(item), state_.IsUnderlined(item),
                                                 state_.IsDimmed(item));
    const wxFont font = GetTheme().GetFont(look.font);
    int width = 0, height = 0;
    GetTextExtent(wxString::FromUTF8(GetItemText(item)), &width, &height, nullptr, nullptr, &font);
    // A text exactly as wide as the room still fits, which is the test DrawItem makes before it
    // shortens.
    return width > std::max(0, row.GetRight() - (row.GetLeft() + icons.text_left));
}

void CLiveList::DrawItem(wxDC& dc, TreeItemId item, const wxRect& row, const controls::TreeDrawState& s) {
    const CTheme& theme = GetTheme();
    if (s.has_children) {
        // The chevron of the program's other trees, at every level.
        DrawTreeExpander(dc,
                         wxRect(row.GetLeft() + controls::kLiveListSlot * s.level + 2,
                                row.GetTop() + (row.GetHeight() - 12) / 2, 12, 12),
                         s.expanded, ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), TreeRowBackground(this)));
    }
    const auto icons = controls::LayOutLiveListIcons(s.level, state_.Icons(item), state_.CycleOrdinal(item),
                                                     state_.Overlay(item));
    // Drawn before the icons, so that they stand on the grey button face and are not covered by
    // it.
    if (item == hot_) {
        dc.SetPen(wxPen(ColorRefToWx(0xFF0000)));
        dc.SetBrush(wxBrush(ColorRefToWx(0xD2D2D2)));
        const auto r = controls::LiveListIconButtonRect(s.level, row.GetTop());
        dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
    }
    for (const auto& icon : icons.icons) {
        // Without an image list the icons are left out, but text_left still keeps their room, so
        // the text does not shift.
        if (!status_) break;
        const int icon_top = row.GetTop() + (row.GetHeight() - 16) / 2;
        // Icon numbers come from the callers. One outside the image list, such as -1 for no
        // overlay, is passed over and the rest of the row is still drawn.
        if (icon.icon >= 0 && icon.icon < status_->GetImageCount()) {
            status_->Draw(icon.icon, dc, row.GetLeft() + icon.x, icon_top, wxIMAGELIST_DRAW_TRANSPARENT);
        }
        if (icon.overlay >= 0 && icon.overlay < status_->GetImageCount()) {
            status_->Draw(icon.overlay, dc, row.GetLeft() + icon.x, icon_top, wxIMAGELIST_DRAW_TRANSPARENT);
        }
    }
    const auto look = controls::LiveListItemLook(s.selected, s.focused, Model().IsBold(item),
                                                 state_.IsUnderlined(item), state_.IsDimmed(item));
    dc.SetFont(theme.GetFont(look.font));
    const wxString text = ShownText(GetItemText(item));
    const int left = row.GetLeft() + icons.text_left;
    const int avail = std::max(0, row.GetRight() - left);
    wxSize extent = dc.GetTextExtent(text);
    wxString shown = text;
    if (extent.GetWidth() > avail) {
        shown = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, avail);
        // Measured again because the fill, the drop frame and the vertical centring below go by
        // the text really drawn, not by the full one.
        extent = dc.GetTextExtent(shown);
    }
    const wxRect fill(left - 2, row.GetTop(), extent.GetWidth() + 4, row.GetHeight());
    const wxColour background = look.background >= 0 ? theme.GetWxColor(look.background) : TreeRowBackground(this);
    // A negative background means the look has no fill of its own, and the row keeps the
    // background that PaintClient cleared it to.
    if (look.background >= 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(theme.GetBrush(look.background));
        dc.DrawRectangle(fill);
    }
    // The selection's palette colours come as a pair; an unselected row's text goes with the
    // desktop's window colour it stands on ("black" on a light desktop), dimmed rows halfway.
    wxColour ink;
    if (look.text_theme >= 0) {
        ink = ReadableText(theme.GetWxColor(look.text_theme), background);
    } else if (look.text == 0x808080 /* the dimmed grey: drawn dim on any window */) {
        ink = DimText(background);
    } else {
        ink = ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), background);
    }
    dc.SetTextForeground(ink);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(shown, left, row.GetTop() + (row.GetHeight() - extent.GetHeight()) / 2);
    // The dotted drop frame comes last and with a transparent brush, so it goes over the fill and
    // leaves the text readable.
    if (s.drop) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(ink, 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(fill);
    }
}
