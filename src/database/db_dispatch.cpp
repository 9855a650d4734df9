#include "database/db_dispatch.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <new>

#include "core/live_queue.h"
#include "core/lock_rules.h"
#include "core/log_window.h"
#include "core/thread_pool.h"
#include "database/db_connection.h"
#include "database/live_db.h"
#include "platform/thread_priority.h"

DBDispatch g_DBDispatch;
DBDispatch g_DBDispatch2;

namespace {

constexpr const char* kQueueName = "<DB_DISPATHCER>";
constexpr std::chrono::milliseconds kStartTimeout{10000};

// The calling thread's last post or wait: which dispatcher, and how it went.
struct LastResult {
    const DBDispatch* dispatcher = nullptr;
    int result = DBDispatch::kOk;
};
thread_local LastResult t_last;

// The dispatcher whose command the calling thread is running, if any: a wait from inside it
// would wait for itself (or, run in place, take the execution lock a second time).
thread_local const DBDispatch* t_running = nullptr;

// What the calling thread's last wait found failed of its work.
thread_local std::string t_work_failure;

std::atomic<bool> g_batching{true};
std::atomic<bool> g_run_in_place{true};
std::atomic<bool> g_reads_beside{true};

// Stamps of posted commands, one count for every dispatcher, so that a stamp names one post.
std::atomic<std::uint64_t> g_last_stamp{0};
// The stamp of the calling thread's latest post (to any dispatcher).
thread_local std::uint64_t t_last_stamp = 0;

}  // namespace

// ---------------------------------------------------------------------------------------
// Commands

int CSignalCmd::Execute() { return event_ && event_->Set() ? 1 : 0; }

void CSignalCmd::Abandon() {
    abandoned_.store(true);
    if (event_) event_->Set();
}

// ---------------------------------------------------------------------------------------
// The database thread

int DBDispatchThread::Run(void* thread_param) {
    auto* queue = static_cast<CLiveQueue*>(thread_param);
    if (!queue) return 0;
    owner_->thread_id_.store(std::this_thread::get_id());
    owner_->running_.Set();
    // Publish the queue before reading the flag; Stop sets the flag before reading the
    // queue. Either Stop sees the queue and wakes us, or we see the flag. The flag is read
    // before each drain, so whatever was posted before Stop runs, however early Stop came.
    queue_.store(queue);
    for (;;) {
        const bool stopping = IsStopping();
        DrainBatched(queue);
        if (stopping) break;
        core::OsEvent* event = queue->GetEvent();
        if (!event) break;
        event->Wait();
    }
    {
        // A caller's command run in place before the stop was seen ends before this thread
        // does, so Stop returns only once every accepted command is done.
        std::lock_guard<std::mutex> exec(owner_->exec_mutex_);
        g_LiveDB.Connection()->BatchFlush();
    }
    owner_->Settle(&uncommitted_);
    owner_->thread_id_.store(std::thread::id());
    return 1;
}

int DBDispatchThread::Stop() {
    DispatchThread::Stop();
    CLiveQueue* queue = queue_.load();
    if (!queue) return 0;
    core::OsEvent* event = queue->GetEvent();
    return event && event->Set() ? 1 : 0;
}

