/*
 * Keeps one flag under a mutex, raised by Set and consumed by a successful Wait, so a signal sent
 * before anyone waits is not lost.
 */
#include "core/auto_reset_event.h"

#include <chrono>

namespace core {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::Wait(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeout_ms == 0) {
        if (!signalled_) return false;
    } else if (timeout_ms < 0) {
        cv_.wait(lock, [&] { return signalled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return signalled_; })) {
        return false;
    }
    // Cleared under the same lock that saw it set, so two waiters cannot both take one signal.
    signalled_ = false;
    return true;
}

}  // namespace core
