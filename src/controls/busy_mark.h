// The busy mark of the status bar and the sign-in: a small window that plays the frames of an
// animation resource (controls/model/resources.h), one frame a tick of a timer, from the first
// to the last and round again while it runs. Stopped, it shows nothing. The frames come at the
// window's content scale.
//
// Threading: UI thread only.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <vector>

class CBusyMark : public wxWindow {
  public:
    static constexpr int kSignInAnimationId = 14158;
    static constexpr int kFrameMs = 90;

    CBusyMark() = default;
    bool Create(wxWindow* parent, int id, int animation_id = kSignInAnimationId);

    void Play();
    void Stop();
    bool IsPlaying() const { return timer_.IsRunning(); }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int CurrentFrame() const { return frame_; }
    // Moves on one frame, as the timer does.
    void Advance();

  private:
    void OnPaint(wxPaintEvent&);

    std::vector<wxBitmap> frames_;
    wxTimer timer_;
    int frame_ = 0;
};
