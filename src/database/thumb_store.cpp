/*
 * Reads and writes thumbnail blobs in the FILETOTHMB table over its own SQLite handle, with three
 * statements prepared once at open and reused by each call. Opening, reading, writing and closing
 * share g_store and take the lock of the DBConnection given to ThumbStoreOpen, so calls take turns
 * with one another. Until an open succeeds, and again after a close, reads and writes return 0.
 */
#include "database/thumb_store.h"

#include <sqlite3.h>

#include <mutex>

#include "core/log_window.h"
#include "database/db_connection.h"

std::atomic<int> g_bThumbStoreOpen{0};

namespace {

// The connection whose lock guards the store: set by ThumbStoreOpen and kept after a close
// (the connection outlives the store); null before the first open.
std::atomic<database::DBConnection*> g_connection{nullptr};

// Before the first open this returns a lock that holds no mutex; callers then find g_store.db null
// and leave.
std::unique_lock<std::mutex> LockConnection() {
    database::DBConnection* connection = g_connection.load();
    return connection ? connection->LockForOtherConnection() : std::unique_lock<std::mutex>();
}

// The store's state; guarded by the lock of the connection.
struct Store {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* insert = nullptr;
};
Store g_store;

// The caller holds the lock. Statements are finalized first because sqlite3_close refuses while
// any remain. Null handles are accepted, so this also cleans up a half-finished open.
void CloseLocked() {
    sqlite3_finalize(g_store.read);
    sqlite3_finalize(g_store.update);
    sqlite3_finalize(g_store.insert);
    sqlite3_close(g_store.db);
    g_store = Store();
    g_bThumbStoreOpen.store(0);
}

bool Prepare(const char* sql, sqlite3_stmt** out) {
    if (sqlite3_prepare_v3(g_store.db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK) return true;
    LogPrintf("\t\t%s\n", sqlite3_errmsg(g_store.db));
    return false;
}

bool Exec(const char* sql) { return sqlite3_exec(g_store.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must live until the
// bindings are cleared.
void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Steps a statement that returns no rows and resets it.
bool Run(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc == SQLITE_DONE) return true;
    LogPrintf("\t\t%s\n", sqlite3_errmsg(g_store.db));
    return false;
}

}  // namespace

int ThumbStoreOpen(database::DBConnection* connection, const std::string& database_path,
                   int busy_timeout_ms) {
    if (!connection) return 0;
    {
        // A store still open beside another connection is closed under that one's lock.
        database::DBConnection* before = g_connection.load();
        // For the same connection this step is skipped: its lock is taken below, and the two locks
        // are never held together.
        if (before && before != connection) {
            auto lock = before->LockForOtherConnection();
            CloseLocked();
        }
    }
    g_connection.store(connection);
    auto lock = connection->LockForOtherConnection();
    CloseLocked();
    // Without the CREATE flag a missing file is an error, not a new empty database. A failed open
    // can still leave a handle, hence CloseLocked.
    if (sqlite3_open_v2(database_path.c_str(), &g_store.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        LogPrintf("The thumbnail store cannot open its database.\n");
        CloseLocked();
        return 0;
    }
    sqlite3_busy_timeout(g_store.db, busy_timeout_ms);
    // The same journal settings as the ODBC connection: the file is in WAL mode already.
    for (const char* pragma : database::kJournalSettings) Exec(pragma);
    // Preparing fails unless the table and its columns are there.
    bool ok = Prepare("SELECT FT_THUMBNA FROM FILETOTHMB WHERE FT_FILEGUI = ?1 LIMIT 1", &g_store.read) &&
              Prepare("UPDATE FILETOTHMB SET FT_THUMBUP = ?2, FT_XTHUMBS = ?3, FT_YTHUMBS = ?4, FT_XFILESI = ?5, "
                      "FT_YFILESI = ?6, FT_MD5 = ?7, FT_THUMBNA = ?8 WHERE FT_FILEGUI = ?1",
                      &g_store.update) &&
              Prepare("INSERT INTO FILETOTHMB (FT_FILEGUI, FT_THUMBUP, FT_XTHUMBS, FT_YTHUMBS, FT_XFILESI, "
                      "FT_YFILESI, FT_MD5, FT_THUMBNA) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                      &g_store.insert);
    if (!ok) {
        CloseLocked();
        return 0;
    }
    g_bThumbStoreOpen.store(1);
    return 1;
}

int ThumbStoreRead(const std::string& file_guid, std::vector<std::uint8_t>* out) {
    if (!out) return 0;
    auto lock = LockConnection();
    if (!g_store.db) return 0;
    BindText(g_store.read, 1, file_guid);
    int found = 0;
    int rc = sqlite3_step(g_store.read);
    // The blob pointer is valid only until the reset, so the bytes are copied first. An empty blob
    // counts as found, with length 0; no row leaves `out` unchanged.
    if (rc == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(g_store.read, 0);
        int length = sqlite3_column_bytes(g_store.read, 0);
        try {
            out->assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length);
            found = 1;
        } catch (const std::bad_alloc&) {
            out->clear();
        }
    } else if (rc != SQLITE_DONE) {
        LogPrintf("\t\t%s\n", sqlite3_errmsg(g_store.db));
    }
    sqlite3_reset(g_store.read);
    sqlite3_clear_bindings(g_store.read);
    return found;
}

int ThumbStoreWrite(const void* data, std::int64_t length, const std::string& file_guid, std::int32_t thumb_width,
                    std::int32_t thumb_height, std::int32_t picture_width, std::int32_t picture_height,
                    const std::string& timestamp, const std::string& md5) {
    // The blob is bound with an int length, so 2147483647 bytes is the most accepted.
    if (!data || length <= 0 || length > INT32_MAX) return 0;
    auto lock = LockConnection();
    if (!g_store.db) return 0;
    // Takes the write lock at once, so no other writer can add the same key between the update and
    // the insert.
    if (!Exec("BEGIN IMMEDIATE")) return 0;
    auto bind = [&](sqlite3_stmt* stmt) {
        BindText(stmt, 1, file_guid);
        BindText(stmt, 2, timestamp);
        sqlite3_bind_int(stmt, 3, thumb_width);
        sqlite3_bind_int(stmt, 4, thumb_height);
        sqlite3_bind_int(stmt, 5, picture_width);
        sqlite3_bind_int(stmt, 6, picture_height);
        BindText(stmt, 7, md5);
        sqlite3_bind_blob(stmt, 8, data, static_cast<int>(length), SQLITE_STATIC);
    };
    bind(g_store.update);
    bool ok = Run(g_store.update);
    // Matched rows count as changed even when their values stay the same, so 0 means the key is
    // new. A first write gives 0 and inserts; a second gives 1 and skips the insert.
    if (ok && sqlite3_changes(g_store.db) == 0) {
        bind(g_store.insert);
        ok = Run(g_store.insert);
    }
    if (ok) ok = Exec("COMMIT");
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail.
    if (!ok) Exec("ROLLBACK");
    return ok ? 1 : 0;
}

void ThumbStoreClose() {
    auto lock = LockConnection();
    CloseLocked();
}
