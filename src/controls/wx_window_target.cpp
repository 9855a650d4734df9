#include "controls/wx_window_target.h"

#include <wx/app.h>
#include <wx/window.h>

namespace controls {

wxDEFINE_EVENT(EVT_WINDOW_MESSAGE, WindowMessageEvent);

WindowMessageEvent::WindowMessageEvent(unsigned msg, std::intptr_t wparam, std::intptr_t lparam)
    : wxEvent(0, EVT_WINDOW_MESSAGE), msg_(msg), wparam_(wparam), lparam_(lparam) {}

std::shared_ptr<WxWindowTarget> WxWindowTarget::Create(wxWindow* window) {
    std::shared_ptr<WxWindowTarget> target(new WxWindowTarget(window));
    // The window's destroy notice arrives while its event handler is still whole, before the
    // window's queued events are deleted; the binding keeps the target alive until then.
    window->Bind(wxEVT_DESTROY, [target, window](wxWindowDestroyEvent& event) {
        // Children's notices travel up to their parents: only our own window counts.
        if (event.GetEventObject() == window) target->OnWindowGone();
        event.Skip();
    });
    return target;
}

WxWindowTarget::WxWindowTarget(wxWindow* window) : window_(window) {}

// Touches nothing of the toolkit: the last holder may be a worker thread.
WxWindowTarget::~WxWindowTarget() = default;

bool WxWindowTarget::Post(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) {
    wxAppConsole* app = wxTheApp;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!window_ || !app) return false;
        queue_.push_back(Message{msg, wparam, lparam});
        wake = !wake_pending_;
        wake_pending_ = true;
    }
    // One wake-up carries every message queued until it runs. The application object is the
    // carrier because, unlike the window, it cannot be half-destroyed while a worker posts.
    if (wake) app->CallAfter([self = shared_from_this()] { self->OnWake(); });
    return true;
}

void WxWindowTarget::OnWake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_pending_ = false;
    }
    // A wake-up hands over what is queued for a few milliseconds at most. A handler that posts
    // to its own window, or a worker that posts faster than the window handles, would otherwise
    // keep the user-interface thread here while input, paints and timers wait.
    const auto until = std::chrono::steady_clock::now() + kWakeBudget;
    if (!Drain(until)) return;
    wxAppConsole* app = wxTheApp;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!window_ || queue_.empty() || !app) return;
        wake = !wake_pending_;
        wake_pending_ = true;
    }
    // The rest goes behind what the toolkit has waiting.
    if (wake) app->CallAfter([self = shared_from_this()] { self->OnWake(); });
}

void WxWindowTarget::DispatchPending() { Drain(std::chrono::steady_clock::time_point::max()); }

bool WxWindowTarget::Drain(std::chrono::steady_clock::time_point until) {
    for (;;) {
        wxWindow* window = nullptr;
        Message m;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A handler may destroy the window; the destroy notice then empties the queue.
            if (!window_ || queue_.empty()) return false;
            window = window_;
            m = queue_.front();
            queue_.pop_front();
        }
        // Not under our lock: the handler may post to this window again or unsubscribe it.
        WindowMessageEvent event(m.msg, m.wparam, m.lparam);
        event.SetEventObject(window);
        window->HandleWindowEvent(event);
        if (std::chrono::steady_clock::now() >= until) return true;
    }
}

bool WxWindowTarget::IsAlive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return window_ != nullptr;
}

bool WxWindowTarget::HasPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return window_ && !queue_.empty();
}

void WxWindowTarget::OnWindowGone() {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = nullptr;
    queue_.clear();
}

}  // namespace controls
