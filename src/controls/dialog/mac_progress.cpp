/*
 * Paints a progress bar and a slider and handles the slider's mouse and keyboard input. The
 * progress bar clamps its position and turns it into a list of coloured rectangles at each paint.
 * The slider maps values to pixels in ThumbRect and pixels back to values in ValueAt, both from
 * ChannelRect, so drawing and hit positions agree. User input ends in MoveTo, which clamps,
 * repaints and sends the event, while the public setters change state and repaint without an
 * event.
 */
#include "controls/dialog/mac_progress.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/slider.h>

#include <algorithm>

#include "controls/theme.h"

namespace {

// COLORREF keeps red in the low byte: red 0x12, green 0x34, blue 0x56 give 0x563412.
COLORREF ColorRefFromWx(const wxColour& c) {
    return static_cast<COLORREF>(c.Red()) | static_cast<COLORREF>(c.Green()) << 8 |
           static_cast<COLORREF>(c.Blue()) << 16;
}
COLORREF Sys(wxSystemColour c) { return ColorRefFromWx(wxSystemSettings::GetColour(c)); }

constexpr int kThumbLength = 11;
constexpr int kThumbThickness = 20;

}  // namespace

// ---- progress bar ----

CMacProgressCtrl::CMacProgressCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : colors_(controls::MakeProgressColors()) {
    // wxAutoBufferedPaintDC requires this background style; the paint handler then has to cover
    // the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        Paint(dc);
    });
}

void CMacProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // std::clamp needs its bounds in order, so min and max sort them and a range given with lower
    // above upper still works.
    pos_ = std::clamp(pos_, std::min(lower, upper), std::max(lower, upper));
    Refresh(false);
}

void CMacProgressCtrl::SetValue(int pos) {
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    Refresh(false);
}

void CMacProgressCtrl::Paint(wxDC& dc) {
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The rectangles are drawn in list order, so a later one covers an earlier one where they
    // overlap.
    for (const controls::PaintRect& op :
         controls::ProgressPaintOps(size.x, size.y, lower_, upper_, pos_, IsVertical(), colors_)) {
        dc.SetBrush(wxBrush(ColorRefToWx(op.color)));
        dc.DrawRectangle(op.rect.left, op.rect.top, op.rect.Width(), op.rect.Height());
    }
}

// ---- slider ----

CMacSliderCtrl::CMacSliderCtrl(wxWindow* parent, int id, int value, int min, int max, const wxPoint& pos,
                               const wxSize& size, long style)
    : min_(min), max_(std::max(min, max)), value_(std::clamp(value, min, std::max(min, max))) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxWANTS_CHARS keeps the arrow keys from being taken for dialog navigation before they reach
    // OnKey.
    Create(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        Paint(dc);
    });
    Bind(wxEVT_LEFT_DOWN, &CMacSliderCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CMacSliderCtrl::OnMouse, this);
    Bind(wxEVT_MOTION, &CMacSliderCtrl::OnMouse, this);
    // Losing the capture ends the drag without a button-up; the value reached so far stays.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        pressed_ = false;
        Refresh(false);
    });
    Bind(wxEVT_KEY_DOWN, &CMacSliderCtrl::OnKey, this);
}

// A maximum below the minimum is raised to it, leaving a range of one value. The position may be
// clamped here, and the owner gets no event for that.
void CMacSliderCtrl::SetRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    value_ = std::clamp(value_, min_, max_);
    Refresh(false);
}

void CMacSliderCtrl::SetValue(int value) {
    value_ = std::clamp(value, min_, max_);
    Refresh(false);
}

void CMacSliderCtrl::SetSelection(int start, int end) {
    sel_start_ = start;
    sel_end_ = end;
    Refresh(false);
}

// The channel is inset by half a thumb at each end, so the thumb stays inside the window at both
// extremes. A horizontal slider 111 wide has a channel from x = 5, 100 long.
wxRect CMacSliderCtrl::ChannelRect() const {
    const wxSize size = GetClientSize();
    if (IsVertical()) return wxRect(size.x / 2 - 2, kThumbLength / 2, 4, std::max(size.y - kThumbLength, 0));
    return wxRect(kThumbLength / 2, size.y / 2 - 2, std::max(size.x - kThumbLength, 0), 4);
}

// Centres the thumb on the value's point in the channel. With a channel at 5, 100 long, and a
// range of 0 to 100, value 50 lies at 55 and the thumb covers 50 to 60. The product is taken in
// long long so that a wide range can't overflow it, and an empty range puts the thumb at the
// start.
wxRect CMacSliderCtrl::ThumbRect() const {
    const wxRect channel = ChannelRect();
    const int span = max_ - min_;
    const wxSize size = GetClientSize();
    if (IsVertical()) {
        const int at = span > 0 ? channel.y + static_cast<int>(static_cast<long long>(channel.height) * (value_ - min_) / span) : channel.y;
        return wxRect((size.x - kThumbThickness) / 2, at - kThumbLength / 2, kThumbThickness, kThumbLength);
    }
    const int at = span > 0 ? channel.x + static_cast<int>(static_cast<long long>(channel.width) * (value_ - min_) / span) : channel.x;
    return wxRect(at - kThumbLength / 2, (size.y - kThumbThickness) / 2, kThumbLength, kThumbThickness);
}

// The inverse of ThumbRect, rounded to the nearest value by adding half the length. On a 100-pixel
// channel with a range of 0 to 10, offset 27 gives (270 + 50) / 100 = 3. A point beyond the
// channel gives a value outside the range, which MoveTo clamps.
int CMacSliderCtrl::ValueAt(const wxPoint& p) const {
    const wxRect channel = ChannelRect();
    const int span = max_ - min_;
    const int length = IsVertical() ? channel.height : channel.width;
    if (length <= 0 || span <= 0) return min_;
    const int offset = IsVertical() ? p.y - channel.y : p.x - channel.x;
    return min_ + static_cast<int>((static_cast<long long>(offset) * span + length / 2) / length);
}

