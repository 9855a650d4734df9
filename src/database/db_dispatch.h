// The database dispatcher: one command queue, "<DB_DISPATHCER>", drained by one database
// thread. Every DB function builds a command, posts it here and, in most cases, waits with
// DBWaitForQueue until the database thread has run everything posted before the wait.
//
// The synchronous call pattern of the DB functions (see db_generic_cmds.h for examples):
//  1. check the arguments (a null out-pointer or row, an empty key: false, nothing posted);
//  2. make the command with copies of the texts and the caller's out-pointers;
//  3. post it at the tail (PostUrgent only for the thumbnail requests of the views);
//  4. W/C variants: database::PostAndWait (wait, then read what the command left);
//     N variant: Post only; the caller waits with DBWaitForQueue before it reads or frees
//     anything it handed over, and may post several commands before one wait. A DBPending
//     (db_pending.h) owns such an output and makes that wait come before any read or drop.
//
// Lock order (core/lock_rules.h): no waiting call is made while holding the contacts lock,
// which commands on the database thread take; every wait checks it.
//
// Waiting without the hop: when nothing is queued and the database thread is between
// commands, a waiting call (PostAndWait, WaitForQueue) runs its command on the calling
// thread instead of handing it over and sleeping until the database thread answers. Every
// command, wherever it runs, runs under the dispatcher's one execution lock, which the
// database thread holds around each command it pops: commands still run one at a time, in
// the order they were posted, and a command that finds the queue empty under the lock
// knows that everything posted before it has run. The rules of the queued path hold: the
// database thread's open batch is committed first (a failed batch fails the call), the
// call's own statements are committed when it returns, HasError and the log say the same.
// When anything is queued or running, the call goes through the queue as before. A command
// that must run on the database thread itself derives from CDBThreadCmd. A thread that lowered
// its priority (platform/thread_priority.h) never runs in place: holding the execution lock
// while it waits for a processor, it would hold up the database thread and the window.
//
// Failed work: a command whose statements could not be stored (a full disk or database, an
// I/O error ...; see db_connection.h), or that was lost with its batch, fails its poster's
// next wait, whichever thread ran it; LastWorkFailure then says why. So a caller that posts
// writes and waits never counts a write that failed as stored.
//
// Reads beside the writes: a waiting call for a command that only reads (CDBReadCmd) does not
// queue behind posted writes. When the queue is busy it runs on the calling thread on a read
// connection of its own (live_db.h's ReadScope; write-ahead logging lets it read while the
// database thread writes), seeing everything committed when it starts. That is everything the
// caller itself posted before: it reads beside only once each of the calling thread's own posts
// has run and been committed (every post is stamped; the database thread settles the stamps as
// its batches commit), and otherwise goes through the queue as before. So does it while a batch
// that failed to commit has not yet been reported to a waiter, and while any poster's failed
// work is not yet taken, so that each failure reaches the waiter it did before. Posts of other threads that are still queued are not waited
// for: a thread that hands work to another and needs it read there waits for the queue first.
//
// Threading: any thread may post and wait. HasError reports the most recent post or wait
// *of the calling thread* on this dispatcher. Code running a command (on the database
// thread, or a caller's command run in place) must not wait for the queue: such a wait (and
// PostAndWait) is refused at once with an error instead of hanging. Start, Stop and
// Release belong to the owner's thread (the UI thread's start-up and shutdown).
//
// Ownership: an auto-delete command belongs to the dispatcher from the moment it is
// posted, whether the post is accepted or refused (a refused one is deleted unrun). A
// command with auto-delete off (CLivePersistentCmd) stays its poster's; when the dispatcher
// is released with it still queued, it is abandoned (never run) and its poster wakes up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/dispatch_thread.h"
#include "core/live_cmd.h"
#include "core/live_queue.h"
#include "core/os_event.h"
#include "core/thread_pool.h"
#include "database/db_read_cmd.h"

class DBDispatch;

// A command its poster keeps: the dispatch thread leaves it alive after running it.
class CLivePersistentCmd : public CLiveCmd {
public:
    CLivePersistentCmd() { SetAutoDelete(false); }
    // Called instead of Execute when the dispatcher is released with the command still
    // queued; the poster still owns it.
    virtual void Abandon() {}
};

// A command that relies on running on the database thread: a waiting call for it always
// hands it over, even when the queue is empty.
class CDBThreadCmd : public CLiveCmd {};

