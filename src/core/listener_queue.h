// CLiveListenerQueue: the mailbox of a worker thread.
//
// Named events deliver notifications for queue subscriptions here as (message id,
// [event, lParam]); the worker's owner posts its own commands (its quit id above all) as
// (id, [] or plain numbers). One worker waits and takes entries in arrival order; for an
// event notification it then pops the real argument list from the event (value 0) with the
// subscription id (value 1 when the subscription has no cookie).
//
// Entries hold their list by value and are destroyed without Release(), so lists posted here
// never carry owned values.
//
// Threading: any thread may post, one thread waits. The queue's lock is taken after a named
// event's lock (events post while holding theirs), never before one. Before the queue is
// destroyed its owner unsubscribes it from every event (CLiveEvent::UnsubscribeQueue).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "core/arg_list.h"

class CLiveEvent;

class CLiveListenerQueue {
  public:
    static constexpr int kInfinite = -1;

    CLiveListenerQueue();
    ~CLiveListenerQueue();
    CLiveListenerQueue(const CLiveListenerQueue&) = delete;
    CLiveListenerQueue& operator=(const CLiveListenerQueue&) = delete;

    // Appends (msg, a copy of list) and wakes the waiter.
    void Post(unsigned msg, const ArgList& list);
    void Post(unsigned msg, ArgList&& list);
    void PostEmpty(unsigned msg);

    // Copies the oldest entry into the outputs without removing it; false when empty.
    bool TryPop(unsigned* msg, ArgList* list);
    // Removes the oldest entry into the outputs. Waits up to `timeout_ms` for one (0 polls,
    // kInfinite waits for ever); false on time-out.
    bool Wait(unsigned* msg, ArgList* list, int timeout_ms);

    // Removes every entry with message id `msg` whose first value is `event`; the others
    // keep their order.
    void RemoveEvent(unsigned msg, const CLiveEvent* event);

    std::size_t GetCount() const;

  private:
    struct Entry {
        unsigned msg;
        ArgList list;
    };

    mutable std::mutex mutex_;  // guards items_
    std::condition_variable cv_;
    std::deque<Entry> items_;
};
