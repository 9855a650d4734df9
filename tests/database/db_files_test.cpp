// File records and local paths through the DB functions and the direct helpers, on a real
// database, database thread and picture folder.
#include "database/db_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "database/db_albums.h"
#include "database/db_generic_cmds.h"
#include "database/db_search.h"
#include "db_library_test_support.h"

namespace {

using dbtest::FillFile;
using dbtest::TestGuid;

// Adds nothing to its base; it gives these tests a suite name of their own. GoogleTest makes a new
// fixture object for each test, and the exact row counts below rely on tables that start empty.
class FilesTest : public dbtest::LibraryTest {};

// DBGetFolderGuid stores a folder path with a slash at its end and adds a row when it does not
// know the path, so the first two calls share a row and three calls leave 2. DBGetPathGuid keeps
// the path as given: /srv/share and /srv/share/ are two more rows, 4 in all.
TEST_F(FilesTest, FolderGuidsOneRowPerFolderPath) {
    std::string with_slash, without_slash, other_case, exact1, exact2;
    ASSERT_TRUE(DBGetFolderGuid("/media/photos/", &with_slash));
    ASSERT_TRUE(DBGetFolderGuid("/media/photos", &without_slash));
    ASSERT_TRUE(DBGetFolderGuid("/media/Photos", &other_case));  // a different folder on Linux
    EXPECT_TRUE(IsGuidText(with_slash));
    EXPECT_EQ(with_slash, without_slash);
    EXPECT_NE(with_slash, other_case);
    EXPECT_EQ(Count("LocalPath"), "2");

    ASSERT_TRUE(DBGetPathGuid("/srv/share", &exact1));
    ASSERT_TRUE(DBGetPathGuid("/srv/share/", &exact2));
    EXPECT_NE(exact1, exact2);  // the path exactly as given
    EXPECT_EQ(Count("LocalPath"), "4");

    std::string folder;
    EXPECT_TRUE(DBGetPathnameFromGuid(with_slash, &folder));
    EXPECT_EQ(folder, "/media/photos/");
    EXPECT_FALSE(DBGetPathnameFromGuid(TestGuid(7), &folder));
    EXPECT_EQ(folder, "");

    std::string of_path;
    // The part before the file name, with its slash, is the folder, so this finds the row made
    // above; a bare file name has no such part and is refused.
    ASSERT_TRUE(DBGetFolderGuidOfPath("/media/photos/IMG_0001.JPG", &of_path));
    EXPECT_EQ(of_path, with_slash);
    EXPECT_FALSE(DBGetFolderGuidOfPath("IMG_0001.JPG", &of_path));
    EXPECT_FALSE(DBGetFolderGuid("", &of_path));
    EXPECT_FALSE(DBGetPathGuid("/x/", nullptr));
}

TEST_F(FilesTest, FolderOfAFileComesFromTheCacheOnceKnown) {
    std::string guid;
    ASSERT_TRUE(DBGetFolderGuid("/media/photos", &guid));
    g_LiveDB.FolderCache().RemoveAll();
    std::string folder;
    ASSERT_EQ(1, g_LiveDB.GetFolderOfFile(guid, &folder));  // read through the queue
    EXPECT_EQ(folder, "/media/photos/");
    // Once known, the answer does not touch the database.
    g_DBDispatch.Stop();
    folder.clear();
    ASSERT_EQ(1, g_LiveDB.GetFolderOfFile(guid, &folder));
    EXPECT_EQ(folder, "/media/photos/");
    // The cache does not know this GUID and the stopped queue cannot look it up, so the call
    // returns 0 instead of waiting.
    EXPECT_EQ(0, g_LiveDB.GetFolderOfFile(TestGuid(9), &folder));
}

TEST_F(FilesTest, FileGuidsByFolderAndName) {
    std::string folder;
    ASSERT_TRUE(DBGetFolderGuid("/media/photos", &folder));
    std::string guid = "stale";
    // With 0 as last argument the call only looks: an unknown file is no error, so it returns true
    // and replaces the stale text with an empty one. DBGetFileGuidIfKnown returns false for the
    // same file. With 1 a missing file gets a new GUID and a LocalFile row.
    EXPECT_TRUE(DBGetFileGuid(folder, "a.jpg", &guid, 0));
    EXPECT_EQ(guid, "");
    EXPECT_FALSE(DBGetFileGuidIfKnown(folder, "a.jpg", &guid));

    std::string made;
    ASSERT_TRUE(DBGetFileGuid(folder, "a.jpg", &made, 1));
    EXPECT_TRUE(IsGuidText(made));
    std::string again;
    EXPECT_TRUE(DBGetFileGuidIfKnown(folder, "a.jpg", &again));
    EXPECT_EQ(again, made);
    EXPECT_FALSE(DBGetFileGuidIfKnown(folder, "A.jpg", &again));  // names are case-sensitive

    std::string path_guid, file_guid;
    ASSERT_TRUE(DBGetFileGuidFromPath("/media/photos/a.jpg", &path_guid, &file_guid));
    EXPECT_EQ(path_guid, folder);
    EXPECT_EQ(file_guid, made);
    // Both the folder and the file are new and get their rows. The apostrophe would end a quoted
    // SQL text early if it went in unescaped.
    ASSERT_TRUE(DBGetFileGuidFromPath("/media/new/b'c.jpg", &path_guid, &file_guid));
    EXPECT_NE(path_guid, folder);
    EXPECT_EQ(Count("LocalFile"), "2");
    EXPECT_FALSE(DBGetFileGuidFromPath("nofolder.jpg", &path_guid, &file_guid));
    EXPECT_EQ(file_guid, "");

    std::string full;
    EXPECT_TRUE(DBGetFilenameFromGuid(made, &full));
    EXPECT_EQ(full, "/media/photos/a.jpg");
    EXPECT_FALSE(DBGetFilenameFromGuid(TestGuid(5), &full));
    EXPECT_EQ(full, "");
}

TEST_F(FilesTest, RecordsAddedReadUpdatedAndDeleted) {
    std::string folder;
    ASSERT_TRUE(DBGetFolderGuid("/media/photos", &folder));
    CT_FileInfo row;
    FillFile(&row, TestGuid(0xAB), "it's.jpg", 1, folder);
    ASSERT_TRUE(DBAddFile(&row, 1));
    CT_FileInfo read;
    // Add and read are posted and run in that order, so the read finds the record; its row may be
    // looked at only once DBWaitForQueue has returned, and must live until then.
    ASSERT_TRUE(DBGetFileInfo("000000000000000000000000000000ab", &read));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(read.FI_Name.Value(), "it's.jpg");
    EXPECT_EQ(Count("LocalFile", "LF_Filenam = 'it''s.jpg'"), "1");
    std::string full;
    EXPECT_TRUE(DBGetFilenameFromGuid(TestGuid(0xAB), &full));
    EXPECT_EQ(full, "/media/photos/it's.jpg");

    // Update or add: the second call updates the one record.
    CT_FileInfo changed;
    FillFile(&changed, TestGuid(0xAB), "it's.jpg", 1, folder);
    changed.FI_ResX.value = 800;
    ASSERT_TRUE(DBUpdateOrAddFile(&changed));
    CT_FileInfo fresh;
    FillFile(&fresh, TestGuid(101), "new.jpg", 1, folder);
    ASSERT_TRUE(DBUpdateOrAddFile(&fresh));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("FileInfo"), "2");
    EXPECT_EQ(Count("FileInfo", "FI_ResX = 800"), "1");
    EXPECT_EQ(Count("LocalFile"), "2");
    changed.FI_ResY.value = 600;
    ASSERT_TRUE(DBUpdateFile(&changed));
    CT_FileInfo unknown;
    // Reading an unknown GUID returns true with an empty row, so callers must look at FI_FileGUI
    // to learn whether there was a record. The wait also lets the posted update finish before the
    // count below.
    ASSERT_TRUE(DBGetFileInfoAndWait(TestGuid(555), &unknown));
    EXPECT_EQ(unknown.FI_FileGUI.Value(), "");
    EXPECT_EQ(Count("FileInfo", "FI_ResY = 600"), "1");

