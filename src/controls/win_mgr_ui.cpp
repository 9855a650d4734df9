/*
 * Shows a live window to the layout engine by finding its children by id, and turns a mouse drag
 * on a splitter into one message to the parent. Size queries and the moved notice both travel as a
 * WinMgrQuery on the sender's stack, which works because SendWindowMessage returns only after the
 * handler has run. A drag takes its origin and limits in OnLeftDown, follows OnMotion, and
 * finishes in EndDrag on release, Escape or lost capture. The bar itself never moves here; that is
 * left to the parent's handler.
 */
#include "controls/win_mgr_ui.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "controls/window_message.h"

namespace {
// Right and bottom are exclusive: a 30x20 rectangle at (10, 5) becomes 10, 5, 40, 25.
// wxRect::GetRight() would give 39 and lose a pixel on the way back.
WinRect ToWin(const wxRect& r) {
    return WinRect{r.x, r.y, r.x + r.width, r.y + r.height};
}
wxRect ToWx(const WinRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}
}  // namespace

wxWindow* WxWinMgrWindow::Child(std::uint32_t id) const {
    if (id == 0 || id == kWinMgrSpacerId || !window_) return nullptr;
    for (wxWindow* c : window_->GetChildren()) {
        if (static_cast<std::uint32_t>(c->GetId()) == id) return c;
    }
    return nullptr;
}

WinRect WxWinMgrWindow::ClientRect() {
    const wxSize s = window_->GetClientSize();
    return WinRect{0, 0, s.x, s.y};
}
bool WxWinMgrWindow::IsVisible() {
    return window_->IsShown();
}
bool WxWinMgrWindow::HasControl(std::uint32_t id) {
    return Child(id) != nullptr;
}
bool WxWinMgrWindow::IsControlVisible(std::uint32_t id) {
    wxWindow* c = Child(id);
    return c && c->IsShown();
}
WinRect WxWinMgrWindow::ControlRect(std::uint32_t id) {
    wxWindow* c = Child(id);
    return c ? ToWin(c->GetRect()) : WinRect{};
}

bool WxWinMgrWindow::Ask(wxWindow* target, std::uint32_t id, WinMgrSizeInfo* info) {
    if (!target) return false;
    WinMgrQuery q;
    q.control_id = id;
    q.code = kWinMgrQuerySize;
    // The query starts from the caller's values, so a handler that sets only some fields leaves
    // the others as they were.
    q.size = *info;
    // Zero means unhandled or declined; either way *info stays untouched.
    if (SendWindowMessage(target, WinMgrMessage(), static_cast<std::intptr_t>(id),
                          reinterpret_cast<std::intptr_t>(&q)) == 0) {
        return false;
    }
    *info = q.size;
    return true;
}
bool WxWinMgrWindow::AskWindowForSize(std::uint32_t id, WinMgrSizeInfo* info) {
    return Ask(window_, id, info);
}
bool WxWinMgrWindow::AskControlForSize(std::uint32_t id, WinMgrSizeInfo* info) {
    return Ask(Child(id), id, info);
}

void WxWinMgrWindow::BeginMoves(int) {
    // Each Freeze needs its Thaw in EndMoves, or the window stops repainting.
    window_->Freeze();
}
void WxWinMgrWindow::MoveControl(std::uint32_t id, const WinRect& rect) {
    if (wxWindow* c = Child(id)) {
        c->SetSize(ToWx(rect));
        c->Refresh();
    }
}
void WxWinMgrWindow::InvalidateRect(const WinRect& rect) {
    if (rect.Width() > 0 && rect.Height() > 0) window_->RefreshRect(ToWx(rect));
}
void WxWinMgrWindow::EndMoves() {
    window_->Thaw();
}
int WxWinMgrWindow::FrameExtraWidth() {
    return window_->IsTopLevel() ? window_->GetSize().x - window_->GetClientSize().x : 0;
}
int WxWinMgrWindow::FrameExtraHeight() {
    return window_->IsTopLevel() ? window_->GetSize().y - window_->GetClientSize().y : 0;
}

// Filling the record is not enough: Ask reads the event's result, so the handler must also set a
// non-zero one.
bool AnswerWinMgrSize(std::intptr_t lparam, int desired_w, int desired_h, int min_w, int min_h) {
    auto* q = reinterpret_cast<WinMgrQuery*>(lparam);
    if (!q || q->code != kWinMgrQuerySize) return false;
    q->size.desired_width = desired_w;
    q->size.desired_height = desired_h;
    q->size.min_width = min_w;
    q->size.min_height = min_h;
    return true;
}

CSizerBar::~CSizerBar() {
    if (HasCapture()) ReleaseMouse();
}

bool CSizerBar::Create(long style, wxWindow* parent, CWinMgr* mgr, int id, const wxRect& rect) {
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), style | wxWANTS_CHARS))
        return false;
    mgr_ = mgr;
    SetBackgroundColour(parent->GetBackgroundColour());
    Bind(wxEVT_LEFT_DOWN, &CSizerBar::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CSizerBar::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CSizerBar::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &CSizerBar::OnKeyDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSizerBar::OnCaptureLost, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
        SetCursor(wxCursor(Orientation() == 1 ? wxCURSOR_SIZENS : wxCURSOR_SIZEWE));
        e.Skip();
    });
    return true;
}

