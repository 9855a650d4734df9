/*
 * Loads an animation's frames, steps through them on a timer and paints the current one over the
 * parent's background colour; Create must come first, because it loads the frames and connects the
 * timer and paint handlers.
 */
#include "controls/busy_mark.h"

#include <wx/dcbuffer.h>

#include "controls/resource_images.h"

bool CBusyMark::Create(wxWindow* parent, int id, int animation_id) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTRANSPARENT_WINDOW))
        return false;
    frames_ = LoadResourceAnimation(animation_id, ArtScaleOf(this));
    if (!frames_.empty()) {
        const wxBitmap& first = frames_.front();
        const double scale = first.GetScaleFactor();
        // The window takes the frame's logical size: a 32-pixel frame at scale factor 2 gives 16.
        SetInitialSize(wxSize(static_cast<int>(first.GetWidth() / scale), static_cast<int>(first.GetHeight() / scale)));
    }
    timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Advance(); });
    Bind(wxEVT_PAINT, &CBusyMark::OnPaint, this);
    return true;
}

void CBusyMark::Play() {
    // Play on a running mark leaves the current frame alone instead of jumping back to the first.
    if (frames_.empty() || timer_.IsRunning()) return;
    frame_ = 0;
    timer_.Start(kFrameMs);
    Refresh();
}

void CBusyMark::Stop() {
    timer_.Stop();
    frame_ = 0;
    Refresh();
}

void CBusyMark::Advance() {
    if (frames_.empty()) return;
    frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
    Refresh();
}

void CBusyMark::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();
    // A stopped mark gets only the background, which is how Stop makes it vanish.
    if (timer_.IsRunning() && frame_ < static_cast<int>(frames_.size())) dc.DrawBitmap(frames_[frame_], 0, 0, true);
}
