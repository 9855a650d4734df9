#include "database/db_dispatch.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <new>

#include "core/live_queue.h"
#include "core/log_window.h"
#include "core/thread_pool.h"
#include "database/db_connection.h"
#include "database/live_db.h"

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

std::atomic<bool> g_batching{true};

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
    g_LiveDB.Connection()->BatchFlush();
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
    // Commands pushed while draining run in this same drain.
    while (CLiveCmd* cmd = queue->Pop()) {
        const bool auto_delete = cmd->GetAutoDelete();
        if (!auto_delete) {
            // Someone is about to hear that everything before this has been done.
            if (!connection->BatchFlush()) {
                if (auto* signal = dynamic_cast<CSignalCmd*>(cmd)) signal->MarkFailed();
            }
        } else if (batching && queue->HasPending([](const CLiveCmd& next) { return next.GetAutoDelete(); })) {
            // More work waits behind this command: let them share one commit. A command on
            // its own (the usual call followed by its caller's signal) commits by itself.
            connection->BatchBegin();
        }
        try {
            cmd->Execute();
        } catch (const std::exception& e) {
            LogPrintf("%s: a command failed: %s\n", queue->GetName().c_str(), e.what());
        } catch (...) {
            LogPrintf("%s: a command failed with an unknown exception\n", queue->GetName().c_str());
        }
        if (auto_delete) {
            connection->BatchEnd(queue->GetCount() == 0);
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

bool DBDispatch::IsDispatchThread() const { return thread_id_.load() == std::this_thread::get_id(); }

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
}

bool DBDispatch::Insert(CLiveCmd* cmd, bool at_front) {
    if (!cmd) {
        SetResult(kFailed);
        return false;
    }
    bool accepted = false;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        if (queue_) accepted = at_front ? queue_->PushFront(cmd) : queue_->Push(cmd);
    }
    if (!accepted && cmd->GetAutoDelete()) delete cmd;  // nobody else will
    SetResult(accepted ? kOk : kFailed);
    return accepted;
}

bool DBDispatch::Post(CLiveCmd* cmd) { return Insert(cmd, false); }

bool DBDispatch::PostUrgent(CLiveCmd* cmd) { return Insert(cmd, true); }

bool DBDispatch::WaitForQueue() {
    if (IsDispatchThread()) {
        // The signal would queue behind the command that waits for it.
        LogPrintf("A database wait was asked for on the database thread and refused.\n");
        SetResult(kFailed);
        return false;
    }
    std::unique_ptr<CSignalCmd> signal;
    try {
        signal = std::make_unique<CSignalCmd>(std::make_unique<core::OsEvent>(core::OsEvent::Mode::kAutoReset));
    } catch (const std::bad_alloc&) {
        SetResult(kFailed);
        return false;
    }
    if (!Post(signal.get())) return false;
    signal->GetEvent()->Wait();
    bool ok = !signal->Failed();
    SetResult(ok ? kOk : kFailed);
    return ok;
}

bool StartDBDispatchers() { return g_DBDispatch.Start(); }

bool DBWaitForQueue() { return g_DBDispatch.WaitForQueue(); }

namespace database {

void TEST_SetWriteBatching(bool on) { g_batching.store(on); }

bool PostAndWait(CLiveCmd* cmd) {
    if (g_DBDispatch.IsDispatchThread()) {
        LogPrintf("A database call that waits was made on the database thread and refused.\n");
        if (cmd && cmd->GetAutoDelete()) delete cmd;
        return false;
    }
    if (!g_DBDispatch.Post(cmd)) return false;
    return g_DBDispatch.WaitForQueue();
}

}  // namespace database