// The first call fixes the answer, so the bar must have its real size by then: 200x4 gives 1,
// 4x200 and a square give 0.
int CSizerBar::Orientation() {
    if (orientation_ < 0) {
        const wxSize s = GetSize();
        orientation_ = s.x > s.y ? 1 : 0;
    }
    return orientation_;
}

controls::DragPoint CSizerBar::Constrain(wxPoint p) const {
    return controls::ClampSizerPoint({p.x, p.y}, limits_, orientation_ == 1, start_);
}

void CSizerBar::OnLeftDown(wxMouseEvent& event) {
    // Called for its side effect: the code below and Constrain read orientation_ directly, where
    // an undecided -1 would pass for vertical.
    Orientation();
    const wxPoint p = event.GetPosition();
    start_ = current_ = orientation_ == 1 ? controls::DragPoint{0, p.y} : controls::DragPoint{p.x, 0};
    // The limits, from the two neighbouring rules, in the bar's coordinates and for the cursor.
    limits_ = WinRect{-100000, -100000, 100000, 100000};
    // Without a rule that has neighbours on both sides, the wide limits above stay in force.
    if (CWinMgrRule* rule = mgr_ ? mgr_->FindRule(static_cast<std::uint32_t>(GetId())) : nullptr;
        rule && rule->previous && rule->next) {
        WxWinMgrWindow host(GetParent());
        WinMgrSizeInfo pl, nl;
        mgr_->GetSizeLimits(&pl, rule->previous, &host);
        mgr_->GetSizeLimits(&nl, rule->next, &host);
        WinRect a = controls::SizerAllowedRect(rule->previous->rect, pl, rule->next->rect, nl);
        const wxPoint pos = GetPosition();
        const wxSize size = GetSize();
        a.left -= pos.x, a.right -= pos.x, a.top -= pos.y, a.bottom -= pos.y;
        // Turns limits for the bar's edges into limits for the cursor, which holds the bar at p. A
        // bar 6 high at y 100, allowed 40 to 300, gives -60 to 200 in its own coordinates; pressed
        // at y 2, the cursor may go from -58 to 196, which puts the bar's top at 40 to 294.
        limits_ = WinRect{a.left + p.x, a.top + p.y, a.right - (size.x - p.x), a.bottom - (size.y - p.y)};
    }
    // Must be read before SetFocus below; the weak reference turns null if that window dies during
    // the drag.
    focus_before_ = FindFocus();
    tracker_ = new wxWindow(GetParent(), wxID_ANY, GetPosition(), GetSize(), wxBORDER_NONE);
    tracker_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    tracker_->Raise();
    dragging_ = true;
    CaptureMouse();
    // Escape reaches OnKeyDown only while the bar has the focus.
    SetFocus();
}

void CSizerBar::PlaceTracker() {
    if (!tracker_) return;
    // The offset is taken from the bar's fixed position, not the tracker's last one, so steps do
    // not add up.
    tracker_->Move(GetPosition() + wxPoint(current_.x - start_.x, current_.y - start_.y));
}

void CSizerBar::OnMotion(wxMouseEvent& event) {
    if (!dragging_) return event.Skip();
    current_ = Constrain(event.GetPosition());
    PlaceTracker();
}

void CSizerBar::OnLeftUp(wxMouseEvent& event) {
    if (!dragging_) return event.Skip();
    current_ = Constrain(event.GetPosition());
    const int dx = current_.x - start_.x, dy = current_.y - start_.y;
    // The tracker and the capture go before the parent is told, so its handler can lay out again
    // with no drag in progress.
    EndDrag();
    NotifyMoved(dx, dy);
}

void CSizerBar::OnKeyDown(wxKeyEvent& event) {
    if (dragging_ && event.GetKeyCode() == WXK_ESCAPE) return EndDrag();
    event.Skip();
}

void CSizerBar::OnCaptureLost(wxMouseCaptureLostEvent&) {
    if (dragging_) EndDrag();
}

void CSizerBar::EndDrag() {
    dragging_ = false;
    if (tracker_) {
        tracker_->Destroy();
        tracker_ = nullptr;
    }
    // After a lost capture there is nothing left to release, hence the check.
    if (HasCapture()) ReleaseMouse();
    if (focus_before_ && focus_before_ != this) focus_before_->SetFocus();
    focus_before_ = nullptr;
}

void CSizerBar::NotifyMoved(int dx, int dy) {
    WinMgrQuery q;
    q.control_id = static_cast<std::uint32_t>(GetId());
    q.code = kWinMgrSizerMoved;
    q.dx = dx;
    q.dy = dy;
    SendWindowMessage(GetParent(), WinMgrMessage(), GetId(), reinterpret_cast<std::intptr_t>(&q));
}