// Sets its event when the database thread reaches it.
class CSignalCmd : public CLivePersistentCmd {
public:
    explicit CSignalCmd(std::unique_ptr<core::OsEvent> event) : event_(std::move(event)) {}
    // Sets the event; 0 when there is none.
    int Execute() override;
    // Wakes the poster without the work before it having run.
    void Abandon() override;
    bool WasAbandoned() const { return abandoned_.load(); }
    // The work before the signal ran but could not be made durable.
    void MarkFailed() { failed_.store(true); }
    bool Failed() const { return failed_.load() || abandoned_.load(); }
    core::OsEvent* GetEvent() const { return event_.get(); }

private:
    std::unique_ptr<core::OsEvent> event_;
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> failed_{false};
};

// The database thread's loop: runs the queued commands in order, deleting auto-delete
// commands afterwards. Consecutive commands share one transaction that is committed when
// the queue runs empty (or at a bound), and always before a persistent command such as a
// waiter's signal runs: a caller's wait returns only once everything before it is on disk
// as far as a crash of the process is concerned.
class DBDispatchThread : public DispatchThread {
public:
    explicit DBDispatchThread(DBDispatch* owner) : owner_(owner) {}
    // Tells the dispatcher it runs, then drains the queue until stopped; returns 1.
    int Run(void* thread_param) override;
    // Asks Run to return once what is queued has run.
    int Stop() override;
    bool Stopping() const { return IsStopping(); }

private:
    void DrainBatched(CLiveQueue* queue);

    DBDispatch* owner_;
    std::atomic<CLiveQueue*> queue_{nullptr};
    std::vector<std::uint64_t> uncommitted_;  // stamps of commands run in the open batch
};

class DBDispatch {
public:
    static constexpr int kOk = 0;
    static constexpr int kFailed = 2;

    DBDispatch() = default;
    virtual ~DBDispatch();
    DBDispatch(const DBDispatch&) = delete;
    DBDispatch& operator=(const DBDispatch&) = delete;

    // Creates the queue and the database thread; true when started (or already started).
    bool Start();
    // Lets the database thread run what is queued, then releases everything. The blocking
    // part runs through `run_while_dispatching` when given (the UI keeps dispatching events
    // meanwhile), else on the calling thread. Nothing happens when not started.
    void Stop(const std::function<void(const std::function<void()>&)>& run_while_dispatching = nullptr);
    // Appends at the tail / inserts at the head (runs next). False when refused (not
    // started, stopping, null command).
    bool Post(CLiveCmd* cmd);
    bool PostUrgent(CLiveCmd* cmd);
    // Returns when every command posted before it has run; false (and HasError) when the
    // wait could not be posted, was abandoned, or was asked for on the database thread.
    bool WaitForQueue();
    // The calling thread's most recent post or wait on this dispatcher failed.
    bool HasError() const;
    // The engine's words for the work of the calling thread that its most recent wait found
    // failed ("" when that wait found none): e.g. "database or disk is full".
    std::string LastWorkFailure() const;
    bool IsStarted() const { return started_.load(); }
    // Stop has completed.
    bool IsStopped() const { return stopped_.load(); }
    // True on this dispatcher's database thread.
    bool IsDispatchThread() const;
    // Frees the thread, the queued commands and the queue (auto-delete commands deleted
    // unrun, persistent ones abandoned).
    void Release();