void DBDispatchThread::DrainBatched(CLiveQueue* queue) {
    database::DBConnection* connection = g_LiveDB.Connection();
    const bool batching = g_batching.load();
    // Commands pushed while draining run in this same drain. The command is popped under
    // the execution lock: a caller who finds the queue empty under that lock knows that
    // nothing posted before it is still to run.
    for (;;) {
        std::lock_guard<std::mutex> exec(owner_->exec_mutex_);
        CLiveCmd* cmd = queue->Pop();
        if (!cmd) break;
        const bool auto_delete = cmd->GetAutoDelete();
        uncommitted_.push_back(cmd->GetStamp());
        if (!auto_delete) {
            // Someone is about to hear that everything before this has been done.
            if (!connection->BatchFlush()) {
                if (auto* signal = dynamic_cast<CSignalCmd*>(cmd)) signal->MarkFailed();
            }
            // Settled before it runs: the waiter it wakes may read beside at once.
            owner_->Settle(&uncommitted_);
        } else if (batching && queue->HasPending([](const CLiveCmd& next) { return next.GetAutoDelete(); })) {
            // More work waits behind this command: let them share one commit. A command on
            // its own (the usual call followed by its caller's signal) commits by itself.
            connection->BatchBegin();
        }
        // A waiter's signal is over in a moment: the caller it wakes must not find the
        // dispatcher busy because of it and hand over its next call.
        {
            const database::ActingFor acting(owner_->TakePoster(cmd));
            owner_->Execute(cmd, auto_delete);
        }
        if (auto_delete) {
            // Readers beside may count on what ran so far once it is committed.
            if (connection->BatchEnd(queue->GetCount() == 0)) owner_->Settle(&uncommitted_);
            delete cmd;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The dispatcher

DBDispatch::~DBDispatch() { Release(); }

void DBDispatch::SetResult(int result) const {
    t_last.dispatcher = this;
    t_last.result = result;
}

bool DBDispatch::HasError() const { return t_last.dispatcher == this && t_last.result != kOk; }

std::string DBDispatch::LastWorkFailure() const { return t_last.dispatcher == this ? t_work_failure : std::string(); }

std::uint64_t DBDispatch::TakePoster(const CLiveCmd* cmd) {
    std::lock_guard<std::mutex> lock(posters_mutex_);
    auto it = posters_.find(cmd);
    if (it == posters_.end()) return database::CurrentThreadPoster();
    const std::uint64_t poster = it->second;
    posters_.erase(it);
    return poster;
}

bool DBDispatch::TakeWorkFailure() const {
    t_work_failure.clear();
    database::DBConnection* connection = g_LiveDB.Connection();
    return connection && connection->TakeFailure(database::CurrentThreadPoster(), &t_work_failure);
}

bool DBDispatch::IsDispatchThread() const { return thread_id_.load() == std::this_thread::get_id(); }

void DBDispatch::Execute(CLiveCmd* cmd, bool busy) {
    const DBDispatch* outer = t_running;
    t_running = this;
    if (busy) executing_.store(true);
    try {
        cmd->Execute();
    } catch (const std::exception& e) {
        LogPrintf("%s: a command failed: %s\n", kQueueName, e.what());
    } catch (...) {
        LogPrintf("%s: a command failed with an unknown exception\n", kQueueName);
    }
    if (busy) executing_.store(false);
    t_running = outer;
}

bool DBDispatch::RefuseWaitHere(bool call) const {
    if (IsDispatchThread()) {
        // The signal would queue behind the command that waits for it.
        LogPrintf(call ? "A database call that waits was made on the database thread and refused.\n"
                       : "A database wait was asked for on the database thread and refused.\n");
    } else if (t_running == this) {
        // The command runs in place, under the execution lock the wait would need.
        LogPrintf(call ? "A database call that waits was made inside a database command and refused.\n"
                       : "A database wait was asked for inside a database command and refused.\n");
    } else {
        return false;
    }
    SetResult(kFailed);
    return true;
}

bool DBDispatch::RunInPlace(CLiveCmd* cmd, bool* ok) {
    if (!g_run_in_place.load()) return false;
    if (cmd && dynamic_cast<CDBThreadCmd*>(cmd)) return false;
    // A thread that lowered its priority (the watched-folder scan, a hosted upload) would hold
    // the execution lock while it waits for a processor, and the database thread and the
    // window's own writes would wait behind it: its work goes to the database thread.
    if (platform::IsCurrentThreadLowered()) return false;
    // A command running (on the database thread or in place elsewhere): the queue keeps
    // the order. Between commands the lock is only held for a moment.
    if (executing_.load()) return false;
    std::unique_lock<std::mutex> exec(exec_mutex_);
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        // Not started, stopping or released: the queue's answer is the one callers know.
        if (!queue_ || !worker_ || worker_->Stopping() || queue_->GetCount() != 0) return false;
    }
    // The database thread's batch is committed before this caller hears "done", exactly
    // as its signal would have done; a batch that could not be committed fails the call.
    database::DBConnection* connection = g_LiveDB.Connection();
    const bool durable = connection->BatchFlush();
    if (cmd) {
        // Not armed for a batch (only the database thread's commands are): each statement
        // of the command is committed as it returns.
        const bool auto_delete = cmd->GetAutoDelete();
        Execute(cmd, true);
        if (auto_delete) delete cmd;
    }
    exec.unlock();
    runs_in_place_.fetch_add(1, std::memory_order_relaxed);
    *ok = !TakeWorkFailure() && durable;
    SetResult(*ok ? kOk : kFailed);
    return true;
}

bool DBDispatch::RunBeside(CLiveCmd* cmd, bool* ok) {
    if (!g_reads_beside.load()) return false;
    const auto* read = dynamic_cast<const CDBReadCmd*>(cmd);
    if (!read || !read->ReadsOnly()) return false;
    // The caller's own posts must be in what a new read sees; a failed batch is reported by
    // the queue to its next waiter, and work of a poster that could not be stored by that
    // poster's next wait (which goes through the queue while any such failure is kept).
    if (t_last_stamp > settled_through_.load(std::memory_order_acquire)) return false;
    if (g_LiveDB.Connection()->HasUnreportedFailure() || g_LiveDB.Connection()->HasKeptFailures()) return false;
    std::shared_lock<std::shared_mutex> gate(read_gate_);
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        if (!queue_ || !worker_ || worker_->Stopping()) return false;
    }
    CLiveDB::ReadScope scope(&g_LiveDB);
    if (!scope.ok()) return false;
    const bool auto_delete = cmd->GetAutoDelete();
    reads_beside_.fetch_add(1, std::memory_order_relaxed);
    Execute(cmd, false);
    if (auto_delete) delete cmd;
    *ok = true;
    SetResult(kOk);
    return true;
}

bool DBDispatch::IsBusy() const {
    if (executing_.load()) return true;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return queue_ && queue_->GetCount() != 0;
}

std::uint64_t DBDispatch::Stamp(CLiveCmd* cmd) {
    std::lock_guard<std::mutex> lock(stamps_mutex_);
    const std::uint64_t stamp = ++g_last_stamp;
    unsettled_.insert(stamp);
    UpdateSettledLocked();
    cmd->SetStamp(stamp);
    return stamp;
}

void DBDispatch::Unstamp(std::uint64_t stamp) {
    std::lock_guard<std::mutex> lock(stamps_mutex_);
    unsettled_.erase(stamp);
    UpdateSettledLocked();
}

void DBDispatch::Settle(std::vector<std::uint64_t>* stamps) {
    if (stamps->empty()) return;
    std::lock_guard<std::mutex> lock(stamps_mutex_);
    for (std::uint64_t stamp : *stamps) unsettled_.erase(stamp);
    stamps->clear();
    UpdateSettledLocked();
}

void DBDispatch::UpdateSettledLocked() {
    // Stamps are taken under this lock, so none below the latest is still on its way in.
    settled_through_.store(unsettled_.empty() ? g_last_stamp.load() : *unsettled_.begin() - 1,
                           std::memory_order_release);
}

bool DBDispatch::Start() {
    SetResult(kOk);
    if (started_.load()) return true;
    Release();
    try {
        auto pool = std::make_unique<CGrowableThreadPool>();
        auto queue = std::make_unique<CLiveQueue>(kQueueName);
        void* params[] = {queue.get()};
        if (!pool->Init(1, 1, params, "DB_DISPATHCER")) {
            SetResult(kFailed);
            return false;
        }
        auto worker = std::make_unique<DBDispatchThread>(this);
        running_.Reset();
        // Started means running: a Stop that came before the thread entered its loop would
        // leave what was posted meanwhile unrun.
        if (!pool->Enqueue(worker.get(), queue.get()) || !running_.WaitFor(kStartTimeout)) {
            worker->Stop();
            pool->Shutdown();
            SetResult(kFailed);
            return false;
        }
        std::unique_lock<std::shared_mutex> lock(mutex_);
        pool_ = std::move(pool);
        queue_ = std::move(queue);
        worker_ = std::move(worker);
    } catch (const std::bad_alloc&) {
        SetResult(kFailed);
        return false;
    }
    stopped_.store(false);
    started_.store(true);
    return true;
}

void DBDispatch::Stop(const std::function<void(const std::function<void()>&)>& run_while_dispatching) {
    if (!started_.load()) return;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        if (worker_) worker_->Stop();  // the database thread runs what is queued, then leaves
    }
    if (run_while_dispatching) {
        run_while_dispatching([this] { Release(); });
    } else {
        Release();
    }
    stopped_.store(true);
}

