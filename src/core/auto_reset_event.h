// An auto-reset event: Set() wakes one Wait() (or the next one, when nobody waits yet) and
// the event resets as that wait returns. Several Set() calls before a wait count as one.
// Named events signal these for their "event handle" subscribers.
//
// Threading: every operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

namespace core {

class AutoResetEvent {
  public:
    static constexpr int kInfinite = -1;

    void Set();
    void Reset();
    // True when the event was set (it is reset again); false after `timeout_ms` (0 polls,
    // kInfinite waits for ever).
    bool Wait(int timeout_ms);

  private:
    std::mutex mutex_;  // guards signalled_
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace core