    // Posts `cmd` at the tail and waits until it ran (run in place when nothing is queued
    // or running). False when the post or the wait failed; refused, with `cmd` deleted
    // unrun when it is auto-delete, on the database thread or inside a running command.
    bool PostAndWait(CLiveCmd* cmd);
    // How many waiting calls ran in place rather than through the queue; for tests and
    // measurements.
    std::uint64_t TEST_RunsInPlace() const { return runs_in_place_.load(); }
    // How many waiting calls read beside the database thread's work; for tests.
    std::uint64_t TEST_ReadsBeside() const { return reads_beside_.load(); }
    // How many commands wait in the queue (0 when not started); for tests.
    int TEST_QueuedCount() const;

private:
    friend class DBDispatchThread;
    // Queues `cmd` (with `signal` right behind it, in one push, when given).
    bool Insert(CLiveCmd* cmd, bool at_front, CLiveCmd* signal = nullptr);
    // Hands `cmd` (null: nothing, a bare wait) and a signal to the database thread and waits
    // for the signal.
    bool HandOverAndWait(CLiveCmd* cmd);
    void SetResult(int result) const;
    // A wait may not be made here (the database thread, or inside a running command): logs
    // it (`call`: a call that waits, else a bare wait) and fails the calling thread.
    bool RefuseWaitHere(bool call) const;
    // Runs `cmd` (null: nothing, a bare wait) on the calling thread when nothing is queued
    // or running; false, with nothing done, when the call must go through the queue.
    // `*ok` is the call's result otherwise.
    bool RunInPlace(CLiveCmd* cmd, bool* ok);
    // A command runs or waits in the queue.
    bool IsBusy() const;
    // Runs a command that only reads on a read connection of the calling thread's, when the
    // calling thread's own posts are settled; false, with nothing done, when it may not.
    bool RunBeside(CLiveCmd* cmd, bool* ok);
    // Executes a popped or in-place command (with the execution lock held), logging what
    // it throws; `busy`: waiting calls meanwhile go through the queue.
    void Execute(CLiveCmd* cmd, bool busy);
    // Whose command it is (the thread that posted it), forgotten as it is asked.
    std::uint64_t TakePoster(const CLiveCmd* cmd);
    // After a wait: whether work the calling thread posted failed (noted for LastWorkFailure).
    bool TakeWorkFailure() const;
    // Stamps a command about to be queued and records it as not yet settled; Unstamp takes a
    // refused one back. Settle marks stamps run and committed (and empties `stamps`).
    std::uint64_t Stamp(CLiveCmd* cmd);
    void Unstamp(std::uint64_t stamp);
    void Settle(std::vector<std::uint64_t>* stamps);
    // With stamps_mutex_ held: every stamp up to the answer is settled.
    void UpdateSettledLocked();

    mutable std::shared_mutex mutex_;  // guards the three pointers (shared: posting)
    std::unique_ptr<CGrowableThreadPool> pool_;
    std::unique_ptr<CLiveQueue> queue_;
    std::unique_ptr<DBDispatchThread> worker_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<std::thread::id> thread_id_{};  // the database thread while it runs
    core::OsEvent running_;                      // set by the database thread when it runs
    // Held around every command run, by the database thread from before it pops the command
    // until it is done with it, and by a caller that runs its command in place. Taken
    // before mutex_ when both are held.
    std::mutex exec_mutex_;
    std::atomic<bool> executing_{false};  // a command is running, wherever it runs
    std::atomic<std::uint64_t> runs_in_place_{0};
    std::mutex posters_mutex_;  // guards posters_
    std::unordered_map<const CLiveCmd*, std::uint64_t> posters_;  // queued commands' posters
    std::atomic<std::uint64_t> reads_beside_{0};
    // Held shared by a read beside the database thread for its length, and exclusively by
    // Release once the database thread has ended, so that nothing reads past the release.
    std::shared_mutex read_gate_;
    std::mutex stamps_mutex_;
    std::set<std::uint64_t> unsettled_;  // guarded by stamps_mutex_: posted, not yet committed
    std::atomic<std::uint64_t> settled_through_{0};  // every stamp up to it is settled
};

// The one database dispatcher every DB function posts to, and a second, idle one.
extern DBDispatch g_DBDispatch;
extern DBDispatch g_DBDispatch2;

// Start on g_DBDispatch; true when it started.
bool StartDBDispatchers();
// WaitForQueue on g_DBDispatch.
bool DBWaitForQueue();
// LastWorkFailure of g_DBDispatch: why the calling thread's last wait failed its work.
std::string DBLastWorkFailure();

namespace database {
// Turns the database thread's write batching on or off (on by default); for measuring.
void TEST_SetWriteBatching(bool on);
// Lets waiting calls run in place when they may (on by default); off, every one goes
// through the queue. For measuring the hand-over.
void TEST_SetRunInPlace(bool on);
// Lets waiting reads run beside the database thread's work (on by default); off, they queue
// behind posted writes as other calls do. For measuring.
void TEST_SetReadsBeside(bool on);

// The W/C step of the synchronous pattern on g_DBDispatch: posts `cmd` at the tail and
// waits until it ran (DBDispatch::PostAndWait). False when the post or the wait failed;
// on the database thread it deletes `cmd` unrun and fails at once (waiting there would
// never end).
bool PostAndWait(CLiveCmd* cmd);
}  // namespace database
