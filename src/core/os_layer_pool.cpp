#include "core/os_layer_pool.h"

#include <algorithm>
#include <exception>

#include "core/log_window.h"

COsThreadPool::COsThreadPool(int initial, int maximum, const char* name, std::chrono::milliseconds idle_limit)
    : initial_(initial < 0 ? 0 : initial),
      maximum_(maximum < initial_ ? initial_ : maximum),
      name_(name ? name : ""),
      idle_limit_(idle_limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < initial_; ++i) StartThreadLocked();
}

COsThreadPool::~COsThreadPool() {
    Shutdown();
    AbandonQueued();
}

void COsThreadPool::Discard(ThreadWorkItem* job) {
    if (!job) return;
    try {
        job->Abandon();
    } catch (...) {
    }
    delete job;
}

void COsThreadPool::AbandonQueued() {
    std::deque<ThreadWorkItem*> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(jobs_);
    }
    for (ThreadWorkItem* job : left) Discard(job);
}

void COsThreadPool::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    Shutdown();
    AbandonQueued();
}

void COsThreadPool::JoinRetired() {
    std::vector<std::unique_ptr<COsThread>> retired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired.swap(retired_);
    }
    for (const auto& t : retired) t->Join();
}

bool COsThreadPool::StartThreadLocked() {
    std::unique_ptr<COsThread> thread = COsThread::Create(name_.c_str());
    COsThread* raw = thread.get();
    threads_.push_back(std::move(thread));
    // The worker's first act is to take the lock we hold, so it finds itself in the set.
    if (raw->Start([this](COsThread* self, void*) { WorkerProc(self); }, nullptr)) return true;
    threads_.pop_back();
    return false;
}

bool COsThreadPool::Post(ThreadWorkItem* job) {
    JoinRetired();
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutting_down_ || closed_) {
        lock.unlock();
        Discard(job);  // outside the lock: an item's Abandon may post again
        return false;
    }
    jobs_.push_back(job);
    work_cv_.notify_one();
    const int threads = static_cast<int>(threads_.size());
    if (threads < static_cast<int>(jobs_.size()) + busy_ && threads < maximum_) return StartThreadLocked();
    return true;
}

void COsThreadPool::WorkerProc(COsThread* self) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const bool woken = work_cv_.wait_for(lock, idle_limit_,
                                             [this] { return shutting_down_ || closed_ || !jobs_.empty(); });
        // Closed for good: what is queued is abandoned, never started, even in the moment
        // before the close's shutdown takes the lock.
        if (shutting_down_ || closed_) return;
        if (!woken) {
            // Idle for the whole limit: leave when the pool is above its initial size and
            // has more threads than work.
            const int threads = static_cast<int>(threads_.size());
            if (threads > initial_ && static_cast<int>(jobs_.size()) + busy_ < threads) {
                auto it = std::find_if(threads_.begin(), threads_.end(),
                                       [&](const auto& t) { return t.get() == self; });
                if (it != threads_.end()) {
                    // Nothing below touches the pool once the lock is released; the next Post
                    // or Shutdown joins this thread.
                    retired_.push_back(std::move(*it));
                    threads_.erase(it);
                    return;
                }
            }
            continue;
        }
        ThreadWorkItem* job = jobs_.front();
        jobs_.pop_front();
        if (!job) continue;
        ++busy_;
        lock.unlock();
        try {
            job->Run();
        } catch (const std::exception& e) {
            LogPrintf("%s: a job failed: %s\n", name_.c_str(), e.what());
        } catch (...) {
            LogPrintf("%s: a job failed with an unknown exception\n", name_.c_str());
        }
        delete job;
        lock.lock();
        --busy_;
    }
}

bool COsThreadPool::Shutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutting_down_) return false;
    shutting_down_ = true;
    work_cv_.notify_all();
    // No thread leaves the set while the flag is up, so these pointers stay valid; the lock
    // is released around each Join so that workers can see the flag and end.
    std::vector<COsThread*> threads;
    for (const auto& t : threads_) threads.push_back(t.get());
    for (COsThread* t : threads) {
        lock.unlock();
        t->Join();
        lock.lock();
    }
    threads_.clear();
    std::vector<std::unique_ptr<COsThread>> retired;
    retired.swap(retired_);
    lock.unlock();
    for (const auto& t : retired) t->Join();
    lock.lock();
    shutting_down_ = false;
    return true;
}

int COsThreadPool::GetThreadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(threads_.size());
}

int COsThreadPool::GetBusyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

int COsThreadPool::GetQueuedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(jobs_.size());
}
