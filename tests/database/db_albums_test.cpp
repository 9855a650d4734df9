// Albums and album membership through the DB functions, on a real database and thread.
#include "database/db_albums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/registered_messages.h"
#include "database/db_generic_cmds.h"
#include "db_library_test_support.h"
#include "platform/ascii.h"

namespace {

using dbtest::FillAlbum;
using dbtest::FillFile;
using dbtest::TestGuid;

// Each helper posts one change and waits for the queue, so the row is in the database before the
// test goes on and Count can see it. A failed ASSERT inside a helper leaves only the helper, not
// the test that called it.
class AlbumsTest : public dbtest::LibraryTest {
  protected:
    void AddAlbum(const std::string& guid, const std::string& name, const char* type,
                  const std::string& user = TestGuid(0xA11CE)) {
        CT_AlbumInfo row;
        FillAlbum(&row, guid, name, type, user);
        ASSERT_TRUE(DBAddAlbumInfo(&row));
        ASSERT_TRUE(DBWaitForQueue());
    }
    void AddRemoteFile(const std::string& guid, const std::string& name) {
        CT_FileInfo row;
        FillFile(&row, guid, name);
        ASSERT_TRUE(DBAddFile(&row, 0));
        ASSERT_TRUE(DBWaitForQueue());
    }
    void Link(const std::string& album, const std::string& file) {
        ASSERT_TRUE(DBAddFileToAlbum(album, file));
        ASSERT_TRUE(DBWaitForQueue());
    }
};

TEST(AlbumPredicates, TypesAndOfflineCodes) {
    struct Case {
        const char* type;
        const char* offline;
        bool local, shared, online_shared;
    } cases[] = {
        {"0001", "", true, false, false},
        {"1001", "", true, false, false},
        {"0002", "0002", false, true, true},
        {"0003", "", false, true, true},
        {"0003", "0001", false, true, false},
        {"0007", "", false, false, false},  // built-in "Private Pictures"
        {"0008", "", false, false, false},
        {"001", "", false, false, false},
    };
    // In these rows types 0001 and 1001 are local, and 0002 and 0003 are shared. A shared album
    // counts as online unless its offline code is 0001, so 0003 with an empty code is online and
    // 0003 with 0001 is not. The three-character 001 matches nothing.
    for (const Case& c : cases) {
        CT_AlbumInfo row;
        row.AI_AlbumTy.SetValue(c.type);
        row.AI_Offline.SetValue(c.offline);
        EXPECT_EQ(IsLocalAlbum(&row), c.local) << c.type;
        EXPECT_EQ(IsSharedAlbum(&row), c.shared) << c.type;
        EXPECT_EQ(IsOnlineSharedAlbum(&row), c.online_shared) << c.type << "/" << c.offline;
    }
    EXPECT_FALSE(IsLocalAlbum(nullptr));
    EXPECT_FALSE(IsSharedAlbum(nullptr));
    EXPECT_FALSE(IsOnlineSharedAlbum(nullptr));
}

TEST_F(AlbumsTest, CreateListUpdateAndDeleteAlbums) {
    const std::string me = TestGuid(0xA11CE);
    AddAlbum(TestGuid(1), "Holidays", "0001");
    AddAlbum(TestGuid(2), "Shared", "0002");
    // Owned by another user than `me`, so the fetch below must list three of the four albums.
    AddAlbum(TestGuid(3), "Someone else's", "0002", TestGuid(0xBEEF));
    AddAlbum(PublicPicturesAlbumGuid, "Public Pictures", "0008");

    dbtest::WatchedCollection albums;
    ASSERT_TRUE(DBFetchAlbums(me, TestGuid(0xB0B), albums.collection));
    ASSERT_TRUE(DBWaitForQueue());
    std::vector<std::string> keys = albums.Keys();
    // The order of the listing is not under test. After sorting, the expected list relies on the
    // built-in GUID coming after the two small test GUIDs.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{TestGuid(1), TestGuid(2), PublicPicturesAlbumGuid}));
    EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), 3);
    CLiveObject* object = nullptr;
    // Lookup gives the caller a reference, which the Release below hands back; `album` points to
    // the same object and is not used after that.
    ASSERT_TRUE(albums.collection->Lookup(GuidKey::FromText(TestGuid(2)), &object));
    auto* album = dynamic_cast<CLiveAlbumObject*>(object);
    ASSERT_TRUE(album && album->GetData<CT_AlbumInfo>());
    EXPECT_EQ(album->GetData<CT_AlbumInfo>()->AI_AlbumNa.Value(), "Shared");
    object->Release();

    // Built-in albums are found by their GUID in any letter case, and are neither local
    // nor shared albums.
    CT_AlbumInfo row;
    std::string lower = PublicPicturesAlbumGuid;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    ASSERT_TRUE(DBGetAlbumInfoFromAlbumGuid(lower, &row));
    // The read is queued and fills the caller's row later. The row has to outlive this wait and
    // holds the result only after it.
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_TRUE(core::IsBuiltInAlbumGuid(row.AI_AlbumGU.Value()));
    EXPECT_FALSE(IsLocalAlbum(&row) || IsSharedAlbum(&row));

    CT_AlbumInfo named;
    ASSERT_TRUE(DBGetNamedAlbumInfo("Holidays", &named));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(named.AI_AlbumGU.Value(), TestGuid(1));
    // The apostrophe is deliberate input: the name has to reach the database and come back
    // unchanged although a quote ends a text in SQL.
    named.AI_AlbumNa.SetValue("Holidays '04");
    ASSERT_TRUE(DBUpdateAlbumInfo(&named));
    CT_AlbumInfo reread;
    // Posted without a wait after the update. The read sees the new name because the queue handles
    // the two commands in the order they were posted.
    ASSERT_TRUE(DBGetAlbumInfoFromAlbumGuid(TestGuid(1), &reread));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(reread.AI_AlbumNa.Value(), "Holidays '04");

    // Deleting an album takes its links along but leaves its card thumbnail.
    AddRemoteFile(TestGuid(100), "a.jpg");
    Link(TestGuid(1), TestGuid(100));
    Link(TestGuid(2), TestGuid(100));
    CT_FileGUIDToThumbnail card;
    card.FT_FILEGUI.SetValue(TestGuid(1));
    ASSERT_EQ(1, DBSimpleAdd(&card));
    EXPECT_TRUE(DBDeleteAlbum(TestGuid(1)));
    CT_AlbumInfo gone;
    // Posting the read succeeds even though the album is gone. That nothing was found shows only
    // in the row, whose GUID stays empty.
    ASSERT_TRUE(DBGetAlbumInfoFromAlbumGuid(TestGuid(1), &gone));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(gone.AI_AlbumGU.Value(), "");
    // Two links were made, one per album; the one left belongs to album 2. The picture's own
    // record also survives, as the FileInfo count shows.
    EXPECT_EQ(Count("AlbToFile"), "1");
    EXPECT_EQ(Count("FILETOTHMB"), "1");
    EXPECT_EQ(Count("FileInfo"), "1");
}

