/*
 * Runs the orphan check and the whole maintenance sequence against a real database, with small
 * fake picture files in a temporary folder. Pictures are written and recorded first, then files or
 * folders are taken away on disk, and counts of the remaining rows show what the check removed.
 * The database queue is drained before and after the check, so that the rows are complete when
 * they are read. The tests steer and observe the maintenance code through its hooks, which report
 * progress, close the database and trim the picture cache.
 */
#include "database/db_maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "database/db_albums.h"
#include "database/db_thumbs.h"
#include "db_library_test_support.h"

namespace {

class MaintenanceTest : public dbtest::LibraryTest {
  protected:
    std::string Folder(const std::string& name) {
        const std::string f = pictures_.path() + "/" + name;
        std::filesystem::create_directories(f);
        return f;
    }
    // Adds only the link from album to file; no row is made for the album itself, and the link is
    // enough for the orphan check to keep a picture. A failed assertion here leaves this helper,
    // not the calling test.
    void InAlbum(const std::string& file) { ASSERT_TRUE(DBAddFileToAlbum(album_, file)); }
    bool HasRecord(const std::string& guid) { return Count("FileInfo", "FI_FileGUI = '" + guid + "'") != "0"; }
    bool HasLink(const std::string& guid) { return Count("AlbToFile", "AF_FileGUI = '" + guid + "'") != "0"; }

    testsupport::TempDir pictures_;
    const std::string album_ = dbtest::TestGuid(0xA1B);
};

}  // namespace

TEST_F(MaintenanceTest, OrphanCheckRemovesOnlyTheRecordsOfPicturesThatAreReallyGone) {
    const std::string here = Folder("here");
    const std::string away = Folder("unplugged");
    // Other pictures stay in this folder, so the folder counts as present and the missing gone.jpg
    // as really deleted.
    const std::string gone = dbtest::AddLocalPicture(here, "gone.jpg", 10, 10);
    const std::string loose = dbtest::AddLocalPicture(here, "loose.jpg", 10, 10);
    const std::string avatar = dbtest::AddLocalPicture(here, "me.jpg", 10, 10);
    const std::string kept = dbtest::AddLocalPicture(here, "kept.jpg", 10, 10);
    const std::string offline = dbtest::AddLocalPicture(away, "far.jpg", 10, 10);
    const std::string mount = Folder("mount");
    const std::string unplugged1 = dbtest::AddLocalPicture(mount, "one.jpg", 10, 10);
    const std::string unplugged2 = dbtest::AddLocalPicture(mount, "two.jpg", 10, 10);
    CT_FileInfo remote;
    dbtest::FillFile(&remote, dbtest::TestGuid(0xF00), "remote.jpg", 0);
    ASSERT_TRUE(DBAddFile(&remote, 0));
    // gone.jpg is linked too, so that it loses its records for its missing file and not for being
    // in no album. The loose picture, the avatar and the remote one get no link.
    for (const auto& g : {gone, kept, offline, unplugged1, unplugged2}) InAlbum(g);
    std::filesystem::remove(here + "/gone.jpg");
    std::filesystem::remove_all(away);  // the disk with that folder is not there now
    // A disk unplugged from a mount point that stays: none of the folder's pictures is there.
    std::filesystem::remove(mount + "/one.jpg");
    std::filesystem::remove(mount + "/two.jpg");
    ASSERT_TRUE(DBWaitForQueue());

    std::vector<std::pair<int, int>> counters;
    database::MaintenanceHooks hooks;
    hooks.avatar_guid = avatar;
    hooks.counter = [&](int i, int n) { counters.emplace_back(i, n); };
    ASSERT_TRUE(database::CheckOrphanedFiles(hooks));
    ASSERT_TRUE(DBWaitForQueue());

    EXPECT_FALSE(HasRecord(gone));
    EXPECT_FALSE(HasLink(gone)) << "its album links go with it";
    EXPECT_FALSE(HasRecord(loose)) << "a picture in no album loses its records";
    EXPECT_TRUE(std::filesystem::exists(here + "/loose.jpg")) << "the picture file itself stays";
    EXPECT_TRUE(HasRecord(avatar)) << "the avatar is kept though in no album";
    EXPECT_TRUE(HasRecord(kept));
    EXPECT_TRUE(HasRecord(offline)) << "a picture whose folder is away keeps its records";
    EXPECT_TRUE(HasLink(offline));
    for (const auto& g : {unplugged1, unplugged2}) {
        EXPECT_TRUE(HasRecord(g) && HasLink(g)) << "a folder none of whose pictures is there is away, not emptied";
    }
    EXPECT_TRUE(HasRecord(remote.FI_FileGUI.GetValue())) << "other members' pictures are not touched";
    ASSERT_FALSE(counters.empty());
    // Seven local pictures and the remote one make eight file records; the remote one is counted
    // though it is left alone.
    EXPECT_EQ(counters.back(), std::make_pair(8, 8));
}

TEST_F(MaintenanceTest, WithoutFileRecordsItGoesStraightToPackingAndReindexing) {
    std::vector<int> lines;
    int counter_calls = 0;
    database::MaintenanceHooks hooks;
    hooks.show_line = [&](int line) { lines.push_back(line); };
    hooks.counter = [&](int, int) { ++counter_calls; };
    // The database thread is stopped before the connection goes, so that it cannot run work on a
    // closed database. Returning true lets the packing begin.
    hooks.close_database = [] {
        g_DBDispatch.Stop();
        g_LiveDB.Disconnect();
        return true;
    };
    // The -1 goes into the same list as the progress lines, so one comparison checks the order of
    // both.
    hooks.purge_cache = [&] { lines.push_back(-1); };  // the picture cache is trimmed last
    ASSERT_TRUE(database::RunMaintenance(hooks));
    EXPECT_EQ(lines, (std::vector<int>{database::kLineOrphans, database::kLinePack, database::kLineReindex,
                                       database::kLineCache, -1}));
    EXPECT_GT(counter_calls, 0) << "packing and reindexing count the tables";
    // Maintenance leaves the database closed; opening it again is up to the caller, as the test
    // does next.
    EXPECT_FALSE(g_LiveDB.IsConnected());
    ASSERT_EQ(OpenDatabase(dir_.path(), true), 1) << "the packed database opens again";
}

TEST_F(MaintenanceTest, AFailedCloseStopsBeforePacking) {
    std::vector<int> lines;
    database::MaintenanceHooks hooks;
    hooks.show_line = [&](int line) { lines.push_back(line); };
    // The close is asked for after the orphan check and before packing, so a refusal leaves only
    // the orphan line in the list and makes the whole run return false.
    hooks.close_database = [] { return false; };
    EXPECT_FALSE(database::RunMaintenance(hooks));
    EXPECT_EQ(lines, std::vector<int>{database::kLineOrphans});
}

