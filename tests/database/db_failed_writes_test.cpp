// Writes the database refuses for want of room: the thread that posted them hears it at its
// next wait, with the engine's words, and no other thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "db_test_support.h"

namespace {

class DBFailedWritesTest : public dbtest::RunningDatabaseTest {
  protected:
    // The file may grow no further: every write that needs a page more is refused "full".
    void FillUp() { ASSERT_TRUE(g_LiveDB.ExecSQL("PRAGMA max_page_count=1")); }
    void MakeRoom() { ASSERT_TRUE(g_LiveDB.ExecSQL("PRAGMA max_page_count=1000000")); }

    static std::unique_ptr<CT_AlbumInfo> AlbumRow(int i) {
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue("ALBUM" + std::to_string(i));
        row->AI_AlbumNa.SetValue("Album " + std::to_string(i));
        row->AI_AlbumDe.SetValue(std::string(3000, 'd'));  // a page of its own, about
        return row;
    }
    std::string StoredAlbums() { return dbtest::QueryFile(DatabaseFile(), "SELECT COUNT(*) FROM AlbumInfo"); }
};

TEST_F(DBFailedWritesTest, PostedWritesThatCannotBeStoredFailTheirPostersWaitOnce) {
    FillUp();
    std::atomic<bool> stop{false};
    std::atomic<int> reads = 0, reader_failures = 0;
    // A thread that only reads meanwhile, its commands mixed into the same batches.
    std::thread reader([&] {
        while (!stop) {
            CT_AlbumInfo row;
            if (!DBGetAlbumInfoFromAlbumGuid("ALBUM1", &row) || !DBWaitForQueue()) ++reader_failures;
            ++reads;
        }
    });
    std::vector<std::unique_ptr<CT_AlbumInfo>> rows;
    for (int i = 0; i < 40; ++i) {
        rows.push_back(AlbumRow(i));
        ASSERT_TRUE(DBAddAlbumInfo(rows.back().get()));  // posted: accepted, not yet done
    }
    EXPECT_FALSE(DBWaitForQueue());
    EXPECT_NE(DBLastWorkFailure().find("database or disk is full"), std::string::npos) << DBLastWorkFailure();
    EXPECT_TRUE(DBWaitForQueue()) << "a failure is told once";
    EXPECT_EQ(DBLastWorkFailure(), "");
    while (reads < 20) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(reader_failures, 0);
    const int stored = std::stoi(StoredAlbums());  // the first may have fitted a page there was
    EXPECT_LT(stored, 40);

    // Room again: the same writes stand, and their wait says so.
    MakeRoom();
    for (const auto& row : rows) ASSERT_TRUE(DBAddAlbumInfo(row.get()));
    EXPECT_TRUE(DBWaitForQueue());
    EXPECT_EQ(StoredAlbums(), std::to_string(stored + 40));
}

TEST_F(DBFailedWritesTest, AWaitingCallAndAWriteRunInPlaceFailToo) {
    FillUp();
    // Nothing queued: the call runs on this thread, outside the database thread's batches.
    CT_Email row;
    row.EM_Guid.SetValue("E1");
    row.EM_Name.SetValue(std::string(5000, 'n'));
    EXPECT_NE(DBSimpleAdd(&row), 1);
    EXPECT_NE(DBLastWorkFailure().find("database or disk is full"), std::string::npos);
    EXPECT_TRUE(DBWaitForQueue());
}

}  // namespace
