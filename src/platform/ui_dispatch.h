// The one hand-off to the user-interface thread.
//
// Workers never touch a window: they post a function to the UI thread (PostToUiThread) or
// post and wait for it (RunOnUiThread). The GUI installs a dispatcher built on the toolkit's
// event queue at start-up; headless code and tests install a QueueUiDispatcher and drain it.
//
// Rule: the database thread, and any thread the UI thread may wait on, never calls
// RunOnUiThread, since the UI thread may be waiting for that very thread.
//
// IWindowTarget is how lower layers address a window without knowing it: Post() queues a
// message for the window's handler, and answers false once the window is gone, so the
// sender can release what the message carried. DispatchPending() lets the window's own
// thread handle what was already posted before a sender stops addressing the window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;
    // Queues `fn` to run on the UI thread. False when the dispatcher no longer runs
    // anything (the program is ending); `fn` is then destroyed without running.
    virtual bool Post(std::function<void()> fn) = 0;
    virtual bool IsUiThread() const = 0;
};

// The process-wide dispatcher (none until the GUI or a test installs one). Not owned.
void SetUiDispatcher(IUiDispatcher* dispatcher);
IUiDispatcher* GetUiDispatcher();

// Queues `fn` for the UI thread; false when there is no running dispatcher.
bool PostToUiThread(std::function<void()> fn);
// Runs `fn` on the UI thread and waits for it to finish. On the UI thread itself it runs
// at once. False ("cancelled"), without running `fn`, when there is no dispatcher, it
// stopped, or waits are refused (RefuseUiThreadWaits).
bool RunOnUiThread(const std::function<void()>& fn);
// The program is ending (or the user's work is being stopped): from now on a wait for the UI
// thread from another thread is cancelled at once, and the waits already queued are cancelled
// too (their functions will not run). The UI thread calls this before it joins any thread
// that might be waiting for it, so that the join cannot hang. True when waits were refused
// already. AcceptUiThreadWaits, and installing a dispatcher, take waits again.
bool RefuseUiThreadWaits();
void AcceptUiThreadWaits();
// A check RunOnUiThread calls before it waits for the UI thread (core/lock_rules.h installs the
// lock-order check here); null for none.
void SetBeforeUiThreadWait(void (*check)(const char* what));
// True on the UI thread while it runs a function that another thread handed over with
// RunOnUiThread and waits for: work that could end the program or destroy windows the
// waiter relies on is then posted for later instead of done at once.
bool InCrossThreadCall();

// A window as seen from below the GUI line.
class IWindowTarget {
public:
    virtual ~IWindowTarget() = default;
    // Queues (msg, wparam, lparam) for the window. False when the window is gone.
    virtual bool Post(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) = 0;
    // On the window's own (UI) thread: runs the window's handlers for the messages posted
    // to it and not handled yet, in order. Nothing for a window that is gone.
    virtual void DispatchPending() {}
};

// A dispatcher whose queue is drained by whoever owns it: the thread that constructs it is
// the "UI thread". Used headless and in tests; Shutdown() makes later posts fail and
// releases any RunOnUiThread waiter.
class QueueUiDispatcher : public IUiDispatcher {
public:
    QueueUiDispatcher();
    ~QueueUiDispatcher() override;

    bool Post(std::function<void()> fn) override;
    bool IsUiThread() const override;

    // Runs everything queued so far (and what that queues in turn). Returns how many ran.
    int DrainPending();
    // Waits up to `timeout_ms` for something to be queued, then drains. Returns how many ran.
    int WaitAndDrain(int timeout_ms);
    void Shutdown();

private:
    std::thread::id ui_thread_;
    std::mutex mutex_;  // guards queue_ and stopped_
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopped_ = false;
};

}  // namespace platform
