// Reading a database file directly, beside the program or database thread that may hold it
// open: to check what really reached the file.
#pragma once

#include <sqlite3.h>

#include <string>

namespace testsupport {

// Runs one query on the file, read-only, and returns column 1 of the first row as text ("" when
// there is none or the file cannot be read).
inline std::string QueryFile(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// The rows of `table` that meet `where`; -1 when the file or the table cannot be read.
inline int CountRows(const std::string& file, const std::string& table, const std::string& where = "1") {
    const std::string count = QueryFile(file, "SELECT COUNT(*) FROM " + table + " WHERE " + where);
    return count.empty() ? -1 : std::stoi(count);
}

}  // namespace testsupport