TEST_F(AlbumsTest, ArgumentsThatPostNothing) {
    CT_AlbumInfo row;
    EXPECT_FALSE(DBFetchAlbums(TestGuid(1), TestGuid(2), nullptr));
    EXPECT_FALSE(DBAddAlbumInfo(nullptr));
    EXPECT_FALSE(DBUpdateAlbumInfo(nullptr));
    EXPECT_FALSE(DBDeleteAlbum(""));
    EXPECT_FALSE(DBGetAlbumInfoFromAlbumGuid("", &row));
    EXPECT_FALSE(DBGetAlbumInfoFromAlbumGuid(TestGuid(1), nullptr));
    EXPECT_FALSE(DBGetNamedAlbumInfo("x", nullptr));
    EXPECT_FALSE(DBFetchFilesInAlbum(TestGuid(1), nullptr, nullptr));
    EXPECT_FALSE(DBFetchFileGuidsInAlbum(TestGuid(1), nullptr, 4));
    EXPECT_FALSE(DBFetchFileGuidsInAlbumToCache(TestGuid(1), nullptr));
    EXPECT_FALSE(DBGetFirstFileInAlbum(TestGuid(1), nullptr));
    EXPECT_FALSE(DBFetchAlbumsWithFile(TestGuid(1), nullptr));
    EXPECT_FALSE(DBAddFilesToAlbum(TestGuid(1), nullptr));
    EXPECT_FALSE(DBAddAlbumWithFiles(&row, nullptr));
    EXPECT_FALSE(DBAddAlbumWithFiles(nullptr, nullptr));
    EXPECT_FALSE(DBUpdateAlbumWithFiles(nullptr, nullptr));
    // Draining the queue before counting gives a command posted by mistake the chance to run and
    // show up as a row. DBAddAlbumWithFiles with a valid row and no collection is the case to
    // watch, since it could store the album before noticing the missing list.
    EXPECT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("AlbumInfo"), "0");
}

