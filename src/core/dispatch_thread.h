// Work items of a CGrowableThreadPool, and the one that drains a command queue.
//
// ThreadableBase: Run is the body a pool thread executes (given that thread's parameter);
// Stop asks a running Run to return.
//
// DispatchThread: Run(queue) waits on the queue's event and executes every queued command
// in order, deleting auto-delete commands afterwards, until Stop. Stop lets the current
// drain finish: every command queued when the stop is seen still runs. Stop before Run
// makes the later Run return at once. A dispatcher composes them: a pool of one thread
// whose parameter is the queue, and this item enqueued on it; to end it, Stop the item,
// then shut the pool down, then close and delete the queue.
//
// Threading: Run on one pool thread; Stop from any thread. The queue must outlive Run.
#pragma once

#include <atomic>

class CLiveQueue;

class ThreadableBase {
  public:
    virtual ~ThreadableBase() = default;
    virtual int Run(void* thread_param) = 0;
    virtual int Stop() = 0;
};

class DispatchThread : public ThreadableBase {
  public:
    DispatchThread() = default;
    ~DispatchThread() override = default;

    // `thread_param` is the CLiveQueue to drain. Returns 0 for a null queue, else 1 once
    // stopped (or once the queue has been closed under it).
    int Run(void* thread_param) override;
    // Sets the stop flag and wakes the loop; returns whether the queue's event was set
    // (false before Run has seen its queue: Run will then return at once).
    int Stop() override;

  protected:
    // Executes every queued command, in order; returns how many ran. Subclasses that
    // replace Run call it from their own loop.
    int Drain(CLiveQueue* queue);
    bool IsStopping() const { return stop_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<CLiveQueue*> queue_{nullptr};
};
