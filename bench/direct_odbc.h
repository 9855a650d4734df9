// The direct baselines of the database benchmarks: a second, private ODBC connection to a
// database file, as a program without the DB functions would use it, and a prepared statement
// on it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "database/live_db.h"

namespace bench {

inline bool Ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// Connected on the driver's defaults; ok tells whether it connected.
struct DirectConnection {
    explicit DirectConnection(const std::string& file) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::string text = CLiveDB::MakeConnectionText(file);
        ok = Ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT));
    }
    ~DirectConnection() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    DirectConnection(const DirectConnection&) = delete;
    DirectConnection& operator=(const DirectConnection&) = delete;

    // Runs one statement that returns no rows; true when it ran.
    bool Exec(const char* sql) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        const SQLRETURN r = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO || r == SQL_NO_DATA;
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool ok = false;
};

// A statement prepared on a connection, freed with the object; ok tells whether it prepared.
struct Statement {
    Statement(SQLHDBC dbc, const std::string& sql) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        ok = Ok(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool ok = false;
};

// Reads the columns of the current result row into `row`, in column order, each by its type
// (as the program's statement helper reads them).
inline void ReadColumns(SQLHSTMT stmt, CDBTable* row) {
    for (int i = 0; i < row->GetColumnCount(); ++i) {
        CDBField* column = row->GetColumn(i);
        char text[512];
        SQLLEN indicator = 0;
        if (column->GetType() == kDBFieldInteger) {
            SQLGetData(stmt, i + 1, SQL_C_SLONG, column->IntSlot(), 0, &indicator);
        } else if (Ok(SQLGetData(stmt, i + 1, SQL_C_CHAR, text, sizeof text, &indicator))) {
            column->TextSlot()->assign(indicator == SQL_NULL_DATA ? "" : text);
        }
    }
}

}  // namespace bench