void CMacSliderCtrl::MoveTo(int value) {
    value = std::clamp(value, min_, max_);
    // No event goes out for an unchanged value, for instance when a drag continues past the end.
    if (value == value_) return;
    value_ = value;
    Refresh(false);
    wxCommandEvent event(wxEVT_SLIDER, GetId());
    event.SetInt(value_);
    event.SetEventObject(this);
    // The handlers run before this returns, and value_ is already set, so GetValue agrees with the
    // event.
    ProcessWindowEvent(event);
}

void CMacSliderCtrl::OnMouse(wxMouseEvent& e) {
    if (!IsEnabled()) return;
    if (e.LeftDown()) {
        SetFocus();
        pressed_ = true;
        // With the capture held, the drag goes on when the pointer leaves the window.
        if (!HasCapture()) CaptureMouse();
        MoveTo(ValueAt(e.GetPosition()));
        // MoveTo repaints only on a change of value, but the pressed thumb has to show even when
        // the click leaves the value as it was.
        Refresh(false);
    } else if (e.LeftUp()) {
        if (HasCapture()) ReleaseMouse();
        pressed_ = false;
        Refresh(false);
    } else if (e.Dragging() && pressed_) {
        // pressed_ shuts out drags whose button went down in some other window.
        MoveTo(ValueAt(e.GetPosition()));
    }
}

void CMacSliderCtrl::OnKey(wxKeyEvent& e) {
    // A page is a fifth of the range but at least 1: 20 for 0 to 100, and 1 for 0 to 3.
    const int page = std::max((max_ - min_) / 5, 1);
    switch (e.GetKeyCode()) {
        case WXK_LEFT:
        case WXK_UP:
            MoveTo(value_ - 1);
            break;
        case WXK_RIGHT:
        case WXK_DOWN:
            MoveTo(value_ + 1);
            break;
        case WXK_PAGEUP:
            MoveTo(value_ - page);
            break;
        case WXK_PAGEDOWN:
            MoveTo(value_ + page);
            break;
        case WXK_HOME:
            MoveTo(min_);
            break;
        case WXK_END:
            MoveTo(max_);
            break;
        default:
            e.Skip();
    }
}

void CMacSliderCtrl::Paint(wxDC& dc) {
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetParent()->GetBackgroundColour()));
    dc.DrawRectangle(0, 0, size.x, size.y);

    // The pressed thumb is drawn 51 darker for as long as it is held.
    const COLORREF face = Sys(wxSYS_COLOUR_BTNFACE);
    // Only the first colour follows the press; the fourth stays the plain face.
    const controls::SliderColors c = controls::MakeSliderColors(
        pressed_ ? controls::DarkenBy(face, 51) : face, Sys(wxSYS_COLOUR_BTNSHADOW), Sys(wxSYS_COLOUR_3DDKSHADOW),
        face, Sys(wxSYS_COLOUR_BTNHIGHLIGHT));

    const wxRect channel = ChannelRect();
    dc.SetPen(wxPen(ColorRefToWx(c.shadow_mid)));
    dc.SetBrush(wxBrush(IsEnabled() ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW) : ColorRefToWx(face)));
    dc.DrawRoundedRectangle(channel, 1);
    // The second test also keeps the divisions below from dividing by zero. On a 100-pixel channel
    // with a range of 0 to 200, a selection from 50 to 100 runs from pixel 25 to 50.
    if (sel_start_ < sel_end_ && max_ > min_) {
        const bool vertical = IsVertical();
        const int n = vertical ? channel.height : channel.width;
        const int s = static_cast<int>(static_cast<long long>(n) * (sel_start_ - min_) / (max_ - min_));
        const int e = static_cast<int>(static_cast<long long>(n) * (sel_end_ - min_) / (max_ - min_));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        if (vertical) {
            dc.DrawRectangle(channel.x + 1, channel.y + s, channel.width - 2, std::max(e - s, 0));
        } else {
            dc.DrawRectangle(channel.x + s, channel.y + 1, std::max(e - s, 0), channel.height - 2);
        }
    }

    const wxRect t = ThumbRect();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWFRAME)));
    dc.SetBrush(wxBrush(ColorRefToWx(c.base)));
    dc.DrawRoundedRectangle(t, 2);
    const int l = t.GetLeft() + 1, top = t.GetTop() + 1, r = t.GetRight() - 1, b = t.GetBottom() - 1;
    dc.SetPen(wxPen(ColorRefToWx(c.light1)));
    dc.DrawLine(l, top, r, top);
    dc.DrawLine(l, top, l, b);
    dc.SetPen(wxPen(ColorRefToWx(c.dark1)));
    // DrawLine leaves out its end point, so r + 1 is needed to fill the bottom right corner, which
    // the next line stops short of.
    dc.DrawLine(l, b, r + 1, b);
    dc.DrawLine(r, top, r, b);
    if (IsEnabled()) {
        // A few grip lines across the thumb.
        for (int i = 0; i < 3; ++i) {
            dc.SetPen(wxPen(ColorRefToWx(i % 2 ? c.dark2 : c.light1)));
            if (IsVertical()) {
                dc.DrawLine(l + 4, top + 3 + i, r - 3, top + 3 + i);
            } else {
                dc.DrawLine(l + 3 + i, top + 4, l + 3 + i, b - 3);
            }
        }
    }
}