TEST_F(AlbumsTest, MembershipIsOneLinkPerPairWhateverTheCase) {
    AddAlbum(TestGuid(1), "A", "0001");
    AddAlbum(TestGuid(2), "B", "0001");
    AddRemoteFile("ABCDEF0123456789ABCDEF0123456789", "x.jpg");
    Link(TestGuid(1), "ABCDEF0123456789ABCDEF0123456789");
    Link(TestGuid(1), "ABCDEF0123456789ABCDEF0123456789");  // refused by the unique pair
    Link(TestGuid(2), "ABCDEF0123456789ABCDEF0123456789");
    // Three Link calls leave two rows. Link asserts success for the repeated pair too, so the
    // return value of DBAddFileToAlbum does not tell whether a row was added; only the count does.
    EXPECT_EQ(Count("AlbToFile"), "2");

    EXPECT_TRUE(DBIsFileInAlbum(TestGuid(1), "abcdef0123456789abcdef0123456789"));
    EXPECT_FALSE(DBIsFileInAlbum(TestGuid(3), "ABCDEF0123456789ABCDEF0123456789"));
    EXPECT_FALSE(DBIsFileInAlbum(TestGuid(1), TestGuid(9)));

    CGuidCache albums;
    albums.Init();
    // The cache is read straight after this call, so the result must be complete on return.
    // DBGetFirstFileInAlbum below is different: its rows are read only after DBWaitForQueue.
    ASSERT_TRUE(DBFetchAlbumsWithFile("ABCDEF0123456789ABCDEF0123456789", &albums));
    EXPECT_EQ(albums.GetCount(), 2);
    EXPECT_TRUE(albums.Lookup(TestGuid(2), nullptr));

    CT_FileInfo first;
    ASSERT_TRUE(DBGetFirstFileInAlbum(TestGuid(2), &first));
    CT_FileInfo none;
    ASSERT_TRUE(DBGetFirstFileInAlbum(TestGuid(3), &none));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(first.FI_Name.Value(), "x.jpg");
    // Album 3 has no links. The call still returned true, and the untouched row is the sign that
    // there is no first file.
    EXPECT_EQ(none.FI_FileGUI.Value(), "");
}

