#include "core/live_event.h"

#include <cstdio>

#include "core/listener_queue.h"
#include "core/os_event.h"
#include "platform/ui_dispatch.h"

namespace {
void ReleaseAll(const std::vector<ArgList*>& lists) {
    for (ArgList* list : lists) list->Release();
}

}  // namespace

CLiveEvent::CLiveEvent(const char* name, const char* /*label*/) : name_(name ? name : "") {}

CLiveEvent::~CLiveEvent() {
    std::vector<ArgList*> orphans;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (auto& [id, sub] : subs_) orphans.insert(orphans.end(), sub.pending.begin(), sub.pending.end());
        subs_.clear();
    }
    ReleaseAll(orphans);
}

int CLiveEvent::AddSubscription(Subscription sub) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int id = next_id_++;
    subs_.emplace(id, std::move(sub));
    return id;
}

int CLiveEvent::SubscribeWindow(std::shared_ptr<platform::IWindowTarget> window, unsigned msg,
                                std::intptr_t cookie) {
    if (!window) return 0;
    Subscription sub{kWindow};
    sub.window = std::move(window);
    sub.msg = msg;
    sub.cookie = cookie;
    return AddSubscription(std::move(sub));
}

int CLiveEvent::SubscribeQueue(CLiveListenerQueue* queue, unsigned msg, std::intptr_t cookie) {
    if (!queue) return 0;
    Subscription sub{kQueue};
    sub.queue = queue;
    sub.msg = msg;
    sub.cookie = cookie;
    return AddSubscription(std::move(sub));
}

int CLiveEvent::SubscribeEvent(core::OsEvent* handle) {
    if (!handle) return 0;
    Subscription sub{kHandle};
    sub.handle = handle;
    return AddSubscription(std::move(sub));
}

bool CLiveEvent::Unsubscribe(int id) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    auto it = subs_.find(id);
    if (it == subs_.end()) return false;
    if (it->second.kind == kWindow) {
        // Let the window handle the notifications already posted to it while the
        // subscription still exists; its handlers may fire, pop or wait, so not under our lock.
        std::shared_ptr<platform::IWindowTarget> window = it->second.window;
        lock.unlock();
        window->DispatchPending();
        lock.lock();
        it = subs_.find(id);
        if (it == subs_.end()) return true;
    } else if (it->second.kind == kQueue) {
        it->second.queue->RemoveEvent(it->second.msg, this);
    }
    std::vector<ArgList*> orphans(it->second.pending.begin(), it->second.pending.end());
    // The record may hold the last reference of its window target; drop it after the lock.
    std::shared_ptr<platform::IWindowTarget> window = std::move(it->second.window);
    subs_.erase(it);
    lock.unlock();
    ReleaseAll(orphans);
    return true;
}

bool CLiveEvent::UnsubscribeWindow(const platform::IWindowTarget* window, unsigned msg) {
    int id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& [sid, sub] : subs_) {
            if (sub.kind == kWindow && sub.window.get() == window && sub.msg == msg) {
                id = sid;
                break;
            }
        }
    }
    return id != 0 && Unsubscribe(id);
}

bool CLiveEvent::UnsubscribeQueue(const CLiveListenerQueue* queue) {
    int id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& [sid, sub] : subs_) {
            if (sub.kind == kQueue && sub.queue == queue) {
                id = sid;
                break;
            }
        }
    }
    return id != 0 && Unsubscribe(id);
}

// Queues `copy` for one subscription and tells the receiver. False when the receiver is
// gone; the share is then taken back, and for a window that is gone everything still
// pending for it goes to `orphans`, since it will never be popped.
bool CLiveEvent::Deliver(int id, Subscription& sub, ArgList* copy, std::vector<ArgList*>* orphans) {
    sub.pending.push_back(copy);
    const std::intptr_t lparam = sub.cookie != 0 ? sub.cookie : id;
    switch (sub.kind) {
        case kWindow:
            if (sub.window->Post(sub.msg, reinterpret_cast<std::intptr_t>(this), lparam)) return true;
            // The window is gone: neither this list nor the ones before it will be popped.
            sub.pending.pop_back();
            orphans->insert(orphans->end(), sub.pending.begin(), sub.pending.end());
            sub.pending.clear();
            return false;
        case kQueue: {
            ArgList note;
            note.Push(this);
            note.Push(lparam);
            sub.queue->Post(sub.msg, std::move(note));
            return true;
        }
        case kHandle:
            if (sub.handle->Set()) return true;
            sub.pending.pop_back();
            return false;
    }
    return true;
}