    CFilePtrList<CT_FileInfo> in_folder;
    ASSERT_TRUE(DBFetchFilesInPathGuid(folder, &in_folder));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(in_folder.GetCount(), 2);
    ASSERT_NE(in_folder.Lookup("new.jpg"), nullptr);
    EXPECT_EQ(in_folder.Lookup("new.jpg")->FI_FileGUI.Value(), TestGuid(101));

    // Deleting the records leaves the album links and the thumbnail to their own functions.
    ASSERT_TRUE(DBAddFindAlikeSignature(TestGuid(0xAB), "0001", "sig", "20040101 00:00:00"));
    ASSERT_TRUE(DBAddFileToAlbum(TestGuid(1), TestGuid(0xAB)));
    DBDeleteFileRecords(&row);
    EXPECT_EQ(Count("FileInfo"), "1");
    EXPECT_EQ(Count("FindAlike"), "0");
    EXPECT_EQ(Count("LocalFile"), "1");
    EXPECT_EQ(Count("AlbToFile"), "1");

    EXPECT_FALSE(DBAddFile(nullptr, 1));
    EXPECT_FALSE(DBUpdateFile(nullptr));
    EXPECT_FALSE(DBUpdateOrAddFile(nullptr));
    EXPECT_FALSE(DBGetFileInfo(TestGuid(1), nullptr));
    EXPECT_FALSE(DBFetchAllFiles(nullptr));
    EXPECT_FALSE(DBFetchFilesInPathGuid(folder, nullptr));
}