// Read in slices, a large album's file GUIDs come back whole, once each and in file-GUID order
// (letter case aside), as the one-command read lists them, whether or not the slice size
// divides their count; dead links and other albums' links stay out.
TEST_F(AlbumsTest, FileGuidsOfALargeAlbumInSlices) {
    const std::string album = TestGuid(1);
    AddAlbum(album, "Large", "0001");
    AddAlbum(TestGuid(2), "Beside", "0001");
    // Fills album 1 with 12000 links in one statement. 7919 and 100003 share no factor, so (i *
    // 7919) % 100003 gives a different value for each i, and not in rising order: i = 12 gives
    // 95028 and i = 13 gives 2944. Rows therefore go in unsorted, and a read that merely followed
    // insertion order would fail. Album 2 gets 50 links that must not appear in album 1's list.
    ASSERT_TRUE(
        g_LiveDB.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
                         "INSERT INTO AlbToFile SELECT '" +
                         album +
                         "', printf('%032X', (i * 7919) % 100003) FROM n "
                         "UNION ALL SELECT '" +
                         TestGuid(2) + "', printf('%032X', i) FROM n WHERE i <= 50"));
    Link(album, "<UNKNOWN>");
    Link(album, "0000000000000000000000000000abcd");  // a GUID stored in small letters
    // The slices first: the one-command read drops the dead link from the database.
    std::vector<std::vector<std::string>> sliced;
    // Measured against the 12001 live GUIDs, slices of 4000 leave one over, slices of 7 leave
    // three over, and 12002 is enough to take them all at once.
    const std::size_t slices[] = {kAlbumLinkSlice, 4000, 7, 12002};
    for (std::size_t slice : slices) {
        sliced.emplace_back();
        // No DBWaitForQueue follows, since the sliced read has filled its list when it returns.
        // The pointer to the last element is used only during this call, so the next emplace_back
        // may move the lists.
        ASSERT_TRUE(DBFetchFileGuidsInAlbumInSlices(album, &sliced.back(), slice)) << slice;
    }
    CGuidList whole;
    ASSERT_TRUE(DBFetchFileGuidsInAlbum(album, &whole, -1) && DBWaitForQueue());
    std::vector<std::string> expected;
    for (int i = 0; i < whole.GetCount(); ++i) expected.push_back(whole.GetAt(i));
    // The 12000 generated GUIDs plus the one stored in small letters; the `<UNKNOWN>` link is not
    // among them.
    ASSERT_EQ(expected.size(), 12001u);
    // Folding to upper case puts the small-letter GUID ending in abcd where ABCD belongs. Plain
    // byte order would place it after one ending in B000, because small letters follow capitals in
    // ASCII. The sort also means that the order of the one-command read is not checked here.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return platform::AsciiUpper(a) < platform::AsciiUpper(b);
    });
    for (std::size_t i = 0; i < sliced.size(); ++i)
        EXPECT_EQ(sliced[i], expected) << "slices of " << slices[i];
    std::vector<std::string> none;
    // An album without links is a success with an empty list, while a missing list or a slice size
    // of 0 is refused. A caller can therefore tell an empty album from a bad call.
    EXPECT_TRUE(DBFetchFileGuidsInAlbumInSlices(TestGuid(3), &none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(DBFetchFileGuidsInAlbumInSlices(album, nullptr));
    EXPECT_FALSE(DBFetchFileGuidsInAlbumInSlices(album, &none, 0));
}

TEST_F(AlbumsTest, FileGuidsOfAnAlbumIntoAListOrACache) {
    AddAlbum(TestGuid(1), "Ten", "0001");
    for (unsigned i = 1; i <= 10; ++i) Link(TestGuid(1), TestGuid(100 + i));
    CGuidList card;
    // The last argument limits the number of GUIDs: 4 takes the first four of the ten and -1 takes
    // them all. The four reads are queued together and share the one wait below, so their targets
    // must all live until then.
    ASSERT_TRUE(DBFetchFileGuidsInAlbum(TestGuid(1), &card, 4));
    CGuidList all;
    ASSERT_TRUE(DBFetchFileGuidsInAlbum(TestGuid(1), &all, -1));
    CGuidCache cache;
    cache.Init();
    ASSERT_TRUE(DBFetchFileGuidsInAlbumToCache(TestGuid(1), &cache));
    CGuidCache no_map;  // a cache without its map stores nothing
    ASSERT_TRUE(DBFetchFileGuidsInAlbumToCache(TestGuid(1), &no_map));
    ASSERT_TRUE(DBWaitForQueue());
    ASSERT_EQ(card.GetCount(), 4);
    // Links were made for 101 to 110, so the limited read has to return 101, 102, 103 and 104, in
    // that order.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(card.GetAt(i), TestGuid(101 + i));
    EXPECT_EQ(all.GetCount(), 10);
    EXPECT_EQ(cache.GetCount(), 10);
    EXPECT_EQ(no_map.GetCount(), 0);
}

TEST_F(AlbumsTest, DeadLinksGoFromEveryAlbumWhenOneIsListed) {
    AddAlbum(TestGuid(1), "A", "0002");
    AddAlbum(TestGuid(2), "B", "0002");
    AddRemoteFile(TestGuid(100), "remote.jpg");
    Link(TestGuid(1), TestGuid(100));
    Link(TestGuid(1), kUnknownFileGuid);
    Link(TestGuid(2), kUnknownFileGuid);
    Link(TestGuid(1), TestGuid(101));  // a link to a picture without a record

    dbtest::WatchedCollection pictures;
    // Starts at -1, a value the checks never expect, so that 1 (the listing altered the database)
    // and 0 (it did not) both prove that the flag was written.
    int changed = -1;
    ASSERT_TRUE(DBFetchFilesInAlbum(TestGuid(1), pictures.collection, &changed));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(pictures.Keys(), (std::vector<std::string>{TestGuid(100)}));
    ASSERT_NE(pictures.Row(TestGuid(100)), nullptr);
    EXPECT_EQ(pictures.Row(TestGuid(100))->FI_Name.Value(), "remote.jpg");
    EXPECT_EQ(Count("AlbToFile", "AF_FileGUI = '<UNKNOWN>'"), "0");
    // Only the `<UNKNOWN>` links are removed, in album 2 as well as in the listed one. A link
    // whose picture merely has no record is left out of the listing but stays stored, so a record
    // arriving later still finds its link.
    EXPECT_EQ(Count("AlbToFile", "AF_FileGUI = '" + TestGuid(101) + "'"), "1");
    // The additions arrive as one batch, then a reset.
    EXPECT_EQ(pictures.window->Take(), (std::vector<std::vector<std::intptr_t>>{{0, 1, 1}, {3}}));

    // Listing again changes nothing and keeps one entry per picture.
    ASSERT_TRUE(DBFetchAlbumFiles(TestGuid(1), pictures.collection));
    ASSERT_TRUE(DBFetchFilesInAlbum(TestGuid(1), pictures.collection, &changed));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(changed, 0);
    // Two more listings went into a collection that already held the picture. Entries are keyed by
    // GUID, so the picture is still there once.
    EXPECT_EQ(pictures.collection->GetCount(), 1);
}

// A listing tells a picture deleted from its folder (its records go) from a picture whose
// whole folder is out of reach for now (it is left out and keeps its records).
TEST_F(AlbumsTest, ListingLocalPicturesFollowsTheFilesOnDisk) {
    testsupport::TempDir root;
    const std::string here = root.path() + "/here";
    const std::string away = root.path() + "/away";
    std::filesystem::create_directories(here);
    std::filesystem::create_directories(away);
    AddAlbum(TestGuid(1), "Local", "0001");
    const std::string kept = dbtest::AddLocalPicture(here, "kept.jpg", 640, 480);
    const std::string deleted = dbtest::AddLocalPicture(here, "deleted.jpg", 640, 480);
    const std::string unmounted = dbtest::AddLocalPicture(away, "unmounted.jpg", 640, 480);
    for (const std::string& guid : {kept, deleted, unmounted}) Link(TestGuid(1), guid);
    // No row was added for album 2, yet the link is stored. It shows that removing the deleted
    // picture reaches links outside the album being listed.
    Link(TestGuid(2), deleted);

    std::filesystem::remove(here + "/deleted.jpg");
    std::filesystem::rename(away, root.path() + "/elsewhere");  // the disk is unplugged
    // A folder that exists is therefore no proof that its missing pictures were deleted: `away` is
    // present but empty and unmounted.jpg keeps its records, whereas `here` still holds kept.jpg
    // and the records of deleted.jpg go.
    std::filesystem::create_directories(away);                  // and its empty mount point stays

    dbtest::WatchedCollection pictures;
    int changed = -1;
    ASSERT_TRUE(DBFetchFilesInAlbum(TestGuid(1), pictures.collection, &changed));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(pictures.Keys(), (std::vector<std::string>{kept}));
    EXPECT_EQ(Count("FileInfo", "FI_FileGUI = '" + deleted + "'"), "0");
    EXPECT_EQ(Count("LocalFile", "LF_FileGUI = '" + deleted + "'"), "0");
    EXPECT_EQ(Count("AlbToFile", "AF_FileGUI = '" + deleted + "'"), "0");  // from every album
    EXPECT_EQ(Count("FileInfo", "FI_FileGUI = '" + unmounted + "'"), "1");
    EXPECT_EQ(Count("AlbToFile", "AF_FileGUI = '" + unmounted + "'"), "1");

    // The disk is back: the picture is listed again, and nothing needed changing.
    std::filesystem::remove(away);
    std::filesystem::rename(root.path() + "/elsewhere", away);
    dbtest::WatchedCollection again;
    // `changed` still holds 1 from the first listing, so the 0 expected below has to be written by
    // this one. The fresh collection must receive both kept.jpg and unmounted.jpg.
    ASSERT_TRUE(DBFetchFilesInAlbum(TestGuid(1), again.collection, &changed));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(again.collection->GetCount(), 2);
    EXPECT_NE(again.Row(unmounted), nullptr);
}

TEST_F(AlbumsTest, ListingRefreshesThePictureOfAChangedFile) {
    testsupport::TempDir folder;
    AddAlbum(TestGuid(1), "Local", "0001");
    const std::string guid = dbtest::AddLocalPicture(folder.path(), "photo.jpg", 640, 480);
    Link(TestGuid(1), guid);
    // What was made of the old picture: a stored thumbnail, a cached rendition, a disk copy.
    CT_FileGUIDToThumbnail thumb;
    thumb.FT_FILEGUI.SetValue(guid);
    ASSERT_EQ(1, DBSimpleAdd(&thumb));
    CLiveImageDescriptor descriptor;
    descriptor.SetGuid(CGuid().Set(guid));
    descriptor.SetSize(96, 96);
    cache_.Insert(descriptor, std::make_shared<CLiveImageObject>(dbtest::FakeJpeg(96, 72), 96, 72));
    const std::string disk_copy = folder.File(guid + "_256.JPG");
    testsupport::WriteFile(disk_copy, "old rendition");
    // Tells the fixture's file cache which disk file belongs to this picture, so the refresh can
    // find the copy by GUID and delete it.
    file_cache_.files[guid] = {disk_copy};

    const std::string path = folder.File("photo.jpg");
    // The expected record comes from this text: 1024 by 768 at depth 32 from its numbers, and size
    // 30 from its length of 30 bytes, which also appears in the MD5 value checked below.
    testsupport::WriteFile(path, "PIC 1024 768 32 and more bytes");
    // A fixed time makes the stored date predictable, and marks the file as changed whatever the
    // clock says during the run.
    dbtest::SetFileTime(path, 1200000000);

    dbtest::WatchedCollection pictures;
    int changed = -1;
    ASSERT_TRUE(DBFetchFilesInAlbum(TestGuid(1), pictures.collection, &changed));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(changed, 1);
    CT_FileInfo stored;
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &stored));
    EXPECT_EQ(stored.FI_Date.Value(), FormatTimestamp(1200000000));
    EXPECT_EQ(stored.FI_Size.value, 30);
    EXPECT_EQ(stored.FI_ResX.value, 1024);
    EXPECT_EQ(stored.FI_ResY.value, 768);
    EXPECT_EQ(stored.FI_ColorDe.value, 32);
    EXPECT_EQ(stored.FI_MD5.Value(), "MD5-30");
    ASSERT_NE(pictures.Row(guid), nullptr);
    EXPECT_EQ(pictures.Row(guid)->FI_ResX.value, 1024);
    // The stored thumbnail, the cached rendition and the disk copy were all made from the old
    // contents. Had any of them stayed, the program could go on showing the old picture beside the
    // new record.
    EXPECT_EQ(Count("FILETOTHMB"), "0");
    EXPECT_EQ(cache_.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(disk_copy));
}

