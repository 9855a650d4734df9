// Named events: how subsystems notify each other without knowing the receivers.
//
// A raiser looks a CLiveEvent up by name in the process-wide CLiveEventRegistry and fires it
// with an ArgList. The event makes one copy of the list per firing, whose reference count is
// the number of subscribers, and appends it to every subscription's pending queue:
//   - a window (platform::IWindowTarget) gets Post(message id, wParam = the event,
//     lParam = cookie or subscription id); its handler pops the list with PopArgList (its
//     subscription id) or PopArgListFor (its window and message id) and releases it;
//   - a worker's CLiveListenerQueue gets (message id, [the event, lParam]); the worker pops
//     from value 0 with the subscription id and releases;
//   - a waiting thread's core::OsEvent is set; it pops with its subscription id.
// One delivered notification, one pop, one Release(). The clean-ups of the list run on the
// thread that releases last. Fire holds no share of a delivered copy once it has released
// the event's lock, so the only receiver of an event may hand a popped list on (fire it on
// another event, whose copy takes the owned values, and delete it without releasing).
//
// Subscription ids start at 111 per event and are never reused. A window unsubscribes on
// its own thread while it is being destroyed: Unsubscribe first lets the window handle what
// was already posted to it (with the event's lock released), then releases whatever is still
// pending. A window that is gone (Post answers false) gets nothing more, and the lists
// waiting for it are released at once, since nobody can pop them any more.
//
// Collections (CLiveCollection) and data streams embed unregistered events of this class.
//
// Threading: every operation may be called from any thread, except that Unsubscribe of a
// window subscription runs on the window's thread. The event's lock is recursive and is held
// while posting, queueing and signalling (a listener queue's lock is taken inside it), never
// while a receiver's code or a clean-up runs.
//
// Ownership: the event owns its subscription records and one reference of every pending
// list; a window subscription keeps its window target alive; listener queues and event
// handles must outlive their subscriptions. The registry owns its events until it is
// destroyed; events are never removed from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/arg_list.h"

namespace platform {
class IWindowTarget;
}
namespace core {
class OsEvent;
}
class CLiveListenerQueue;

class CLiveEvent {
  public:
    static constexpr int kFirstSubscriptionId = 111;

    // `name` may be null (an event that is not registered); `label` describes the owner
    // ("CLiveDataSink::m_notifyEvent") and is not kept.
    explicit CLiveEvent(const char* name = nullptr, const char* label = nullptr);
    // Releases every list still pending.
    virtual ~CLiveEvent();
    CLiveEvent(const CLiveEvent&) = delete;
    CLiveEvent& operator=(const CLiveEvent&) = delete;

    // Each returns the new subscription's id, or 0 (no subscription) for a null receiver.
    // A cookie of 0 means lParam carries the subscription id.
    int SubscribeWindow(std::shared_ptr<platform::IWindowTarget> window, unsigned msg, std::intptr_t cookie);
    int SubscribeQueue(CLiveListenerQueue* queue, unsigned msg, std::intptr_t cookie);
    int SubscribeEvent(core::OsEvent* handle);

    // False when the id does not exist. Releases what is still pending for it.
    bool Unsubscribe(int id);
    // Unsubscribe of the lowest id with that window and message id / with that queue.
    bool UnsubscribeWindow(const platform::IWindowTarget* window, unsigned msg);
    bool UnsubscribeQueue(const CLiveListenerQueue* queue);

    // Delivers a copy of `list` to every subscriber, or only to subscription `target_id`
    // when it is not 0. The caller keeps `list` and destroys it without releasing: the owned
    // values now belong to the copy. Without a receiver the copy's clean-ups run at once.
    void Fire(const ArgList& list, int target_id = 0);
    void FireValue(std::intptr_t value);
    void FireEmpty();

    // The oldest list pending for that subscription, with one reference for the caller, or
    // null when there is none (or no such subscription).
    ArgList* PopArgList(int id);
    ArgList* PopArgListFor(const platform::IWindowTarget* window, unsigned msg);

    const std::string& GetName() const { return name_; }
    std::size_t GetSubscriptionCount() const;
    // Lists pending for subscription `id` (0 when it does not exist).
    std::size_t GetPendingCount(int id) const;

  protected:
    void SetName(std::string name) { name_ = std::move(name); }

  private:
    enum Kind { kWindow = 0, kQueue = 1, kHandle = 2 };
    struct Subscription {
        Kind kind;
        std::shared_ptr<platform::IWindowTarget> window;
        CLiveListenerQueue* queue = nullptr;
        core::OsEvent* handle = nullptr;
        unsigned msg = 0;
        std::intptr_t cookie = 0;
        std::deque<ArgList*> pending;  // one reference each, oldest first
    };

    int AddSubscription(Subscription sub);
    bool Deliver(int id, Subscription& sub, ArgList* copy, std::vector<ArgList*>* orphans);

    std::string name_;
    mutable std::recursive_mutex mutex_;  // guards subs_, next_id_ and every record's pending queue
    std::map<int, Subscription> subs_;
    int next_id_ = kFirstSubscriptionId;
};

// The process-wide table of named events.
class CLiveEventRegistry {
  public:
    CLiveEventRegistry();
    ~CLiveEventRegistry();
    CLiveEventRegistry(const CLiveEventRegistry&) = delete;
    CLiveEventRegistry& operator=(const CLiveEventRegistry&) = delete;

    // The event called `name`, created on first use. A null name makes a new event called
    // "_UnnamedEvent<n>" (n = 0, 1, ...). Never null.
    CLiveEvent* GetOrCreate(const char* name, const char* label = nullptr);
    // The event called `name`, or null; creates nothing.
    CLiveEvent* Find(std::string_view name) const;

  private:
    mutable std::mutex mutex_;  // guards events_ and unnamed_
    std::map<std::string, std::unique_ptr<CLiveEvent>, std::less<>> events_;
    int unnamed_ = 0;
};

// The process-wide registry; it exists from its first use to the end of the process.
CLiveEventRegistry* GetLiveEventRegistry();

namespace core {
// The raiser's side in one call: fires the registered event `name` with `list`, or, when no
// such event exists, frees the list's owned values at once. True when an event was fired.
bool FireNamedEvent(std::string_view name, const ArgList& list);
}  // namespace core
