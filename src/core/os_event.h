// An event a thread can wait on: the stand-in for the system event handles that queues,
// signal commands and subscribers hand around. Auto-reset (one waiter is released and the
// event clears itself) or manual-reset (stays set until Reset). Several Sets before a Wait
// count as one.
//
// Threading: every operation may be called from any thread. A waiter may destroy the
// event as soon as its Wait has returned: Set does all its work under the event's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

class OsEvent {
  public:
    enum class Mode { kAutoReset, kManualReset };

    explicit OsEvent(Mode mode = Mode::kAutoReset, bool signalled = false);
    OsEvent(const OsEvent&) = delete;
    OsEvent& operator=(const OsEvent&) = delete;

    // Signals the event; returns true.
    bool Set();
    void Reset();
    // Waits without time-out.
    void Wait();
    // Waits at most `timeout`; true when the event was signalled.
    bool WaitFor(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;  // guards signalled_
    std::condition_variable cv_;
    bool signalled_;
    const bool manual_;
};

}  // namespace core