TEST_F(AlbumsTest, AlbumsMadeAndExtendedFromACollectionOfPictures) {
    dbtest::WatchedCollection chosen;
    for (unsigned i = 1; i <= 3; ++i) {
        auto* item = new CLiveThumbObject(GuidKey::FromText(TestGuid(100 + i)));
        auto* row = new CT_FileInfo;
        FillFile(row, TestGuid(100 + i), "p" + std::to_string(i) + ".jpg");
        item->SetFileInfo(row);
        chosen.collection->AddObject(item);
    }
    chosen.collection->AddObject(
        new CLiveAlbumObject(GuidKey::FromText(TestGuid(999))));  // no file row: skipped

    // The records of the chosen pictures are stored and linked in one go.
    std::vector<CLiveObject*> objects;
    // GetObjects hands out references that the caller must give back, so ReleaseLiveObjects
    // follows once the update is done with them.
    chosen.collection->GetObjects(&objects);
    DBMassAlbumUpdate(objects, TestGuid(2), chosen.collection);
    ReleaseLiveObjects(objects);
    // Four objects went in, but the album object carries no file row and produces neither a record
    // nor a link.
    EXPECT_EQ(Count("FileInfo"), "3");
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + TestGuid(2) + "'"), "3");

    CT_AlbumInfo album;
    FillAlbum(&album, TestGuid(1), "New", "0001");
    EXPECT_TRUE(DBAddAlbumWithFiles(&album, chosen.collection));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("AlbumInfo"), "1");
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + TestGuid(1) + "'"), "3");

    album.AI_AlbumNa.SetValue("Renamed");
    auto* extra = new CLiveThumbObject(GuidKey::FromText(TestGuid(104)));
    auto* row = new CT_FileInfo;
    FillFile(row, TestGuid(104), "p4.jpg");
    extra->SetFileInfo(row);
    chosen.collection->AddObject(extra);
    EXPECT_TRUE(DBUpdateAlbumWithFiles(&album, chosen.collection));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("AlbumInfo", "AI_AlbumNa = 'Renamed'"), "1");
    // The three earlier pictures are already linked and are not linked twice; only p4.jpg adds a
    // row.
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + TestGuid(1) + "'"), "4");

    // An album row that cannot be stored is reported, and nothing is linked to it.
    CT_AlbumInfo second;
    FillAlbum(&second, TestGuid(3), "Fails", "0001");
    dbtest::WatchedCollection none;
    // The trigger makes every insert into AlbumInfo fail inside the database, so the arguments are
    // valid and the failure comes from the store itself. It stays in place for the rest of the
    // test.
    g_LiveDB.ExecSQL("CREATE TRIGGER refuse BEFORE INSERT ON AlbumInfo BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(DBAddAlbumWithFiles(&second, chosen.collection));
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + TestGuid(3) + "'"), "0");
}