TEST_F(FilesTest, AllRecordsKeepTheFirstRowOfAGuid) {
    CT_FileInfo first, second, other;
    FillFile(&first, TestGuid(1), "first.jpg");
    FillFile(&second, TestGuid(1), "second.jpg");
    FillFile(&other, TestGuid(2), "other.jpg");
    ASSERT_TRUE(DBAddFile(&first, 0));
    ASSERT_TRUE(DBAddFile(&second, 0));
    ASSERT_TRUE(DBAddFile(&other, 0));
    // The map has one entry for each GUID: of the three rows added, first.jpg and other.jpg are
    // kept, and second.jpg is dropped because its GUID is already there.
    CCacheFileGuidToInfoPtr all;
    ASSERT_TRUE(DBFetchAllFiles(&all));
    EXPECT_EQ(all.GetCount(), 2);
    ASSERT_NE(all.Lookup(TestGuid(1)), nullptr);
    EXPECT_EQ(all.Lookup(TestGuid(1))->FI_Name.Value(), "first.jpg");
}

// The trigger refuses each insert into LocalFile. DBAddFile writes that row first and gives up
// when it fails, so no FileInfo record is left without its LocalFile row. Both DBAddFile and the
// wait still return true, so here the refusal shows only in the missing record.
TEST_F(FilesTest, AddingTheLocalFileRowFirstKeepsARefusedOneFromAddingTheRecord) {
    g_LiveDB.ExecSQL("CREATE TRIGGER refuse BEFORE INSERT ON LocalFile BEGIN SELECT RAISE(ABORT, 'no'); END");
    CT_FileInfo row;
    FillFile(&row, TestGuid(1), "a.jpg", 1, TestGuid(2));
    ASSERT_TRUE(DBAddFile(&row, 1));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("FileInfo"), "0");
    std::string guid;
    EXPECT_FALSE(DBGetFileGuid(TestGuid(2), "b.jpg", &guid, 1));
    EXPECT_EQ(guid, "");
}

// RefreshFileInfoIfChanged tells where a picture's file stands.
TEST_F(FilesTest, RefreshTellsCurrentChangedGoneAndOutOfReach) {
    testsupport::TempDir root;
    const std::string here = root.path() + "/here";
    std::filesystem::create_directories(here);
    const std::string guid = dbtest::AddLocalPicture(here, "a.jpg", 640, 480, 1100000000);
    CT_FileInfo row;
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &row));

    // The cases are steps of one story: each starts from the files and the row the one before it
    // left, so their order matters. The third changes nothing and still expects kCurrent, which
    // holds only because the refresh before it put the new date into row too.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool result;
        LocalFileState state;
        int changed;
    } cases[] = {
        {"unchanged", [] {}, true, LocalFileState::kCurrent, 0},
        {"touched", [&] { dbtest::SetFileTime(here + "/a.jpg", 1100000100); }, true,
         LocalFileState::kRefreshed, 1},
        {"touched again, record up to date", [] {}, true, LocalFileState::kCurrent, 0},
        {"folder renamed", [&] { std::filesystem::rename(here, root.path() + "/gone"); }, false,
         LocalFileState::kOutOfReach, 0},
        {"folder back, file deleted",
         [&] {
             // The folder has to be back before the file is removed: a file missing from a folder
             // that is there is kGone, while a missing folder leaves the file's fate open and
             // gives kOutOfReach.
             std::filesystem::rename(root.path() + "/gone", here);
             std::filesystem::remove(here + "/a.jpg");
         },
         false, LocalFileState::kGone, 0},
        {"folder unknown", [&] { row.FI_PathGUI.SetValue(TestGuid(77)); }, false, LocalFileState::kOutOfReach,
         0},
    };
    for (Case& c : cases) {
        c.arrange();
        // Starts at -1, so a 0 below proves that the function set it.
        int changed = -1;
        LocalFileState state = LocalFileState::kCurrent;
        EXPECT_EQ(RefreshFileInfoIfChanged(&row, &changed, &state), c.result) << c.what;
        EXPECT_EQ(state, c.state) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
    // The refresh wrote the new date, and only the refresh wrote anything.
    CT_FileInfo stored;
    // Read again from the database, since the last case altered row in memory only.
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &stored));
    EXPECT_EQ(stored.FI_Date.Value(), FormatTimestamp(1100000100));
    EXPECT_EQ(stored.FI_ResX.value, 640);
}

