#include "platform/ui_dispatch.h"

#include <atomic>
#include <chrono>
#include <set>

namespace platform {
namespace {
std::atomic<IUiDispatcher*> g_dispatcher{nullptr};
std::atomic<void (*)(const char*)> g_before_wait{nullptr};
// How deep the UI thread is inside functions handed over by a waiting thread.
thread_local int t_cross_thread_depth = 0;

// One thread's wait for the UI thread. Shared with the function it posted, which may outlive
// the wait when the dispatcher drops it at shutdown or the wait is cancelled.
struct Wait {
    std::mutex m;  // guards the flags
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    bool started = false;    // the UI thread has begun the function: it is no longer cancelled
    bool cancelled = false;  // the waiter has gone: the function must not run
};

std::mutex g_waits_mutex;                 // guards g_waits and g_refusing
std::set<std::shared_ptr<Wait>> g_waits;  // the waits now under way
bool g_refusing = false;
}

bool InCrossThreadCall() { return t_cross_thread_depth > 0; }

void SetUiDispatcher(IUiDispatcher* dispatcher) {
    g_dispatcher.store(dispatcher);
    // Only a dispatcher installed takes waits again: the one taken away at the end keeps them
    // refused for a thread that read it just before.
    if (dispatcher) AcceptUiThreadWaits();
}

bool RefuseUiThreadWaits() {
    std::set<std::shared_ptr<Wait>> pending;
    bool already = false;
    {
        std::lock_guard<std::mutex> lock(g_waits_mutex);
        already = g_refusing;
        g_refusing = true;
        pending = g_waits;
    }
    for (const std::shared_ptr<Wait>& w : pending) {
        std::lock_guard<std::mutex> lock(w->m);
        // One the UI thread runs now (this is called from inside it) finishes as it began.
        if (w->started || w->done) continue;
        w->cancelled = true;
        w->done = true;
        w->cv.notify_all();
    }
    return already;
}

void AcceptUiThreadWaits() {
    std::lock_guard<std::mutex> lock(g_waits_mutex);
    g_refusing = false;
}
IUiDispatcher* GetUiDispatcher() { return g_dispatcher.load(); }
void SetBeforeUiThreadWait(void (*check)(const char* what)) { g_before_wait.store(check); }

bool PostToUiThread(std::function<void()> fn) {
    IUiDispatcher* d = g_dispatcher.load();
    return d && d->Post(std::move(fn));
}

bool RunOnUiThread(const std::function<void()>& fn) {
    IUiDispatcher* d = g_dispatcher.load();
    if (!d) return false;
    if (d->IsUiThread()) {
        fn();
        return true;
    }
    if (auto check = g_before_wait.load()) check("A wait for the UI thread");
    auto w = std::make_shared<Wait>();
    {
        std::lock_guard<std::mutex> lock(g_waits_mutex);
        if (g_refusing) return false;
        g_waits.insert(w);
    }
    // Released when the queued function is destroyed, whether it ran or was dropped.
    std::shared_ptr<Wait> signal(w.get(), [w](Wait*) {
        std::lock_guard<std::mutex> lock(w->m);
        w->done = true;
        w->cv.notify_all();
    });
    bool posted = d->Post([signal, &fn, w] {
        {
            std::lock_guard<std::mutex> lock(w->m);
            // Cancelled: the waiter has returned, and `fn` may be gone with it.
            if (w->cancelled) return;
            w->started = true;
        }
        ++t_cross_thread_depth;
        fn();
        --t_cross_thread_depth;
        std::lock_guard<std::mutex> lock(w->m);
        w->ran = true;
    });
    signal.reset();  // from now on only the queued function keeps it
    if (posted) {
        std::unique_lock<std::mutex> lock(w->m);
        w->cv.wait(lock, [&] { return w->done; });
    }
    std::lock_guard<std::mutex> lock(g_waits_mutex);
    g_waits.erase(w);
    std::lock_guard<std::mutex> ran(w->m);
    return posted && w->ran;
}

QueueUiDispatcher::QueueUiDispatcher() : ui_thread_(std::this_thread::get_id()) {}

QueueUiDispatcher::~QueueUiDispatcher() { Shutdown(); }

bool QueueUiDispatcher::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
    return true;
}

bool QueueUiDispatcher::IsUiThread() const { return std::this_thread::get_id() == ui_thread_; }

int QueueUiDispatcher::DrainPending() {
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) return ran;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
        ++ran;
    }
}

int QueueUiDispatcher::WaitAndDrain(int timeout_ms) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !queue_.empty() || stopped_; });
    }
    return DrainPending();
}

void QueueUiDispatcher::Shutdown() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
    }
    cv_.notify_all();
    // Destroying the dropped functions releases their waiters without running them.
}

}  // namespace platform