// A merge of one member's list stores nothing over a picture another member's record holds,
// even when that record came after the caller looked.
TEST_F(AlbumsTest, AMassUpdateLeavesAnotherOwnersPictureAlone) {
    CT_FileInfo theirs;
    FillFile(&theirs, TestGuid(100), "theirs.jpg");
    theirs.FI_IsLocal.value = 0;
    theirs.FI_OwnCGui.SetValue(TestGuid(0xA));
    ASSERT_TRUE(DBAddFile(&theirs, 0));

    dbtest::WatchedCollection listed;
    std::vector<CLiveObject*> objects;
    for (unsigned i : {100u, 101u}) {
        auto* item = new CLiveThumbObject(GuidKey::FromText(TestGuid(i)));
        auto* row = new CT_FileInfo;
        FillFile(row, TestGuid(i), "mine.jpg");
        row->FI_IsLocal.value = 0;
        row->FI_OwnCGui.SetValue(TestGuid(0xB));
        item->SetFileInfo(row);
        listed.collection->AddObject(item);
        // These are plain pointers to items that the collection keeps, so no ReleaseLiveObjects
        // follows here, unlike for a list obtained from GetObjects.
        objects.push_back(item);
    }
    DBMassAlbumUpdate(objects, TestGuid(2), listed.collection);
    CT_FileInfo stored;
    ASSERT_TRUE(DBGetFileInfoAndWait(TestGuid(100), &stored));
    EXPECT_EQ(stored.FI_Name.Value(), "theirs.jpg");
    EXPECT_EQ(stored.FI_OwnCGui.Value(), TestGuid(0xA));
    // Both pictures were offered, 100 and 101. Refusing to overwrite 100 also means not linking
    // it, so only 101 joins the album.
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + TestGuid(2) + "'"), "1") << "only his own picture";
    ASSERT_TRUE(DBGetFileInfoAndWait(TestGuid(101), &stored));
    EXPECT_EQ(stored.FI_OwnCGui.Value(), TestGuid(0xB));
}