void CLiveEvent::Fire(const ArgList& list, int target_id) {
    auto* copy = new ArgList(list);
    copy->SetName(name_);
    std::vector<ArgList*> orphans;
    bool taken = false;  // some receiver holds a share of the copy
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // One share per receiver plus one held by this call while the copy is handed out, so
        // that the count cannot reach 0 before every receiver has its share. Nobody can pop
        // the copy from another thread while the lock is held.
        auto drop_share = [copy] { copy->SetRefCount(copy->GetRefCount() - 1); };
        if (target_id != 0) {
            auto it = subs_.find(target_id);
            copy->SetRefCount(it == subs_.end() ? 1 : 2);
            if (it != subs_.end()) {
                taken = Deliver(it->first, it->second, copy, &orphans);
                if (!taken) drop_share();
            }
        } else {
            copy->SetRefCount(static_cast<int>(subs_.size()) + 1);
            for (auto& [id, sub] : subs_) {
                if (Deliver(id, sub, copy, &orphans))
                    taken = true;
                else
                    drop_share();
            }
        }
        // Once the lock is released a receiver may pop the copy at once, and the sole receiver
        // of a private event may hand it on and delete it: this call's share therefore goes
        // now, while a receiver's share keeps the count above 0, and the copy is not touched
        // after the lock.
        if (taken) copy->Release();
    }
    // Clean-ups never run under the event's lock: when no receiver took the copy, this last
    // release frees its owned values here, on the firing thread.
    if (!taken) copy->Release();
    ReleaseAll(orphans);
}

void CLiveEvent::FireValue(std::intptr_t value) {
    ArgList list;
    list.Push(value);
    Fire(list);
}

void CLiveEvent::FireEmpty() {
    Fire(ArgList());
}

ArgList* CLiveEvent::PopArgList(int id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = subs_.find(id);
    if (it == subs_.end() || it->second.pending.empty()) return nullptr;
    ArgList* list = it->second.pending.front();
    it->second.pending.pop_front();
    return list;
}

ArgList* CLiveEvent::PopArgListFor(const platform::IWindowTarget* window, unsigned msg) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& [id, sub] : subs_) {
        if (sub.kind == kWindow && sub.window.get() == window && sub.msg == msg) {
            if (sub.pending.empty()) return nullptr;
            ArgList* list = sub.pending.front();
            sub.pending.pop_front();
            return list;
        }
    }
    return nullptr;
}

std::size_t CLiveEvent::GetSubscriptionCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return subs_.size();
}

std::size_t CLiveEvent::GetPendingCount(int id) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = subs_.find(id);
    return it == subs_.end() ? 0 : it->second.pending.size();
}

CLiveEventRegistry::CLiveEventRegistry() = default;
CLiveEventRegistry::~CLiveEventRegistry() = default;

CLiveEvent* CLiveEventRegistry::GetOrCreate(const char* name, const char* label) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key;
    if (name) {
        key = name;
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "_UnnamedEvent%d", unnamed_++);
        key = buf;
    }
    auto it = events_.find(key);
    if (it == events_.end()) {
        auto event = std::make_unique<CLiveEvent>(key.c_str(), label);
        it = events_.emplace(std::move(key), std::move(event)).first;
    }
    return it->second.get();
}

CLiveEvent* CLiveEventRegistry::Find(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = events_.find(name);
    return it == events_.end() ? nullptr : it->second.get();
}

CLiveEventRegistry* GetLiveEventRegistry() {
    static CLiveEventRegistry registry;
    return &registry;
}

namespace core {
bool FireNamedEvent(std::string_view name, const ArgList& list) {
    if (CLiveEvent* event = GetLiveEventRegistry()->Find(name)) {
        event->Fire(list);
        return true;
    }
    // Nobody subscribed yet: the owned values are freed here, as a firing without
    // subscribers would.
    auto* copy = new ArgList(list);
    copy->SetRefCount(1);
    copy->Release();
    return false;
}
}  // namespace core
