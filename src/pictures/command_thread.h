// CommandThread: a named command queue drained by one thread of its own. The picture
// library's dispatchers (the image queues, the watched-folder queue) each stand on one.
//
// Lifecycle: constructed idle; Start makes the queue and the thread; Stop stops the thread
// (every command queued before the stop still runs), joins it and frees what is left in the
// queue. Commands must never wait for the UI thread, so Stop joins plainly. Start again at
// the next per-user start.
//
// Threading: Post, Flush and HasPending from any thread; Start and Stop from the owner's
// thread. Flush refuses (false) on the queue's own thread, where it could never return.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CLiveCmd;
class CLiveQueue;
class DispatchThread;

namespace pictures {

class CommandThread {
  public:
    // `queue_name` names the queue's event; `thread_name` (at most 15 characters are kept)
    // the thread. A `niceness` above 0 lowers the thread's priority to it
    // (platform/thread_priority.h): for background work the window never waits on.
    CommandThread(std::string queue_name, std::string thread_name, int niceness = 0);
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // True at once when started already.
    bool Start();
    void Stop();
    bool IsStarted() const { return started_.load(); }
    // 0, or 2 when the start or the latest post failed.
    int GetLastError() const { return last_error_.load(); }

    // Queues `cmd` at the tail, or at the head when `urgent`; the queue owns an auto-delete
    // command from now on, also when the post is refused (it is deleted then).
    bool Post(CLiveCmd* cmd, bool urgent = false);
    // Returns once every command queued before it has run; false (at once) when the thread
    // does not run or when called on it.
    bool Flush();
    // Whether a queued command not yet run matches.
    bool HasPending(const std::function<bool(const CLiveCmd&)>& match);
    bool IsDispatchThread() const { return std::this_thread::get_id() == thread_id_.load(); }

  private:
    const std::string queue_name_;
    const std::string thread_name_;
    const int niceness_;
    std::mutex mutex_;  // guards queue_, worker_ and thread_ against Start/Stop while posting
    std::unique_ptr<CLiveQueue> queue_;
    std::unique_ptr<DispatchThread> worker_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};
    std::atomic<bool> started_{false};
    std::atomic<int> last_error_{0};
};

}  // namespace pictures
