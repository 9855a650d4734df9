/*
 * Opens and checks a profile's SQLite file, creates its tables and indexes, and turns row
 * operations into short-lived statements. OpenDatabase sets the order: the folder first, then a
 * probe on a private handle, then a connect-create-disconnect pass, and last the lasting
 * connection and the thumbnail store. Row operations ask StatementConnection where to run: on the
 * shared connection, or on the calling thread's read connection inside a ReadScope. Table creation
 * and maintenance both walk the registry filled by RegisterTables, so an empty registry leaves
 * them nothing to do. Maintenance and the old-layout check use SQLite handles of their own.
 */
#include "database/live_db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/log_window.h"
#include "database/db_connection.h"
#include "database/folder_row_stamps.h"
#include "database/read_connections.h"
#include "database/thumb_store.h"

// Both objects are built before main runs. Their constructors only fill the registry and set up
// the folder cache; no file is touched until a folder is set and a database is opened.
CLiveDB g_LiveDB;
CLiveDB_10 g_LiveDB10;

namespace {

// Busy time-out of every connection to a profile database. Our own connections never wait
// on each other (one lock serialises them); only another process could make them wait, and
// then the user is better told than kept waiting.
constexpr int kDefaultBusyTimeoutMs = 2000;
std::atomic<int> g_busy_timeout_ms{kDefaultBusyTimeoutMs};
std::atomic<bool> g_open_read_only{false};

// Percent-escapes everything but unreserved characters and "/" for a file: URI.
std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        // The text ends up in a connection string, where ";" separates attributes, so a ";" in a
        // folder name must not get through: "/a b;c" becomes "file:/a%20b%3Bc". The loop variable
        // is unsigned so that bytes from 0x80 up give a table index of 0 to 15 when shifted; UTF-8
        // "é" becomes "%C3%A9".
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// Opens the database file with the SQLite C API (for maintenance and the old-layout check).
sqlite3* OpenDirect(const std::string& path, bool read_only) {
    sqlite3* db = nullptr;
    int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed too;
        // closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, database::BusyTimeoutMs());
    return db;
}

bool DirectExec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message is allocated by sqlite3_exec and freed here; it can be null, and then the
    // handle's own text is logged.
    LogPrintf("\t\t%s\n", message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

database::DatabaseOpenError::Cause CauseOf(int code) {
    // Extended result codes keep the primary code in the low byte, so the mask sorts both kinds
    // alike: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return database::DatabaseOpenError::kInUse;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return database::DatabaseOpenError::kReadOnly;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return database::DatabaseOpenError::kDamaged;
        default:
            return database::DatabaseOpenError::kCannotOpen;
    }
}

std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "tarvo.db" gives ".", "/tarvo.db" gives "/", and "/home/a/tarvo.db" gives "/home/a". The
    // result is never empty, so it can go straight to access().
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

namespace database {

int BusyTimeoutMs() { return g_busy_timeout_ms.load(); }
// A negative value brings back the default. Zero is kept, and makes SQLite give up at once on a
// locked file.
void TEST_SetBusyTimeoutMs(int ms) { g_busy_timeout_ms = ms < 0 ? kDefaultBusyTimeoutMs : ms; }
void TEST_OpenReadOnly(bool read_only) { g_open_read_only = read_only; }

std::string DescribeDatabaseOpenError(const DatabaseOpenError& error) {
    // The cause comes first: a long path must not push it out of sight. The file follows on
    // its own line.
    std::string cause;
    switch (error.cause) {
        case DatabaseOpenError::kNone:
            return "";
        case DatabaseOpenError::kInUse:
            cause = "The Tarvo database is in use by another program. Close that program, then start Tarvo again.";
            break;
        case DatabaseOpenError::kReadOnly:
            cause = "The Tarvo database cannot be written: the file or its folder is read-only. Make it writable, "
                    "then start Tarvo again.";
            break;
        case DatabaseOpenError::kDamaged:
            cause = "The Tarvo database is damaged and cannot be opened.";
            break;
        case DatabaseOpenError::kCannotOpen:
            // Only this cause shows the engine's words to the user; for the others the detail
            // reaches just the log line in OpenDatabase.
            cause = "The Tarvo database cannot be opened" +
                    (error.detail.empty() ? std::string(".") : ": " + error.detail + ".");
            break;
    }
    return cause + "\n\nDatabase file:\n" + error.path;
}

}  // namespace database

// Works on a handle of its own and closes it on every path, so connection_ stays as it was. The
// answer holds only for the moment of the check: another program can still take the lock before
// Connect runs.
database::DatabaseOpenError CLiveDB::CheckDatabaseFile() const {
    using database::DatabaseOpenError;
    DatabaseOpenError error;
    error.path = GetDatabasePath();
    struct stat st{};
    const bool exists = ::stat(error.path.c_str(), &st) == 0;
    // Tested before SQLite sees the path, because the engine would only say that it cannot open
    // the file, not why.
    if (exists && S_ISDIR(st.st_mode)) {
        error.cause = DatabaseOpenError::kCannotOpen;
        error.detail = "a folder has its name";
        return error;
    }
    // The conditional binds more loosely than "|", so SQLITE_OPEN_CREATE belongs to the writable
    // case alone.
    const int flags = g_open_read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(error.path.c_str(), &db, flags, nullptr);
    auto fail = [&](int failed_code) {
        error.cause = CauseOf(failed_code);
        // The message belongs to the handle and has to be copied before sqlite3_close below.
        error.detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(failed_code);
        // A new file in a folder that may not be written to cannot be made.
        if (!exists && error.cause == DatabaseOpenError::kCannotOpen &&
            ::access(FolderOfPath(error.path).c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) {
            // SQLite reports a failed creation as a plain "cannot open". Without this step a new
            // profile in a write-protected folder would get the general message instead of the
            // advice to make the folder writable.
            error.cause = DatabaseOpenError::kReadOnly;
        }
        sqlite3_close(db);
        return error;
    };
    // Success here proves little: SQLite reads the file's content only when a statement needs it,
    // hence the probes that follow.
    if (code != SQLITE_OK) return fail(code);
    sqlite3_busy_timeout(db, database::BusyTimeoutMs());
    // Reading the schema finds a damaged file; taking the write lock (and letting it go at
    // once) finds another program's write transaction and a file that cannot be written.
    code = sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return fail(code);
    // A read-write open of a write-protected file can succeed by falling back to read-only, so the
    // handle itself is asked.
    if (sqlite3_db_readonly(db, "main") == 1) return fail(SQLITE_READONLY);
    code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return fail(code);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return error;
}

namespace {
// The database object and read connection of the calling thread's ReadScope, if any.
thread_local const CLiveDB* t_read_db = nullptr;
// Set and cleared together with t_read_db. The owner is kept beside the connection so that a scope
// on one database object does not reroute statements of the other.
thread_local database::DBConnection* t_read_connection = nullptr;
}  // namespace

CLiveDB::CLiveDB()
    : connection_(std::make_unique<database::DBConnection>()),
      readers_(std::make_unique<database::ReadConnections>()) {
    // During construction the virtual call inside Init reaches CLiveDB's own RegisterTables, even
    // when a derived object is being built.
    init_result_ = Init();
}

CLiveDB::~CLiveDB() { Reset(); }

// Decides per call and per thread; threads without a scope on this object get the shared
// connection.
database::DBConnection* CLiveDB::StatementConnection() const {
    return t_read_db == this ? t_read_connection : connection_.get();
}

CLiveDB::ReadScope::ReadScope(CLiveDB* db) : db_(db) {
    // Scopes do not nest: an inner one would hand back the outer one's connection.
    if (!db || t_read_db) return;
    // With no connection to be had, ok() stays false and the thread's statements go on using the
    // shared one.
    connection_ = db->readers_->Acquire();
    if (!connection_) return;
    t_read_db = db;
    t_read_connection = connection_;
}

CLiveDB::ReadScope::~ReadScope() {
    // A scope that got no connection, such as a nested one, must not clear the outer scope's
    // entries.
    if (!connection_) return;
    // Rerouting ends before the connection is given back, so this thread cannot use it once
    // another may hold it. The entries are per thread, so a scope has to end on the thread that
    // made it.
    t_read_db = nullptr;
    t_read_connection = nullptr;
    db_->readers_->Release(connection_);
}

int CLiveDB::Init() {
    table_count_ = 0;
    tables_.fill(nullptr);
    init_result_ = 0;
    folder_.clear();
    int registered = RegisterTables();
    // Runs even when registration failed, so the cache is set up either way; the result needs
    // both.
    bool cache = folder_cache_.Init();
    return registered && cache ? 1 : 0;
}

int CLiveDB::RegisterTable(CDBTable* row) {
    if (!row || table_count_ >= kMaxTables) return 0;
    tables_[table_count_++] = row;
    return 1;
}

int CLiveDB::RegisterTables() {
    // This order is the order of creation and of maintenance. The array has 23 entries for 22
    // tables, as inbox_ stands in it twice; on its second turn EnsureTableFile finds the table
    // already there. Calling this again without Init appends the entries once more.
    CDBTable* const order[] = {&album_to_files_,  &album_info_,    &contact_base_info_, &watched_folders_,
                               &traffic_,         &inbox_,         &local_paths_,       &local_files_,
                               &ignored_folders_, &groups_,        &group_to_contacts_, &file_to_thumbnail_,
                               &file_info_,       &find_alike_,    &blocked_contacts_,  &processed_actions_,
                               &email_,           &messages_,      &invite_batches_,    &invite_records_,
                               &activity_,        &inbox_,         &listed_files_};
    for (CDBTable* row : order) {
        if (!RegisterTable(row)) return 0;
    }
    return 1;
}

CDBTable* CLiveDB::GetTable(int index) const {
    return index >= 0 && index < table_count_ ? tables_[index] : nullptr;
}

std::string CLiveDB::MakeDataPath(const std::string& file_name) const {
    std::string path = folder_;
    // An empty folder also gets the slash and so gives "/tarvo.db"; Connect refuses an empty
    // folder before it asks for the path.
    if (path.empty() || path.back() != '/') path += '/';
    return path + file_name;
}

bool CLiveDB::FileExists(const std::string& file_name) const {
    struct stat st{};
    return ::stat(MakeDataPath(file_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string CLiveDB::MakeConnectionText(const std::string& database_path) {
    // For "/p/a;b/tarvo.db" and the default wait the text is
    // "DRIVER=SQLite3;Database=file:/p/a%3Bb/tarvo.db;Timeout=2000;".
    return "DRIVER=SQLite3;Database=" + FileUri(database_path) + ";Timeout=" + std::to_string(database::BusyTimeoutMs()) + ";";
}

bool CLiveDB::ConnectDriver(const std::string& connection_text) {
    auto lock = connection_->Lock();
    std::string err;
    // Another program may have written the file while it was closed.
    database::NoteAllFolderRowsChanged();
    if (connection_->Connect(connection_text, &err)) return true;
    LogPrintf("The database connection failed:\n%s", err.c_str());
    return false;
}

bool CLiveDB::Connect() {
    if (folder_.empty()) return false;
    if (!ConnectDriver(MakeConnectionText(GetDatabasePath()))) return false;
    auto lock = connection_->Lock();
    std::string mode;
    std::string err;
    bool ok = connection_->QueryString("PRAGMA journal_mode=WAL", &mode, &err) && mode == "wal";
    // After the first failure the "&&" skips the remaining settings, which keeps that failure's
    // text in err for the log.
    for (const char* pragma : database::kJournalSettings) ok = ok && connection_->Exec(pragma, &err);
    if (!ok) {
        LogPrintf("The database cannot use its journal (%s):\n%s", mode.c_str(), err.c_str());
        // A connection with only part of its settings is not kept; callers see either a fully set
        // up one or none.
        connection_->Disconnect();
        return false;
    }
    // Readers beside the writer need the log: only now may they connect.
    readers_->Open(MakeConnectionText(GetDatabasePath()));
    return true;
}

bool CLiveDB::IsConnected() const {
    auto lock = connection_->Lock();
    return connection_->IsConnected();
}

bool CLiveDB::ExecSQL(const std::string& sql) {
    // Inside a ReadScope this is the read connection, which refuses to write, so schema changes
    // belong outside one.
    CSQLStatement statement(StatementConnection());
    return statement.ExecDirect(sql);
}

int CLiveDB::CreateTable(CDBTable* row) {
    if (!row) return 0;
    std::string sql = row->GetCreateSQL();
    if (sql.empty()) return 0;
    return ExecSQL(sql) ? 1 : 0;
}

bool CLiveDB::TableExists(const CDBTable* row) {
    if (!row) return false;
    CSQLStatement statement(StatementConnection());
    database::SqlText text;
    // SQLite matches table names without regard to ASCII case, so the comparison does too.
    text.sql = "SELECT COUNT (*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE";
    text.params.push_back(database::SqlParam::Text(row->TableName()));
    return statement.QueryText(text) > 0;
}

int CLiveDB::EnsureTableFile(CDBTable* row) {
    if (!row) return 0;
    // Only the name is looked up. An existing table is accepted as it is; its columns are not
    // compared with the row's.
    if (TableExists(row)) return 1;
    return CreateTable(row);
}

int CLiveDB::CreateMissingTables() {
    for (int i = 0; i < table_count_; ++i) {
        CDBTable* row = tables_[i];
        if (!row) continue;
        // A failure ends the loop, but no transaction is opened here to take back the tables
        // already made. The next run finds those and goes on from there.
        if (!EnsureTableFile(row)) return 0;
        if (!row->GetIndexSQL().empty()) ExecSQL(row->GetIndexSQL());
    }
    return 1;
}

int CLiveDB::CreateIndexes() {
    // Every open runs them again; "already exists" is the usual answer and is harmless.
    auto lock = connection_->Lock();
    for (const char* sql : kIndexStatements) {
        std::string err;
        connection_->Exec(sql, &err);
    }
    return 1;
}

int CLiveDB::CreateDatabase() {
    if (!Connect()) return 0;
    int created = CreateMissingTables();
    // The indexes need their tables, so they are skipped when a table could not be made.
    if (created) CreateIndexes();
    auto lock = connection_->Lock();
    // The connection served the creation only; a caller that wants to work with the database must
    // call Open next, as OpenDatabase does.
    connection_->Disconnect();
    return created;
}

void CLiveDB::Reset() {
    readers_->Close();
    {
        auto lock = connection_->Lock();
        connection_->Disconnect();
    }
    // With the registry empty, creation and maintenance would succeed without doing anything, so
    // Init has to run before the object is used again.
    table_count_ = 0;
    tables_.fill(nullptr);
    folder_.clear();
    init_result_ = 0;
}

void CLiveDB::Disconnect() {
    // The thumbnail store is opened on g_LiveDB's connection, so closing another instance must
    // leave it alone. It goes first, while that connection still exists.
    if (this == &g_LiveDB) ThumbStoreClose();
    readers_->Close();
    auto lock = connection_->Lock();
    connection_->Disconnect();
    database::NoteAllFolderRowsChanged();
}

int CLiveDB::RunOnTables(const Progress& progress, bool pack) {
    // Held to the end, through VACUUM and every progress call, so row operations on the shared
    // connection wait until the maintenance is over.
    auto lock = connection_->LockForOtherConnection();
    sqlite3* db = OpenDirect(GetDatabasePath(), false);
    if (!db) return 0;
    bool ok = true;
    if (pack) ok = DirectExec(db, "VACUUM");
    for (int i = 0; ok && i < table_count_; ++i) {
        // With n entries the calls run from (0, n) to (n - 1, n); VACUUM comes before the first of
        // them and reports nothing.
        if (progress) progress(i, table_count_);
        // A table name cannot be a bound parameter, so it is joined into the text; it comes from
        // the registered row, not from user input.
        if (tables_[i]) ok = DirectExec(db, "REINDEX " + tables_[i]->TableName());
    }
    sqlite3_close(db);
    return ok ? 1 : 0;
}

int CLiveDB::PackTables(const Progress& progress) { return RunOnTables(progress, true); }

int CLiveDB::ReindexTables(const Progress& progress) { return RunOnTables(progress, false); }

int CLiveDB::InsertRow(const CDBTable* row) {
    // The row operations from here on share one pattern: a temporary statement on the connection
    // chosen for this thread, with success turned into 1 or 0. Writes therefore fail inside a
    // ReadScope.
    CSQLStatement statement(StatementConnection());
    return statement.Insert(row) ? 1 : 0;
}

int CLiveDB::UpdateRow(const CDBTable* row, const CDBField* key, const std::string& key_value) {
    CSQLStatement statement(StatementConnection());
    return statement.Update(row, key, key_value) ? 1 : 0;
}

int CLiveDB::UpdateColumns(const CDBTable* row, const RowColumns& columns, const CDBField* key,
                           const std::string& key_value) {
    CSQLStatement statement(StatementConnection());
    return statement.UpdateColumns(row, columns, key, key_value) ? 1 : 0;
}

int CLiveDB::GetRow(CDBTable* row, const CDBField* key, const std::string& key_value) {
    CSQLStatement statement(StatementConnection());
    return statement.GetRow(row, key, key_value) ? 1 : 0;
}

int CLiveDB::GetRow2(CDBTable* row, const CDBField* column1, const CDBField* column2, const std::string& value1,
                     const std::string& value2) {
    CSQLStatement statement(StatementConnection());
    return statement.GetRow2(row, column1, column2, value1, value2) ? 1 : 0;
}

int CLiveDB::DeleteRows(const CDBTable* row, const CDBField* column, const std::string& value) {
    CSQLStatement statement(StatementConnection());
    return statement.Delete(row, column, value) ? 1 : 0;
}

int CLiveDB::DeleteRows2(const CDBTable* row, const CDBField* column1, const CDBField* column2,
                         const std::string& value1, const std::string& value2) {
    CSQLStatement statement(StatementConnection());
    return statement.Delete2(row, column1, column2, value1, value2) ? 1 : 0;
}

int CLiveDB::DeleteAllRows(const CDBTable* row) {
    CSQLStatement statement(StatementConnection());
    return statement.DeleteAll(row) ? 1 : 0;
}

int CLiveDB::CountRows(const CDBTable* row, const CDBField* column, const std::string& value) {
    CSQLStatement statement(StatementConnection());
    // Counts are passed on unchanged, since 0 is a valid count and must stay distinct from the -1
    // of a failure.
    return statement.Count(row, column, value);
}

int CLiveDB::CountRows3(const CDBTable* row, const CDBField* const columns[3], const std::string values[3]) {
    CSQLStatement statement(StatementConnection());
    return statement.Count3(row, columns, values);
}

int CLiveDB::CountRows4(const CDBTable* row, const CDBField* const columns[4], const std::string values[4]) {
    CSQLStatement statement(StatementConnection());
    return statement.Count4(row, columns, values);
}

int CLiveDB::WriteBlob(const void* data, std::size_t length, const CDBTable* row, const CMemoField* memo,
                       const CDBField* key, const std::string& key_value) {
    CSQLStatement statement(StatementConnection());
    return statement.WriteBlob(data, length, row, memo, key, key_value) ? 1 : 0;
}

int CLiveDB::ReadBlob(const CDBTable* row, const CMemoField* memo, const CDBField* key, const std::string& key_value,
                      std::vector<std::uint8_t>* out) {
    CSQLStatement statement(StatementConnection());
    return statement.ReadBlob(row, memo, key, key_value, out) ? 1 : 0;
}

std::unique_ptr<CSQLStatement> CLiveDB::NewStatement() {
    // The connection is chosen now, not when the statement runs. One made inside a ReadScope must
    // be destroyed before that scope ends.
    return std::make_unique<CSQLStatement>(StatementConnection());
}

// Takes effect when Init is called on the finished object. Called without Init, it appends the old
// contact row behind the entries the base constructor registered.
int CLiveDB_10::RegisterTables() { return RegisterTable(&old_contacts_); }

bool CLiveDB_10::OldContactTableExists() const {
    if (!FileExists(kDatabaseFileName)) return false;
    // Read-only, so looking for the table neither creates nor changes a file.
    sqlite3* db = OpenDirect(GetDatabasePath(), true);
    if (!db) return false;
    bool exists = false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT (*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                           -1, &stmt, nullptr) == SQLITE_OK) {
        std::string name = old_contacts_.TableName();
        sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        exists = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
    }
    // Must come before the close: sqlite3_close refuses a handle that still has statements. After
    // a failed prepare stmt is null, which is allowed here.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return exists;
}

int OpenDatabase(const std::string& folder, bool with_thumb_store) {
    using database::DatabaseOpenError;
    g_LiveDB.SetDatabaseFolder(folder);
    DatabaseOpenError error = g_LiveDB.CheckDatabaseFile();
    if (error.cause == DatabaseOpenError::kNone) {
        error.cause = DatabaseOpenError::kCannotOpen;  // unless every step below succeeds
        // The order matters: CreateDatabase ends disconnected, Open makes the lasting connection,
        // and the thumbnail store needs that connection.
        if (g_LiveDB.CreateDatabase() && g_LiveDB.Open() &&
            (!with_thumb_store ||
             ThumbStoreOpen(g_LiveDB.Connection(), g_LiveDB.GetDatabasePath(), database::BusyTimeoutMs()))) {
            g_LiveDB.SetOpenError({});
            return 1;
        }
    }
    LogPrintf("%s (%s)\n", database::DescribeDatabaseOpenError(error).c_str(), error.detail.c_str());
    // Moved only after the log line above has used it.
    g_LiveDB.SetOpenError(std::move(error));
    return 0;
}

int OpenOldDatabase(const std::string& folder) {
    g_LiveDB10.SetDatabaseFolder(folder);
    // The table check comes first because Open switches the file to WAL; a database without the
    // old table is left unchanged.
    return g_LiveDB10.OldContactTableExists() && g_LiveDB10.Open() ? 1 : 0;
}
