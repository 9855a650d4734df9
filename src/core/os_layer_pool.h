// COsThreadPool: a self-sizing pool of named threads for the network code's jobs
// (ThreadWorkItem). It starts `initial` threads, adds a thread whenever the jobs queued
// plus the jobs running outnumber its threads (up to `maximum`), and lets a thread above
// the initial number retire once it has waited `idle_limit` (10 s) for work while the pool
// had more threads than work.
//
// Ownership: the pool owns posted jobs; it deletes each after running it, and deletes the
// jobs still queued when it is destroyed (they never run).
//
// Threading: Post from any thread. Shutdown waits for every thread (a running job is
// finished first); jobs still queued stay queued, and a later Post starts threads again.
// Never call Shutdown from a job. The destructor shuts down a pool its owner forgot to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/os_layer.h"

class ThreadWorkItem {
  public:
    virtual ~ThreadWorkItem() = default;
    virtual void Run() = 0;
};

class COsThreadPool {
  public:
    static constexpr std::chrono::milliseconds kDefaultIdleLimit{10000};

    COsThreadPool(int initial, int maximum, const char* name,
                  std::chrono::milliseconds idle_limit = kDefaultIdleLimit);
    ~COsThreadPool();
    COsThreadPool(const COsThreadPool&) = delete;
    COsThreadPool& operator=(const COsThreadPool&) = delete;

    // Queues `job` (taking ownership; a null job is accepted and skipped) and starts a
    // thread when work outnumbers threads. False while shutting down (the job is deleted,
    // nothing queued) or when a needed thread failed to start (the job stays queued for
    // the threads there are).
    bool Post(ThreadWorkItem* job);
    // Ends every thread; false when a shutdown is already under way.
    bool Shutdown();

    int GetThreadCount() const;
    int GetBusyCount() const;
    int GetQueuedCount() const;

  private:
    bool StartThreadLocked();
    void WorkerProc(COsThread* self);

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable work_cv_;
    const int initial_;
    const int maximum_;
    const std::string name_;
    const std::chrono::milliseconds idle_limit_;
    bool shutting_down_ = false;
    int busy_ = 0;
    std::vector<std::unique_ptr<COsThread>> threads_;
    std::deque<ThreadWorkItem*> jobs_;  // owned, oldest first
};