// The row a refresh is given was read a while ago: what the user stored in it since (here, a
// description written between the read and the refresh) stays, and only what the file says
// is written.
TEST_F(FilesTest, ARefreshWritesWhatTheFileSaysAndNothingElse) {
    testsupport::TempDir root;
    const std::string guid = dbtest::AddLocalPicture(root.path(), "a.jpg", 640, 480, 1100000000);
    CT_FileInfo row;
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &row));
    // Goes straight to the table, so row still holds the old description; a refresh that wrote the
    // whole row back would wipe this text out.
    ASSERT_TRUE(g_LiveDB.ExecSQL("UPDATE FileInfo SET FI_Descrip = 'At the beach' WHERE FI_FileGUI = '" + guid + "'"));
    // The test pictures are plain text, and the 800 in this one comes back as FI_ResX. It is 21
    // characters long, so the checksum expected below is MD5-21.
    const std::string edited = "PIC 800 600 24 edited";
    testsupport::WriteFile(root.path() + "/a.jpg", edited);
    // Writing the file sets its time to now, so the chosen time has to be set afterwards.
    dbtest::SetFileTime(root.path() + "/a.jpg", 1100000100);
    int changed = 0;
    ASSERT_TRUE(RefreshFileInfoIfChanged(&row, &changed));
    EXPECT_EQ(changed, 1);
    CT_FileInfo stored;
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &stored));
    EXPECT_EQ(stored.FI_Descrip.Value(), "At the beach");
    EXPECT_EQ(stored.FI_Date.Value(), FormatTimestamp(1100000100));
    EXPECT_EQ(stored.FI_ResX.value, 800);
    EXPECT_EQ(stored.FI_MD5.Value(), "MD5-" + std::to_string(edited.size()));
}

TEST_F(FilesTest, DirectHelpersDeleteAPicturesRowsAndLinks) {
    std::string folder;
    ASSERT_TRUE(DBGetFolderGuid("/media/photos", &folder));
    CT_FileInfo row;
    FillFile(&row, TestGuid(1), "a.jpg", 1, folder);
    ASSERT_TRUE(DBAddFile(&row, 1));
    ASSERT_TRUE(DBAddFileToAlbum(TestGuid(9), TestGuid(1)));
    ASSERT_TRUE(DBAddFindAlikeSignature(TestGuid(1), "0001", "s", ""));

    std::string path;
    ASSERT_TRUE(GetFileFullPath(row, &path));
    EXPECT_EQ(path, "/media/photos/a.jpg");
    // No LocalPath row has this folder's GUID, so no path can be put together.
    CT_FileInfo nowhere;
    FillFile(&nowhere, TestGuid(2), "b.jpg", 1, TestGuid(3));
    EXPECT_FALSE(GetFileFullPath(nowhere, &path));

    // Goes further than DBDeleteFileRecords, which leaves the album link in place.
    DeleteFileAndLinks(row);
    EXPECT_EQ(Count("FileInfo"), "0");
    EXPECT_EQ(Count("LocalFile"), "0");
    EXPECT_EQ(Count("FindAlike"), "0");
    EXPECT_EQ(Count("AlbToFile"), "0");
    EXPECT_EQ(Count("LocalPath"), "1");  // folders stay
}

}  // namespace
