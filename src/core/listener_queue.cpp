/*
 * Keeps (message, argument list) entries in a deque under one mutex. Posting appends at the back
 * and signals the condition variable; Wait sleeps on it and takes from the front, so entries leave
 * in arrival order. TryPop reads the front and leaves it there, so an entry goes only through Wait
 * or RemoveEvent.
 */
#include "core/listener_queue.h"

#include <algorithm>
#include <chrono>

CLiveListenerQueue::CLiveListenerQueue() = default;
CLiveListenerQueue::~CLiveListenerQueue() = default;

void CLiveListenerQueue::Post(unsigned msg, const ArgList& list) {
    Post(msg, ArgList(list));
}

void CLiveListenerQueue::Post(unsigned msg, ArgList&& list) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(Entry{msg, std::move(list)});
    }
    cv_.notify_one();
}

void CLiveListenerQueue::PostEmpty(unsigned msg) {
    Post(msg, ArgList());
}

bool CLiveListenerQueue::TryPop(unsigned* msg, ArgList* list) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return false;
    *msg = items_.front().msg;
    *list = items_.front().list;
    return true;
}

bool CLiveListenerQueue::Wait(unsigned* msg, ArgList* list, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return !items_.empty(); };
    if (timeout_ms == 0) {
        // A poll never sleeps (a zero-length timed wait would still cost the timer slack).
        if (!ready()) return false;
    } else if (timeout_ms < 0) {
        // The predicate is tested again after each wake-up, so a spurious one goes back to sleep.
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return false;
    }
    *msg = items_.front().msg;
    *list = std::move(items_.front().list);
    items_.pop_front();
    return true;
}

void CLiveListenerQueue::RemoveEvent(unsigned msg, const CLiveEvent* event) {
    const auto tag = reinterpret_cast<std::intptr_t>(event);
    std::lock_guard<std::mutex> lock(mutex_);
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&](const Entry& e) {
                                    // The event pointer is compared as a number, not followed. The
                                    // count is tested first because a PostEmpty entry has no
                                    // list[0].
                                    return e.msg == msg && e.list.GetCount() > 0 && e.list[0] == tag;
                                }),
                 items_.end());
}

std::size_t CLiveListenerQueue::GetCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}
