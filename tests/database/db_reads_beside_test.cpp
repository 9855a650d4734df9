// Waiting lookups beside the database thread's work: a read does not queue behind other
// threads' writes, still sees everything its own thread posted before it, never writes, and
// never outlives the dispatcher's stop. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/os_event.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "db_test_support.h"

namespace {

using namespace std::chrono_literals;

using dbtest::GateCmd;

// A read that stays inside its Execute until let go.
class HeldReadCmd : public CDBReadCmd {
public:
    HeldReadCmd(core::OsEvent* entered, core::OsEvent* release) : entered_(entered), release_(release) {}
    int Execute() override {
        entered_->Set();
        release_->Wait();
        return 1;
    }

private:
    core::OsEvent* entered_;
    core::OsEvent* release_;
};

using Rows = std::vector<std::unique_ptr<CT_Email>>;

class DBReadsBesideTest : public dbtest::RunningDatabaseTest {
protected:
    // Another thread holds the database thread (its own post, not this thread's) and queues
    // `rows_behind` e-mail rows behind the gate.
    void HoldDatabaseThread(const Rows* rows_behind = nullptr) {
        std::thread poster([&] {
            ASSERT_TRUE(g_DBDispatch.Post(new GateCmd(&gate_, &entered_)));
            if (rows_behind) {
                for (const auto& row : *rows_behind) ASSERT_TRUE(g_DBDispatch.Post(new CSimpleAddCmd(row.get())));
            }
        });
        poster.join();
        ASSERT_TRUE(entered_.WaitFor(10s));
    }
    void TearDown() override {
        gate_.Set();
        RunningDatabaseTest::TearDown();
    }
    static std::unique_ptr<CT_Email> Email(const std::string& guid) {
        auto row = std::make_unique<CT_Email>();
        row->EM_Guid.SetValue(guid);
        row->EM_Name.SetValue("someone");
        return row;
    }

    core::OsEvent gate_{core::OsEvent::Mode::kManualReset};
    core::OsEvent entered_;
};

TEST_F(DBReadsBesideTest, ALookupDoesNotWaitForOtherThreadsQueuedWrites) {
    ASSERT_EQ(1, DBSimpleAdd(Email("BEFORE").get()));
    Rows queued;
    queued.push_back(Email("QUEUED-1"));
    queued.push_back(Email("QUEUED-2"));
    HoldDatabaseThread(&queued);
    const std::uint64_t beside = g_DBDispatch.TEST_ReadsBeside();

    // Answered while the database thread is held: from what was committed when it began.
    CT_Email probe;
    EXPECT_EQ(1, DBCountDBMatches(&probe, &probe.EM_Guid, "BEFORE"));
    EXPECT_EQ(0, DBCountDBMatches(&probe, &probe.EM_Guid, "QUEUED-1"));
    EXPECT_EQ(beside + 2, g_DBDispatch.TEST_ReadsBeside());

    gate_.Set();
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(3, DBCountDBMatches(&probe, &probe.EM_Name, "someone"));
}

// The calling thread's own posts still queued (or run but not yet committed): its lookup
// goes through the queue and sees them, as every waiting call always has.
TEST_F(DBReadsBesideTest, ALookupAfterTheCallersOwnPostSeesIt) {
    HoldDatabaseThread();
    auto mine = Email("MINE");
    ASSERT_TRUE(g_DBDispatch.Post(new CSimpleAddCmd(mine.get())));
    const std::uint64_t beside = g_DBDispatch.TEST_ReadsBeside();
    auto count = std::async(std::launch::async, [] {
        CT_Email probe;
        return DBCountDBMatches(&probe, &probe.EM_Guid, "MINE");
    });
    // That other thread posted nothing: it reads beside, before the row is written.
    EXPECT_EQ(0, count.get());
    std::thread opener([this] {
        std::this_thread::sleep_for(50ms);
        gate_.Set();
    });
    CT_Email probe;
    EXPECT_EQ(1, DBCountDBMatches(&probe, &probe.EM_Guid, "MINE"));
    opener.join();
    EXPECT_EQ(beside + 1, g_DBDispatch.TEST_ReadsBeside());

    // Many posts in one batch of the database thread, then a lookup right away.
    Rows rows;
    for (int i = 0; i < 300; ++i) rows.push_back(Email("BURST-" + std::to_string(i)));
    for (const auto& row : rows) ASSERT_TRUE(g_DBDispatch.Post(new CSimpleAddCmd(row.get())));
    EXPECT_EQ(301, DBCountDBMatches(&probe, &probe.EM_Name, "someone"));
}

TEST_F(DBReadsBesideTest, ALookupThatWouldWriteGoesThroughTheQueue) {
    HoldDatabaseThread();
    const std::uint64_t beside = g_DBDispatch.TEST_ReadsBeside();
    std::string guid;
    // Not known and not to be made: read beside, nothing found.
    EXPECT_FALSE(DBGetFileGuidIfKnown("PATHGUID", "a.jpg", &guid));
    EXPECT_EQ(beside + 1, g_DBDispatch.TEST_ReadsBeside());
    std::thread opener([this] {
        std::this_thread::sleep_for(50ms);
        gate_.Set();
    });
    // Made when missing: a write, behind the gate.
    EXPECT_TRUE(DBGetFileGuid("PATHGUID", "a.jpg", &guid, 1));
    opener.join();
    EXPECT_EQ(32u, guid.size());
    EXPECT_EQ(beside + 1, g_DBDispatch.TEST_ReadsBeside());
    std::string again;
    EXPECT_TRUE(DBGetFileGuidIfKnown("PATHGUID", "a.jpg", &again));
    EXPECT_EQ(guid, again);
}

TEST_F(DBReadsBesideTest, AReadConnectionRefusesToWrite) {
    auto row = Email("READER");
    CLiveDB::ReadScope scope(&g_LiveDB);
    ASSERT_TRUE(scope.ok());
    EXPECT_EQ(0, g_LiveDB.InsertRow(row.get()));
    EXPECT_EQ(0, g_LiveDB.CountRows(row.get(), &row->EM_Guid, "READER"));
}

// A stop that comes while a lookup runs beside returns only once the lookup is over, so the
// connections are never closed under it.
TEST_F(DBReadsBesideTest, StopWaitsForALookupBeside) {
    HoldDatabaseThread();
    core::OsEvent read_entered;
    core::OsEvent read_release;
    const std::uint64_t beside = g_DBDispatch.TEST_ReadsBeside();
    std::thread reader([&] { EXPECT_TRUE(g_DBDispatch.PostAndWait(new HeldReadCmd(&read_entered, &read_release))); });
    ASSERT_TRUE(read_entered.WaitFor(10s));
    EXPECT_EQ(beside + 1, g_DBDispatch.TEST_ReadsBeside());
    gate_.Set();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        g_DBDispatch.Stop();
        stopped = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stopped.load());
    read_release.Set();
    stopper.join();
    reader.join();
    EXPECT_TRUE(stopped.load());
}

}  // namespace
