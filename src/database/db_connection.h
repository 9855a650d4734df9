// The one ODBC connection of a database object, and the one lock around it. Private to the
// database library: the rest of the program reaches it through CLiveDB and CSQLStatement.
//
// Threading: every use of the handles happens while the caller holds one of the locks
// below. Whoever holds the lock may run statements; nobody else may touch the handles.
// IsConnected() and the handles are only meaningful under the lock. Disconnect() bumps the
// generation so that a statement object still holding a query handle of the old connection
// drops it instead of freeing a handle the driver has already released.
//
// Write batching: the database thread may run consecutive commands inside one transaction
// (BatchBegin/BatchEnd around each command, BatchFlush before anything that tells a caller
// its work is done). The transaction is opened lazily by the first statement of an armed
// command and committed when the queue runs empty, after kMaxBatchCommands commands or
// after kMaxBatchAge. Any other thread's statement, and any use of the file through
// another connection (the thumbnail store, maintenance), commits it first, so what another
// thread does is never held back in, or lost with, the database thread's batch.
//
// Failed work: a statement that fails because the database cannot store anything (the disk
// or the database is full, an I/O error, a read-only or damaged file, a lock held past the
// busy time-out) is noted against the poster whose work it was (ActingFor), and so is every
// command of a batch whose commit fails or that such a failure rolls back. The poster's next
// wait takes it (TakeFailure) and reports it instead of "done", so nothing that was lost is
// counted as stored.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace database {

// Who a statement works for: each thread has an id of its own, never reused.
using PosterId = std::uint64_t;
PosterId CurrentThreadPoster();
// While it lives, the calling thread's statements work for `poster` (the database thread
// running a command posted by another thread).
class ActingFor {
public:
    explicit ActingFor(PosterId poster);
    ~ActingFor();
    ActingFor(const ActingFor&) = delete;
    ActingFor& operator=(const ActingFor&) = delete;

private:
    PosterId previous_;
};

// Every connection to a profile database (ODBC, thumbnail store) runs these once the file
// is in write-ahead-log mode. A commit survives a crash of the process as soon as it
// returns; NORMAL syncs the disk at checkpoints rather than at every commit. Checkpoints
// every 4000 pages (about 16 MB of log) instead of SQLite's 1000 halve what a single
// synchronous commit costs on a busy disk (measured with the database benchmark); the log
// file is cut back to 32 MB after a checkpoint that found it larger.
inline constexpr const char* kJournalSettings[] = {"PRAGMA synchronous=NORMAL", "PRAGMA wal_autocheckpoint=4000",
                                                   "PRAGMA journal_size_limit=33554432"};

class DBConnection {
public:
    DBConnection() = default;
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    // For statements on this connection: commits a batch of another thread first, and
    // opens one when the calling thread is the database thread inside an armed command.
    std::unique_lock<std::mutex> Lock();
    // For work on the file through another connection: commits any open batch first.
    std::unique_lock<std::mutex> LockForOtherConnection();

    static constexpr int kMaxBatchCommands = 1000;
    static constexpr int kMaxBatchAgeMs = 100;
    // --- write batching, called by the database thread (each takes the lock) ---
    // The next statements of the calling thread may join a batch transaction.
    void BatchBegin();
    // The command ended; commits when `queue_empty` or a bound is reached. True when no batch
    // is open afterwards: everything the database thread ran so far has been committed (or,
    // on a failed commit, is gone and waits to be reported).
    bool BatchEnd(bool queue_empty);
    // Commits an open batch; false when a batch since the last flush failed to commit (its
    // work is lost and the caller about to be told "done" must be told otherwise).
    bool BatchFlush();
    // A batch failed to commit and no flush has reported it yet (any thread, without the lock).
    bool HasUnreportedFailure() const { return failure_pending_.load(); }

    // The first failure noted for `poster` since its last call, taken; false when its work
    // since then all stood. Takes the lock.
    bool TakeFailure(PosterId poster, std::string* text);
    // Whether any poster has a failure not yet taken (any thread, without the lock).
    bool HasKeptFailures() const { return failures_kept_.load() != 0; }

    // --- all of the following need the lock held ---
    // A statement of the calling thread failed with these diagnostics; `storage`: because
    // nothing could be stored (see above). A storage failure inside a batch rolls the batch
    // back, so its posters hear of it too.
    void NoteStatementFailure(const std::string& diagnostics, bool storage);
    // A statement of the calling thread that writes has run (inside a batch, its poster's work
    // is then only stored with the batch's commit).
    void NoteWrite();
    // Allocates the environment and the connection and connects with the connection text
    // (no prompt). Disconnects first when connected. The driver's messages go to `err`.
    bool Connect(const std::string& connection_text, std::string* err);
    // Disconnects and frees both handles (nothing when not connected).
    void Disconnect();
    bool IsConnected() const { return connected_; }
    void* Handle() const { return dbc_; }
    std::uint64_t Generation() const { return generation_; }

    // A prepared statement handle for `sql`, kept by the connection and reused by later
    // calls with the same text (values are bound per call, so the texts repeat). Null on
    // failure, with the driver's messages in `err`. Give it back with Unprepare before the
    // lock is released; it is freed with the connection.
    void* Prepared(const std::string& sql, std::string* err);
    // Closes the handle's cursor and unbinds its parameters.
    void Unprepare(void* stmt);

    // Runs a statement without parameters and without result; `err` gets the driver's
    // messages on failure.
    bool Exec(const std::string& sql, std::string* err);
    // Runs a query and returns column 1 of its first row as text; false on failure or no row.
    bool QueryString(const std::string& sql, std::string* out, std::string* err);

private:
    std::mutex mutex_;
    void* env_ = nullptr;  // guarded by mutex_
    void* dbc_ = nullptr;  // guarded by mutex_
    bool connected_ = false;          // guarded by mutex_
    std::uint64_t generation_ = 1;    // guarded by mutex_
    std::unordered_map<std::string, void*> prepared_;  // guarded by mutex_

    void CommitLocked();
    void FailLocked(PosterId poster, const std::string& text);
    void FailBatchLocked(const std::string& text);
    std::atomic<bool> failure_pending_{false};  // mirrors batch_failed_ for readers without the lock
    std::atomic<std::size_t> failures_kept_{0};   // failed_.size(), for a look without the lock
    // Exec through the cache of prepared handles (for the texts that repeat).
    bool ExecPrepared(const std::string& sql, std::string* err);
    // Batch state; guarded by mutex_.
    std::thread::id batch_owner_;
    bool batch_armed_ = false;
    bool in_transaction_ = false;
    bool batch_failed_ = false;
    int batch_commands_ = 0;
    std::chrono::steady_clock::time_point batch_started_;
    std::vector<PosterId> batch_posters_;        // whose commands the open batch holds
    std::unordered_map<PosterId, std::string> failed_;  // failures not yet taken by their poster
};

// The driver's diagnostic records of a handle: each "\t\t<message>\n", as the program log
// shows them.
std::string OdbcDiagnostics(short handle_type, void* handle);
// Whether a diagnostic record of the handle says that nothing could be stored (the engine's
// codes for a full disk or database, I/O errors, read-only, damaged or locked files, memory).
bool OdbcStorageFailure(short handle_type, void* handle);

}  // namespace database
