#include "database/db_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace database {
namespace {
bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }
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

void DBConnection::Disconnect() {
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
