// Shared pieces of the database tests: a profile database in a temporary folder opened on
// g_LiveDB, and direct SQLite access to check what really reached the file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/live_cmd.h"
#include "core/os_event.h"
#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "support/database_file.h"
#include "support/test_support.h"

namespace dbtest {

// Holds the database thread until opened; `entered` is set once it holds it.
class GateCmd : public CLiveCmd {
public:
    explicit GateCmd(core::OsEvent* gate, core::OsEvent* entered = nullptr) : gate_(gate), entered_(entered) {}
    int Execute() override {
        if (entered_) entered_->Set();
        gate_->Wait();
        return 1;
    }

private:
    core::OsEvent* gate_;
    core::OsEvent* entered_;
};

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


// Column 1 of the first row of a query on the database file itself.
using testsupport::QueryFile;

}  // namespace dbtest
