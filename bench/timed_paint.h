// A window that times its own paint events, for benchmarks that compare what windows paint.
// Each paint is timed around the whole event, so every window pays for its own paint context;
// the window system's frame pacing and its copy to the screen are left out (the same for any
// two windows of one size).
#pragma once

#include <wx/app.h>
#include <wx/event.h>

#include <chrono>
#include <thread>

namespace bench {

template <typename Base>
class TimedPaint : public Base {
  public:
    using Base::Base;
    double seconds = 0;  // the last paint's
    int paints = 0;

    bool ProcessEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_PAINT) return Base::ProcessEvent(event);
        const auto t0 = std::chrono::steady_clock::now();
        const bool handled = Base::ProcessEvent(event);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++paints;
        return handled;
    }
};

// Waits for a paint after the `before`-th (the toolkit paints at its frame clock's pace, not
// when asked); false when none came within about `tries` short waits.
template <typename W>
bool WaitForPaint(W* w, int before, int tries = 500) {
    for (int i = 0; i < tries && w->paints == before; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        if (w->paints == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return w->paints != before;
}

}  // namespace bench
