#include "core/os_event.h"

namespace core {

OsEvent::OsEvent(Mode mode, bool signalled) : signalled_(signalled), manual_(mode == Mode::kManualReset) {}

bool OsEvent::Set() {
    // Notifying under the lock keeps the event alive until Set is done with it, so a waiter
    // may delete it the moment its Wait returns.
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    if (manual_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
    return true;
}

void OsEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

void OsEvent::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    if (!manual_) signalled_ = false;
}

bool OsEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    if (!manual_) signalled_ = false;
    return true;
}

}  // namespace core