void DBDispatch::Release() {
    std::unique_ptr<CGrowableThreadPool> pool;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        // The database thread may still post (a command may queue more work), so the queue
        // stays reachable until the thread has ended.
        if (worker_) worker_->Stop();
    }
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        pool = std::move(pool_);
    }
    if (pool) pool->Shutdown();
    // A read beside that began before the stop ends before the release goes on.
    { std::unique_lock<std::shared_mutex> gate(read_gate_); }
    std::unique_ptr<CLiveQueue> queue;
    std::unique_ptr<DBDispatchThread> worker;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        queue = std::move(queue_);
        worker = std::move(worker_);
        started_.store(false);
    }
    if (queue) {
        // Whatever is left never runs: delete what the queue owns, and wake the posters of
        // the rest (a waiter must not wait for a signal that will never come).
        while (CLiveCmd* cmd = queue->Pop()) {
            if (cmd->GetAutoDelete()) {
                delete cmd;
            } else if (auto* persistent = dynamic_cast<CLivePersistentCmd*>(cmd)) {
                persistent->Abandon();
            }
        }
        queue->Close();
    }
    {
        std::lock_guard<std::mutex> lock(posters_mutex_);
        posters_.clear();
    }
    // What never ran never will: nobody waits for it to be committed.
    std::lock_guard<std::mutex> lock(stamps_mutex_);
    unsettled_.clear();
    UpdateSettledLocked();
}

