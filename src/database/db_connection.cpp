#include "database/db_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

#include "core/log_window.h"

namespace database {
namespace {
bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }
constexpr std::size_t kMaxPrepared = 256;
}  // namespace

std::string OdbcDiagnostics(short handle_type, void* handle) {
    std::string text;
    if (!handle) return text;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1025] = {};
        SQLSMALLINT length = 0;
        SQLRETURN r = SQLGetDiagRec(handle_type, handle, record, state, &native, message,
                                    static_cast<SQLSMALLINT>(sizeof message - 1), &length);
        if (!Succeeded(r)) break;
        text += "\t\t";
        text += reinterpret_cast<const char*>(message);
        text += "\n";
    }
    return text;
}

std::unique_lock<std::mutex> DBConnection::Lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (in_transaction_ && self != batch_owner_) CommitLocked();
    if (batch_armed_ && !in_transaction_ && connected_ && self == batch_owner_) {
        std::string err;
        if (ExecPrepared("BEGIN", &err)) {
            in_transaction_ = true;
            batch_started_ = std::chrono::steady_clock::now();
        } else {
            LogPrintf("The database thread cannot open a transaction:\n%s", err.c_str());
            batch_armed_ = false;  // run this command on its own
        }
    }
    return lock;
}

std::unique_lock<std::mutex> DBConnection::LockForOtherConnection() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (in_transaction_) CommitLocked();
    return lock;
}

void DBConnection::CommitLocked() {
    in_transaction_ = false;
    batch_commands_ = 0;
    std::string err;
    if (connected_ && ExecPrepared("COMMIT", &err)) return;
    // Whatever the batch held is gone (SQLite may already have rolled it back): leave no
    // transaction behind and make sure the next waiter hears of it.
    std::string ignored;
    if (connected_) Exec("ROLLBACK", &ignored);
    batch_failed_ = true;
    failure_pending_.store(true);
    LogPrintf("The database could not commit the database thread's work:\n%s", err.c_str());
}

void DBConnection::BatchBegin() {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_owner_ = std::this_thread::get_id();
    batch_armed_ = true;
}

bool DBConnection::BatchEnd(bool queue_empty) {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_armed_ = false;
    if (!in_transaction_) return true;
    ++batch_commands_;
    bool old = std::chrono::steady_clock::now() - batch_started_ >= std::chrono::milliseconds(kMaxBatchAgeMs);
    if (queue_empty || batch_commands_ >= kMaxBatchCommands || old) CommitLocked();
    return !in_transaction_;
}

bool DBConnection::BatchFlush() {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_armed_ = false;
    if (in_transaction_) CommitLocked();
    bool ok = !batch_failed_;
    batch_failed_ = false;
    failure_pending_.store(false);
    return ok;
}

DBConnection::~DBConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    Disconnect();
}

bool DBConnection::Connect(const std::string& connection_text, std::string* err) {
    Disconnect();
    SQLHENV env = SQL_NULL_HENV;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        if (err) *err = "cannot allocate the ODBC environment";
        return false;
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        if (err) *err = "cannot allocate the ODBC connection";
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return false;
    }
    std::vector<SQLCHAR> text(connection_text.begin(), connection_text.end());
    text.push_back(0);
    SQLRETURN r = SQLDriverConnect(dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(connection_text.size()),
                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(r)) {
        if (err) *err = OdbcDiagnostics(SQL_HANDLE_DBC, dbc) + OdbcDiagnostics(SQL_HANDLE_ENV, env);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return false;
    }
    env_ = env;
    dbc_ = dbc;
    connected_ = true;
    return true;
}

void* DBConnection::Prepared(const std::string& sql, std::string* err) {
    if (!connected_) {
        if (err) *err = "\t\tnot connected\n";
        return nullptr;
    }
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return it->second;
    // The texts come from a fixed set of shapes; a bound keeps a run-away caller in check.
    if (prepared_.size() >= kMaxPrepared) {
        for (auto& entry : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, entry.second);
        prepared_.clear();
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
        if (err) *err = OdbcDiagnostics(SQL_HANDLE_DBC, dbc_);
        return nullptr;
    }
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    if (!Succeeded(SQLPrepare(stmt, text.data(), SQL_NTS))) {
        if (err) *err = OdbcDiagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return nullptr;
    }
    prepared_.emplace(sql, stmt);
    return stmt;
}

bool DBConnection::ExecPrepared(const std::string& sql, std::string* err) {
    void* stmt = Prepared(sql, err);
    if (!stmt) return false;
    SQLRETURN r = SQLExecute(stmt);
    bool ok = Succeeded(r) || r == SQL_NO_DATA;
    if (!ok && err) *err = OdbcDiagnostics(SQL_HANDLE_STMT, stmt);
    Unprepare(stmt);
    return ok;
}

void DBConnection::Unprepare(void* stmt) {
    if (!stmt) return;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

void DBConnection::Disconnect() {
    if (in_transaction_) CommitLocked();
    batch_armed_ = false;
    for (auto& entry : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, entry.second);
    prepared_.clear();
    if (dbc_) {
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    if (dbc_ || env_) ++generation_;
    dbc_ = nullptr;
    env_ = nullptr;
    connected_ = false;
}

bool DBConnection::Exec(const std::string& sql, std::string* err) {
    if (!connected_) {
        if (err) *err = "\t\tnot connected\n";
        return false;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
        if (err) *err = OdbcDiagnostics(SQL_HANDLE_DBC, dbc_);
        return false;
    }
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    SQLRETURN r = SQLExecDirect(stmt, text.data(), SQL_NTS);
    bool ok = Succeeded(r) || r == SQL_NO_DATA;
    if (!ok && err) *err = OdbcDiagnostics(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

bool DBConnection::QueryString(const std::string& sql, std::string* out, std::string* err) {
    if (!connected_) {
        if (err) *err = "\t\tnot connected\n";
        return false;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return false;
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    bool ok = false;
    if (Succeeded(SQLExecDirect(stmt, text.data(), SQL_NTS)) && Succeeded(SQLFetch(stmt))) {
        char buffer[1024];
        SQLLEN indicator = 0;
        if (Succeeded(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator))) {
            *out = indicator == SQL_NULL_DATA ? std::string() : std::string(buffer);
            ok = true;
        }
    }
    if (!ok && err) *err = OdbcDiagnostics(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

}  // namespace database
