// What an N call writes, owned by a DBPending: read only after its wait, and never left to
// the database thread once dropped. The database thread is held on a gate so that the N
// command is surely still queued when the caller reads or drops its output.
#include "database/db_pending.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/os_event.h"
#include "database/db_albums.h"
#include "database/db_generic_cmds.h"
#include "db_library_test_support.h"

namespace {

class DBPendingTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dbtest::FillAlbum(&album_, dbtest::TestGuid(0xA1), "Trip", "0003");
        ASSERT_TRUE(DBAddAlbumInfo(&album_));
        ASSERT_TRUE(DBWaitForQueue());
    }
    // Holds the database thread until the gate is opened.
    void HoldDatabaseThread() {
        ASSERT_TRUE(g_DBDispatch.Post(new dbtest::GateCmd(&gate_, &entered_)));
        entered_.Wait();
    }
    // Waits (bounded) until `done` or `queued` commands wait behind the gate, then opens it.
    void OpenGateOnce(const std::atomic<bool>& done, int queued) {
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return done.load() || g_DBDispatch.TEST_QueuedCount() >= queued; }, 30000))
            << "nothing was queued behind the gate";
        gate_.Set();
    }
    std::string AlbumColumn(const std::string& column) {
        return dbtest::QueryFile(DatabaseFile(),
                                 "SELECT " + column + " FROM AlbumInfo WHERE AI_AlbumGU = '" + dbtest::TestGuid(0xA1) + "'");
    }

    CT_AlbumInfo album_;
    core::OsEvent gate_, entered_;
};

}  // namespace

TEST_F(DBPendingTest, TheRowIsReadOnlyAfterItsWaitAndDroppingItWaitsToo) {
    HoldDatabaseThread();
    std::atomic<bool> done{false};
    std::string name;
    std::thread reader([&] {
        DBPending<CT_AlbumInfo> row(
            [](CT_AlbumInfo* out) { return DBGetAlbumInfoFromAlbumGuid(dbtest::TestGuid(0xA1), out); });
        if (const CT_AlbumInfo* read = row.Get()) name = read->AI_AlbumNa.Value();
        done = true;
    });
    OpenGateOnce(done, 2);  // the read and the wait for it
    reader.join();
    EXPECT_EQ(name, "Trip");

    // Dropped unread: the drop waits for the command, which writes into the pending's row.
    HoldDatabaseThread();
    done = false;
    std::thread dropper([&] {
        {
            DBPending<CT_AlbumInfo> row(
                [](CT_AlbumInfo* out) { return DBGetAlbumInfoFromAlbumGuid(dbtest::TestGuid(0xA1), out); });
        }
        done = true;
    });
    OpenGateOnce(done, 2);
    dropper.join();

    // Nothing posted, or a post refused: nothing to read and nothing to wait for.
    DBPending<CT_AlbumInfo> empty;
    EXPECT_EQ(empty.Get(), nullptr);
    DBPending<CT_AlbumInfo> refused([](CT_AlbumInfo* out) { return DBGetAlbumInfoFromAlbumGuid("", out); });
    EXPECT_EQ(refused.Get(), nullptr);
    EXPECT_FALSE(refused.Wait());
}

// The update of a copy: the caller's row may go at once, before the database thread stores.
TEST_F(DBPendingTest, AnAlbumUpdateOfACopyLeavesTheCallersRowFreeAtOnce) {
    HoldDatabaseThread();
    auto live = std::make_unique<CT_AlbumInfo>();
    album_.CopyTo(live.get());
    live->AI_AlbumAc.value = 7;
    ASSERT_TRUE(DBUpdateColumns(*live, RowColumns(*live, {&live->AI_AlbumAc}), &live->AI_AlbumGU));
    live->AI_AlbumAc.value = 8;  // changed and freed before the store runs
    live.reset();
    gate_.Set();
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(AlbumColumn("AI_AlbumAc"), "7");
    CT_AlbumInfo no_id;
    EXPECT_FALSE(DBUpdateColumns(no_id, RowColumns(no_id, {&no_id.AI_AlbumAc}), &no_id.AI_AlbumGU));
}

// Made inside a command on the database thread, where its wait is refused: the read it posted
// is still queued behind that command, and writes its row once it runs. The row stays until
// then, though the DBPending is gone long before.
TEST_F(DBPendingTest, AnOutputWhoseWaitIsRefusedOutlivesTheCommandThatWritesIt) {
    std::atomic<bool> refused{false};
    ASSERT_TRUE(g_DBDispatch.Post(new CLiveFunctionCmd([&refused] {
        DBPending<CT_AlbumInfo> row(
            [](CT_AlbumInfo* out) { return DBGetAlbumInfoFromAlbumGuid(dbtest::TestGuid(0xA1), out); });
        refused = row.Get() == nullptr;
    })));
    EXPECT_TRUE(DBWaitForQueue());
    EXPECT_TRUE(refused.load());
}