TEST_F(AlbumsTest, ChangedPicturesLoseTheirRenditionsInAMassUpdate) {
    CT_FileInfo old_row;
    FillFile(&old_row, TestGuid(100), "p.jpg");
    ASSERT_TRUE(DBAddFile(&old_row, 0));
    CT_FileGUIDToThumbnail thumb;
    thumb.FT_FILEGUI.SetValue(TestGuid(100));
    ASSERT_EQ(1, DBSimpleAdd(&thumb));

    auto rendition = std::make_shared<CLiveImageObject>(dbtest::FakeJpeg(96, 96), 96, 96);
    dbtest::WatchedCollection shown;
    auto* item = new CLiveThumbObject(GuidKey::FromText(TestGuid(100)));
    auto* row = new CT_FileInfo;
    FillFile(row, TestGuid(100), "p.jpg");
    row->FI_Date.SetValue("20050101 10:00:00");  // the file changed since it was stored
    item->SetFileInfo(row);
    // The item and the cache share one image. Both have to let go of it, since either alone could
    // still supply the outdated rendition.
    item->SetRendition(rendition);
    shown.collection->AddObject(item);
    CLiveImageDescriptor descriptor;
    descriptor.SetGuid(CGuid().Set(TestGuid(100)));
    cache_.Insert(descriptor, rendition);
    // Empties the messages caused by the setup, so the check at the end sees only what the mass
    // update sent.
    shown.window->Take();

    DBMassAlbumUpdate({item}, TestGuid(1), shown.collection);
    EXPECT_FALSE(item->HasRendition());
    EXPECT_EQ(cache_.Count(), 0u);
    EXPECT_EQ(Count("FILETOTHMB"), "0");
    EXPECT_EQ(Count("FileInfo", "FI_Date = '20050101 10:00:00'"), "1");
    EXPECT_EQ(shown.window->Take(), (std::vector<std::vector<std::intptr_t>>{{2, 1, 1}}));
}

// A change of an album writes the columns it made and no other: a column another writer
// stored between the read and the store (here, while the change is made) keeps what he stored,
// whether the albums collection holds the album (its row then lags behind the database) or
// the album is read from the database.
TEST_F(AlbumsTest, AChangeOfAnAlbumStoresOnlyTheColumnsItMade) {
    const std::string me = TestGuid(0xA11CE);
    const std::string machine = TestGuid(0xB0B);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held in the albums collection" : "read from the database");
        const std::string guid = TestGuid(held ? 1 : 2);
        AddAlbum(guid, "Trip", "0002");
        std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(TestGuid(0xC0)));
        if (held) {
            ASSERT_TRUE(DBFetchAlbums(me, machine, albums.get()) && DBWaitForQueue());
            // FindIndex gives 0 for an album the collection does not hold, so this makes sure that
            // the first pass really takes the held row.
            ASSERT_NE(albums->FindIndex(GuidKey::FromText(guid)), 0);
        }
        CT_AlbumInfo changed;
        // A collection makes the change start from the held row, and null makes it start from the
        // database. The callback edits the row it is given and returns true to have it stored;
        // `changed` receives the result.
        EXPECT_TRUE(DBChangeAlbum(
            held ? albums.get() : nullptr, guid,
            [&](CT_AlbumInfo& row) {
                // The album is made private meanwhile, by a writer that does not hold its row.
                EXPECT_TRUE(g_LiveDB.ExecSQL("UPDATE AlbumInfo SET AI_AlbumTy = '0003' WHERE AI_AlbumGU = '" +
                                             guid + "'"));
                // The row in hand still says type 0002 while the database now says 0003. Writing
                // the whole row back would restore 0002; writing only the name keeps both changes.
                row.AI_AlbumNa.SetValue("Renamed");
                return true;
            },
            1, &changed));
        EXPECT_EQ(changed.AI_AlbumNa.Value(), "Renamed");
        EXPECT_EQ(Count("AlbumInfo", "AI_AlbumGU = '" + guid + "' AND AI_AlbumNa = 'Renamed'"), "1");
        EXPECT_EQ(Count("AlbumInfo", "AI_AlbumGU = '" + guid + "' AND AI_AlbumTy = '0003'"), "1")
            << "the change undid the other writer's";
    }
}