bool DBDispatch::Insert(CLiveCmd* cmd, bool at_front, CLiveCmd* signal) {
    if (!cmd) {
        SetResult(kFailed);
        return false;
    }
    bool accepted = false;
    {
        // Known before the database thread can pop them.
        std::lock_guard<std::mutex> lock(posters_mutex_);
        posters_[cmd] = database::CurrentThreadPoster();
        if (signal) posters_[signal] = database::CurrentThreadPoster();
    }
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        if (queue_) {
            const std::uint64_t stamp = Stamp(cmd);
            const std::uint64_t signal_stamp = signal ? Stamp(signal) : 0;
            if (signal) {
                accepted = queue_->PushPair(cmd, signal);
            } else {
                accepted = at_front ? queue_->PushFront(cmd) : queue_->Push(cmd);
            }
            if (accepted) {
                t_last_stamp = signal ? signal_stamp : stamp;
            } else {
                Unstamp(stamp);
                if (signal) Unstamp(signal_stamp);
            }
        }
    }
    if (!accepted) {
        std::lock_guard<std::mutex> lock(posters_mutex_);
        posters_.erase(cmd);
        if (signal) posters_.erase(signal);
    }
    if (!accepted && cmd->GetAutoDelete()) delete cmd;  // nobody else will
    SetResult(accepted ? kOk : kFailed);
    return accepted;
}

bool DBDispatch::Post(CLiveCmd* cmd) { return Insert(cmd, false); }

int DBDispatch::TEST_QueuedCount() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return queue_ ? queue_->GetCount() : 0;
}

bool DBDispatch::PostUrgent(CLiveCmd* cmd) { return Insert(cmd, true); }

bool DBDispatch::WaitForQueue() {
    core::CheckMayWait("A database wait");
    t_work_failure.clear();
    if (RefuseWaitHere(false)) return false;
    bool ok = false;
    if (RunInPlace(nullptr, &ok)) return ok;
    return HandOverAndWait(nullptr);
}

bool DBDispatch::HandOverAndWait(CLiveCmd* cmd) {
    std::unique_ptr<CSignalCmd> signal;
    try {
        signal = std::make_unique<CSignalCmd>(std::make_unique<core::OsEvent>(core::OsEvent::Mode::kAutoReset));
    } catch (const std::bad_alloc&) {
        if (cmd && cmd->GetAutoDelete()) delete cmd;
        SetResult(kFailed);
        return false;
    }
    // A call and its signal are queued together: the database thread runs both on one
    // wake-up, instead of sleeping between them and being woken again for the signal.
    if (!(cmd ? Insert(cmd, false, signal.get()) : Post(signal.get()))) return false;
    signal->GetEvent()->Wait();
    const bool ok = !TakeWorkFailure() && !signal->Failed();
    SetResult(ok ? kOk : kFailed);
    return ok;
}

bool DBDispatch::PostAndWait(CLiveCmd* cmd) {
    core::CheckMayWait("A database call that waits");
    t_work_failure.clear();
    if (RefuseWaitHere(true)) {
        if (cmd && cmd->GetAutoDelete()) delete cmd;
        return false;
    }
    if (!cmd) {
        SetResult(kFailed);
        return false;
    }
    bool ok = false;
    // A read while the database thread is busy does not even wait for its current command
    // (which the in-place check would, for the execution lock).
    if (IsBusy() && RunBeside(cmd, &ok)) return ok;
    if (RunInPlace(cmd, &ok)) return ok;
    if (RunBeside(cmd, &ok)) return ok;
    return HandOverAndWait(cmd);
}

bool StartDBDispatchers() { return g_DBDispatch.Start(); }

bool DBWaitForQueue() { return g_DBDispatch.WaitForQueue(); }

std::string DBLastWorkFailure() { return g_DBDispatch.LastWorkFailure(); }

namespace database {

void TEST_SetWriteBatching(bool on) { g_batching.store(on); }

void TEST_SetRunInPlace(bool on) { g_run_in_place.store(on); }

void TEST_SetReadsBeside(bool on) { g_reads_beside.store(on); }

bool PostAndWait(CLiveCmd* cmd) { return g_DBDispatch.PostAndWait(cmd); }

}  // namespace database
