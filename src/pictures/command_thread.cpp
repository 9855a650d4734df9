/*
 * Runs posted commands on a single worker thread. Start builds the queue and worker before the
 * thread; Post, under the same mutex_, hands commands over only while started_ is set, and Stop
 * joins the thread before freeing either. Flush posts a marker command and sleeps on state shared
 * with it until the marker is destroyed.
 */
#include "pictures/command_thread.h"

#include <condition_variable>

#include <pthread.h>

#include "core/dispatch_thread.h"
#include "core/live_cmd.h"
#include "core/live_queue.h"
#include "platform/thread_priority.h"

namespace pictures {

namespace {

// Wakes its poster when it runs, or when the queue drops it unrun at a stop: a flush never
// waits for ever.
class FlushCmd : public CLiveCmd {
  public:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    explicit FlushCmd(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // The wake sits here rather than in Execute, so deletion alone releases the poster. The state
    // is shared because either side may let go of it first.
    ~FlushCmd() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->done = true;
        state_->cv.notify_all();
    }
    int Execute() override { return 1; }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace

// Linux refuses thread names over 15 characters, so a longer one is cut.
CommandThread::CommandThread(std::string queue_name, std::string thread_name, int niceness)
    : queue_name_(std::move(queue_name)), thread_name_(thread_name.substr(0, 15)), niceness_(niceness) {}

CommandThread::~CommandThread() { Stop(); }

bool CommandThread::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_.load()) return true;
    try {
        queue_ = std::make_unique<CLiveQueue>(queue_name_);
        worker_ = std::make_unique<DispatchThread>();
        CLiveQueue* queue = queue_.get();
        DispatchThread* worker = worker_.get();
        // The raw pointers stay valid throughout the run: Stop joins before it resets queue_ and
        // worker_.
        thread_ = std::thread([this, queue, worker] {
            pthread_setname_np(pthread_self(), thread_name_.c_str());
            if (niceness_ > 0) platform::LowerCurrentThreadPriority(niceness_);
            // Stored before Run, so commands already see IsDispatchThread return true.
            thread_id_.store(std::this_thread::get_id());
            worker->Run(queue);
        });
    } catch (...) {
        queue_.reset();
        worker_.reset();
        last_error_.store(2);
        return false;
    }
    last_error_.store(0);
    started_.store(true);
    return true;
}

void CommandThread::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_.load()) return;
    started_.store(false);
    worker_->Stop();
    std::thread thread = std::move(thread_);
    // Joining with mutex_ held would deadlock with a running command that calls Post or
    // HasPending. As started_ is already false, such a Post is refused.
    lock.unlock();
    thread.join();
    lock.lock();
    thread_id_.store(std::thread::id());
    queue_->Close();
    queue_.reset();
    worker_.reset();
}

bool CommandThread::Post(CLiveCmd* cmd, bool urgent) {
    if (!cmd) return false;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_ && started_.load()) ok = urgent ? queue_->PushFront(cmd) : queue_->Push(cmd);
    }
    last_error_.store(ok ? 0 : 2);
    if (!ok && cmd->GetAutoDelete()) delete cmd;
    return ok;
}

bool CommandThread::Flush() {
    if (IsDispatchThread()) return false;
    auto state = std::make_shared<FlushCmd::State>();
    if (!Post(new FlushCmd(state))) return false;
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return true;
}

// The match runs with mutex_ held, so it must not call Post or HasPending on this object.
bool CommandThread::HasPending(const std::function<bool(const CLiveCmd&)>& match) {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_ && queue_->HasPending(match);
}

}  // namespace pictures
