/*
 * Keeps a queue of item pointers and a set of threads that drain it. Enqueue appends an item and
 * wakes one worker; WorkerProc pops the oldest under mutex_ but runs it unlocked, so items run
 * side by side and may call Enqueue themselves. Shutdown raises stop_, joins the workers and hands
 * what is left in the queue to Stop. The state moves one way, from created through running to shut
 * down.
 */
#include "core/thread_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/log_window.h"
#include "core/os_thread_name.h"

CGrowableThreadPool::~CGrowableThreadPool() {
    Shutdown();
}

bool CGrowableThreadPool::Init(int initial, int maximum, void* const* params, const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kCreated || initial < 0 || maximum < 1 || initial > maximum) return false;
    initial_ = initial;
    maximum_ = maximum;
    name_ = name && *name ? name : "tarvo-pool";
    state_ = State::kRunning;
    for (int i = 0; i < initial; ++i) StartThreadLocked(params ? params[i] : nullptr);
    return true;
}

// The caller holds mutex_, as Init and Enqueue do. A failed start leaves started_ alone, so a
// later Enqueue tries again.
bool CGrowableThreadPool::StartThreadLocked(void* param) {
    try {
        threads_.emplace_back([this, param] { WorkerProc(param); });
        ++started_;
        return true;
    } catch (const std::system_error& e) {
        LogPrintf("%s: a pool thread could not be started: %s\n", name_.c_str(), e.what());
        return false;
    }
}

bool CGrowableThreadPool::Enqueue(ThreadableBase* item, void* param) {
    if (!item) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::kRunning || stop_) return false;
        // Counting started threads rather than comparing with the initial count lets a pool
        // whose initial thread failed to start recover instead of never running anything.
        if (started_ < maximum_) StartThreadLocked(param);
        items_.push_back(item);
    }
    work_cv_.notify_one();
    return true;
}

void CGrowableThreadPool::WorkerProc(void* param) {
    // Read without the lock: Init sets name_ before it starts the first thread, and it is not
    // written again.
    core::SetCurrentThreadName(name_);
    for (;;) {
        ThreadableBase* item = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_cv_.wait(lock, [this] { return stop_ || !items_.empty(); });
            if (stop_) return;  // the stop wins over queued work
            item = items_.front();
            items_.pop_front();
            ++busy_;
        }
        // An exception leaving a thread's function would end the process; caught here, it also
        // lets busy_ be counted down.
        try {
            item->Run(param);
        } catch (const std::exception& e) {
            LogPrintf("%s: a pool item failed: %s\n", name_.c_str(), e.what());
        } catch (...) {
            LogPrintf("%s: a pool item failed with an unknown exception\n", name_.c_str());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
    }
}

void CGrowableThreadPool::Shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::kRunning || stop_) return;
        const auto self = std::this_thread::get_id();
        // A thread cannot join itself.
        if (std::any_of(threads_.begin(), threads_.end(),
                        [&](const std::thread& t) { return t.get_id() == self; })) {
            LogPrintf("%s: Shutdown called on one of the pool's own threads; ignored\n", name_.c_str());
            return;
        }
        stop_ = true;
        // The joins below run without the lock, because workers need it to see stop_ and to count
        // busy_ down.
        threads.swap(threads_);
    }
    work_cv_.notify_all();
    for (std::thread& t : threads) t.join();

    std::deque<ThreadableBase*> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(items_);
        state_ = State::kShutDown;
    }
    for (ThreadableBase* item : left) item->Stop();
}

int CGrowableThreadPool::GetBusyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

int CGrowableThreadPool::GetStartedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}