TEST_F(AlbumsTest, RemovingAPictureFromEveryAlbumTouchesEachAlbum) {
    AddAlbum(TestGuid(1), "A", "0001");
    AddAlbum("0000000000000000000000000000000b", "B", "0001");  // stored in lower case
    AddAlbum(TestGuid(3), "C", "0001");
    AddRemoteFile(TestGuid(100), "p.jpg");
    AddRemoteFile(TestGuid(101), "q.jpg");
    Link(TestGuid(1), TestGuid(100));
    // The album row ends in a small b and this link in a capital B. Stamping the album and
    // dropping its card thumbnail both depend on matching the two without regard to case.
    Link(TestGuid(0xB), TestGuid(100));  // linked in upper case
    Link(TestGuid(3), TestGuid(101));
    for (const char* card : {"00000000000000000000000000000001", "0000000000000000000000000000000B"}) {
        CT_FileGUIDToThumbnail thumb;
        thumb.FT_FILEGUI.SetValue(card);
        ASSERT_EQ(1, DBSimpleAdd(&thumb));
    }

    // The albums as the program holds them (album A), and a view showing the picture.
    dbtest::WatchedCollection albums;
    auto* album = new CLiveAlbumObject(GuidKey::FromText(TestGuid(1)));
    auto* held = new CT_AlbumInfo;
    FillAlbum(held, TestGuid(1), "A", "0001", TestGuid(0xA11CE));
    album->SetData(held);
    albums.collection->AddObject(album);
    // Discards the message from adding the album, so that the later Take shows only the effect of
    // the removal; the view's window is emptied below for the same reason.
    albums.window->Take();
    dbtest::WatchedCollection view;
    auto* picture = new CLiveThumbObject(GuidKey::FromText(TestGuid(100)));
    view.collection->AddObject(picture);
    view.window->Take();

    CT_FileInfo file;
    FillFile(&file, TestGuid(100), "p.jpg");
    // The database is checked directly after this call, without a wait, so the whole removal must
    // be finished when it returns. The row passed in names the picture, and the two collections
    // are brought up to date along with the tables.
    DBRemoveFileFromAllAlbums(&file, view.collection, albums.collection);
    EXPECT_EQ(Count("AlbToFile"), "1");  // only the other picture's link is left
    // Albums A and B held the picture and get a stamp. C held only the other picture and must keep
    // its empty one.
    EXPECT_EQ(Count("AlbumInfo", "AI_AlbumLa <> ''"), "2");
    EXPECT_EQ(Count("FILETOTHMB"), "0");
    EXPECT_TRUE(view.Keys().empty());
    EXPECT_EQ(view.window->Take(), (std::vector<std::vector<std::intptr_t>>{{1, 1, 1}}));
    // The held album is stamped as stored: a new row in its place, announced.
    EXPECT_EQ(albums.window->Take(), (std::vector<std::vector<std::intptr_t>>{{2, 1, 1}}));
    CLiveObject* now = nullptr;
    ASSERT_TRUE(albums.collection->Lookup(GuidKey::FromText(TestGuid(1)), &now));
    // Gives back the reference from Lookup when the test ends, even if a later check leaves early.
    const CLiveObjectPtr<CLiveObject> hold(now);
    // The stamp is fetched again through the object because the row behind `held` has been
    // replaced. It must equal the text in the database file exactly, so one stamp has to serve
    // both places; two separate readings of the clock could differ by a second.
    EXPECT_EQ(static_cast<CLiveAlbumObject*>(now)->GetData<CT_AlbumInfo>()->AI_AlbumLa.Value(),
              dbtest::QueryFile(DatabaseFile(),
                                "SELECT AI_AlbumLa FROM AlbumInfo WHERE AI_AlbumGU = '" + TestGuid(1) + "'"));
}

}  // namespace
