// Shared pieces of the database tests: a profile database in a temporary folder opened on
// g_LiveDB, and direct SQLite access to check what really reached the file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "support/test_support.h"

namespace dbtest {

// Opens g_LiveDB on a fresh folder (with the thumbnail store) and closes it afterwards.
class OpenDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, OpenDatabase(dir_.path(), true)); }
    void TearDown() override { g_LiveDB.Disconnect(); }
    std::string DatabaseFile() const { return dir_.path() + "/tarvo.db"; }

    testsupport::TempDir dir_;
};

// The same with the database thread running, as the program has it.
class RunningDatabaseTest : public OpenDatabaseTest {
protected:
    void SetUp() override {
        OpenDatabaseTest::SetUp();
        ASSERT_TRUE(StartDBDispatchers());
    }
    void TearDown() override {
        g_DBDispatch.Stop();
        OpenDatabaseTest::TearDown();
    }
};

// Runs one query on the database file itself and returns column 1 of the first row as
// text ("" when there is none).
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

}  // namespace dbtest
