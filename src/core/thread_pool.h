// CGrowableThreadPool runs ThreadableBase items on a small set of named threads. Init
// starts `initial` threads; after that every Enqueue starts one more thread until
// `maximum` is reached (whether or not threads are idle); threads never retire before
// Shutdown. Each thread carries one opaque parameter that is handed to every item it runs
// (a dispatcher passes its queue). The dispatchers use one thread whose single item is
// their DispatchThread; remote picture pulls use one or two.
//
// Ownership: items are not owned; the caller keeps each alive until it has run or has
// been given Stop by Shutdown.
//
// Threading: Enqueue and GetBusyCount from any thread; Init and Shutdown from the owner.
// Shutdown waits for every thread, and a thread inside an item's Run ends only when that
// Run returns, so owners make long-running items return first (DispatchThread::Stop).
// Never call Shutdown from one of the pool's own threads. The destructor shuts down a
// pool its owner forgot to.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatch_thread.h"

class CGrowableThreadPool {
  public:
    CGrowableThreadPool() = default;
    virtual ~CGrowableThreadPool();
    CGrowableThreadPool(const CGrowableThreadPool&) = delete;
    CGrowableThreadPool& operator=(const CGrowableThreadPool&) = delete;

    // Starts `initial` threads, thread i with params[i] (null without an array). False for
    // counts that make no sense (initial < 0, maximum < 1, initial > maximum) or a second
    // Init. True even when a thread failed to start: the pool starts a replacement at the
    // next Enqueue. `name` names the threads (cut to 15 bytes for the kernel).
    bool Init(int initial, int maximum, void* const* params = nullptr, const char* name = nullptr);
    // Queues `item`, first starting a thread with `param` while fewer than `maximum` run.
    // False (nothing queued) for a null item or a pool that is not initialised or is shut
    // down.
    bool Enqueue(ThreadableBase* item, void* param = nullptr);
    // Idle threads end at once even if items are still queued; a running item is waited
    // for. Then every item still queued gets Stop (oldest first) instead of Run.
    void Shutdown();
    int GetBusyCount() const;
    // Threads started so far.
    int GetStartedCount() const;

  private:
    enum class State { kCreated, kRunning, kShutDown };

    bool StartThreadLocked(void* param);
    void WorkerProc(void* param);

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable work_cv_;
    State state_ = State::kCreated;
    bool stop_ = false;
    int initial_ = 0;
    int maximum_ = 0;
    int started_ = 0;  // threads actually started
    int busy_ = 0;     // items inside Run
    std::string name_;
    std::deque<ThreadableBase*> items_;  // oldest first
    std::vector<std::thread> threads_;
};
