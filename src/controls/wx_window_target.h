// A wxWindow seen through platform::IWindowTarget, so that named events and other code below
// the GUI line can post messages to it.
//
// Post() may be called from any thread: it queues (msg, wParam, lParam) for the window and
// wakes the user-interface thread with wxQueueEvent (through the application object, which
// outlives every window). There the window receives each message, in posting order, as a
// controls::WindowMessageEvent (event type controls::EVT_WINDOW_MESSAGE); the window binds
// it and tells the messages apart by number (core/registered_messages.h).
//
// The target refers to its window weakly: when the window is destroyed, what was still
// queued for it is dropped and Post() answers false from then on, so a named event releases
// the lists meant for it instead of delivering them to a dead window.
//
// Threading: Create() and DispatchPending() on the user-interface thread; Post() on any
// thread. The target may be destroyed on any thread (the last holder may be a worker).
//
// Ownership: shared. Whoever subscribes the window keeps a std::shared_ptr; the window's own
// binding keeps another until the window is gone.
#pragma once

#include <wx/event.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/ui_dispatch.h"

class wxWindow;

namespace controls {

// One posted message, as the window receives it.
class WindowMessageEvent : public wxEvent {
  public:
    WindowMessageEvent(unsigned msg = 0, std::intptr_t wparam = 0, std::intptr_t lparam = 0);
    wxEvent* Clone() const override { return new WindowMessageEvent(*this); }

    unsigned GetMessage() const { return msg_; }
    std::intptr_t GetWParam() const { return wparam_; }
    std::intptr_t GetLParam() const { return lparam_; }

    // The answer of a message sent with SendWindowMessage (controls/window_message.h); a
    // posted message's answer is dropped.
    void SetResult(std::intptr_t result) { result_ = result; }
    std::intptr_t GetResult() const { return result_; }

  private:
    unsigned msg_;
    std::intptr_t wparam_;
    std::intptr_t lparam_;
    std::intptr_t result_ = 0;
};

wxDECLARE_EVENT(EVT_WINDOW_MESSAGE, WindowMessageEvent);

class WxWindowTarget final : public platform::IWindowTarget,
                             public std::enable_shared_from_this<WxWindowTarget> {
  public:
    // A target for `window`, which must exist. User-interface thread.
    static std::shared_ptr<WxWindowTarget> Create(wxWindow* window);
    ~WxWindowTarget() override;

    // Queues the message; false once the window is gone or the toolkit is down.
    bool Post(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) override;
    // Hands the window every message queued for it so far (user-interface thread).
    void DispatchPending() override;

    // False once the window is gone.
    bool IsAlive() const;
    // Whether messages are queued for the window (user-interface thread: a handler learns
    // that more of the same wake-up follow, so that it can do its common work once, after
    // the last). Messages posted meanwhile by other threads may make it true at any time.
    bool HasPending() const;

  private:
    struct Message {
        unsigned msg;
        std::intptr_t wparam;
        std::intptr_t lparam;
    };

    // How long one wake-up may hand over messages before yielding to the toolkit.
    static constexpr std::chrono::milliseconds kWakeBudget{8};

    explicit WxWindowTarget(wxWindow* window);
    void OnWake();
    // Hands over queued messages until the queue is empty (false) or `until` has passed
    // with messages possibly left (true).
    bool Drain(std::chrono::steady_clock::time_point until);
    void OnWindowGone();

    mutable std::mutex mutex_;  // guards window_, queue_ and wake_pending_
    wxWindow* window_;          // null once the window is being destroyed
    std::deque<Message> queue_;
    bool wake_pending_ = false;
};

}  // namespace controls
