// Watched folders: full scans into albums, and a real folder watched through inotify
// receiving, changing, renaming and deleting files.
#include "pictures/watched_folders.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "core/live_object.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_folders.h"
#include "database/db_generic_cmds.h"
#include "database/db_library_test_support.h"
#include "database/db_thumbs.h"
#include "picture_fixtures.h"
#include "pictures/find_alike.h"
#include "pictures/image_decoder.h"
#include "pictures/scan_renditions.h"
#include "pictures/sized_decoder.h"
#include "platform/thread_priority.h"
#include "platform/ui_dispatch.h"

namespace {

namespace fs = std::filesystem;

class WatchedFoldersTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        database::PictureServices services = database::GetPictureServices();
        services.decoder = &decoder_;  // real pictures here, not the fake format
        // Told apart from the file hash of the fixture ("MD5-<size>"): the scan hashes the
        // bytes it read for the renditions.
        services.md5_of_data = [](const void*, std::size_t length, std::string* hex) {
            *hex = "DATA-" + std::to_string(length);
            return true;
        };
        database::SetPictureServices(services);
        pictures::WatchedFolderEnvironment env;
        env.read_defaults = [this](pictures::WatchedFolderEnvironment::AlbumDefaults* d) {
            *d = defaults_;
            if (auto once = std::exchange(on_defaults_, nullptr)) once();
            return true;
        };
        env.albums = [this] {
            if (auto once = std::exchange(on_albums_, nullptr)) once();
            return albums_.collection;
        };
        pictures::SetWatchedFolderEnvironment(env);
        ASSERT_TRUE(pictures::StartWatchedFolderDispatch());
        folder_ = photos_.path() + "/Trip/";
        fs::create_directories(folder_);
    }
    void TearDown() override {
        pictures::DeregisterWatchedFolderNotifications();
        pictures::StopWatchedFolderDispatch();
        pictures::SetWatchedFolderEnvironment({});
        LibraryTest::TearDown();
    }

    void Watch(const std::string& folder) {
        std::string guid;
        ASSERT_TRUE(DBGetPathGuid(folder, &guid));
        ASSERT_TRUE(DBAddOneWatched(guid, "0001", GetCurrentTimestamp()));
    }
    // A full scan of the watched list, waited for; the count it reported.
    int Rescan() {
        int count = -1;
        EXPECT_TRUE(pictures::RescanWatchedFolders([&count](int n) { count = n; }));
        EXPECT_TRUE(pictures::FlushWatchedFolderQueue());
        return count;
    }
    std::string Query(const std::string& sql) { return dbtest::QueryFile(DatabaseFile(), sql); }
    std::string FileColumn(const std::string& name, const std::string& column) {
        return Query("SELECT " + column + " FROM FileInfo WHERE FI_Name='" + name + "'");
    }
    std::string AlbumColumn(const std::string& column) {
        return Query("SELECT " + column + " FROM AlbumInfo WHERE AI_AlbumNa='Trip'");
    }
    // Waits (bounded) until the watcher's events have been scanned into the database.
    bool Eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 500; ++i) {
            pictures::FlushWatchedFolderQueue();
            if (condition()) {
                // The command that made it true may still be running: let it finish.
                return pictures::FlushWatchedFolderQueue();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The stored thumbnail and signature of the folder's file `name` are those its bytes make.
    void ExpectStoredRenditionsOf(const std::string& name) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(pictures::ReadFileBytes(folder_ + name, &bytes, nullptr));
        pictures::ScanRenditions made;
        ASSERT_TRUE(pictures::MakeThumbnailAndSignature(bytes.data(), bytes.size(), &made));
        std::vector<std::uint8_t> stored;
        ASSERT_TRUE(DBGetDBThumbFromFileGuid(FileColumn(name, "FI_FileGUI"), &stored));
        EXPECT_EQ(made.thumbnail, stored);
        EXPECT_EQ(made.signature, Query("SELECT FA_Signatu FROM FindAlike WHERE FA_FileGUI='" +
                                        FileColumn(name, "FI_FileGUI") + "'"));
    }
    static void WriteJpeg(const std::string& path, int w, int h, std::int64_t mtime = 0) {
        picture_fixtures::WriteFile(path, picture_fixtures::Jpeg(w, h));
        if (mtime) dbtest::SetFileTime(path, mtime);
    }

    pictures::CLiveImageDecoder decoder_;
    pictures::WatchedFolderEnvironment::AlbumDefaults defaults_{true, true, false, dbtest::TestGuid(0xC1),
                                                                dbtest::TestGuid(0x3C)};
    dbtest::WatchedCollection albums_;
    testsupport::TempDir photos_;
    std::string folder_;
    // Run once, on the scan's thread, the next time the scan reads the album defaults (after it
    // read the record of a changed picture, before it stores it) or asks for the albums (as it
    // touches the folder's album).
    std::function<void()> on_defaults_;
    std::function<void()> on_albums_;
};

TEST(WatchedFolderNames, AlbumIsTheFoldersLastComponent) {
    struct Case {
        const char* path;
        const char* album;
    } cases[] = {
        {"/home/u/Photos/Trip/a.jpg", "Trip"},
        {"/a.jpg", "/"},
        {"/mnt/usb/x.JPG", "usb"},
        {"a.jpg", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.album, pictures::AlbumNameForFolder(c.path)) << c.path;
    EXPECT_EQ("Trip", pictures::AlbumNameOfFolder("/home/u/Photos/Trip/"));
    EXPECT_EQ("/", pictures::AlbumNameOfFolder("/"));
}

TEST_F(WatchedFoldersTest, FullScanFillsTheFolderAlbumOnceAndKeepsTheUsersFields) {
    Watch(folder_);
    WriteJpeg(folder_ + "a.jpg", 640, 480, 1100000000);
    testsupport::WriteFile(folder_ + "broken.jpg", "not a picture");  // skipped with a log line
    testsupport::WriteFile(folder_ + "notes.txt", "text");
    WriteJpeg(folder_ + ".hidden.jpg", 32, 32);
    fs::create_directories(folder_ + "sub");
    WriteJpeg(folder_ + "sub/deep.jpg", 32, 32);

    EXPECT_EQ(1, Rescan());
    // The album, made private and offline as the settings say, general audience.
    EXPECT_EQ("0003", AlbumColumn("AI_AlbumTy"));
    EXPECT_EQ("0001", AlbumColumn("AI_Offline"));
    EXPECT_EQ("0001", AlbumColumn("AI_AlbumRa"));
    EXPECT_EQ(dbtest::TestGuid(0xC1), AlbumColumn("AI_UserGUI"));
    EXPECT_EQ(std::vector<std::string>{AlbumColumn("AI_AlbumGU")}, albums_.Keys());
    EXPECT_EQ("1", Count("FileInfo"));
    EXPECT_EQ("1", Count("AlbToFile"));
    EXPECT_EQ(FormatTimestamp(1100000000), FileColumn("a.jpg", "FI_Date"));  // UTC
    EXPECT_EQ("640", FileColumn("a.jpg", "FI_ResX"));
    EXPECT_EQ("0001", FileColumn("a.jpg", "FI_Type"));
    // The MD5 of the bytes read once for the renditions, not of a second read of the file.
    EXPECT_EQ("DATA-" + std::to_string(fs::file_size(folder_ + "a.jpg")), FileColumn("a.jpg", "FI_MD5"));
    EXPECT_EQ("000000000000000000000000000001", FileColumn("a.jpg", "FI_Categor"));
    // One decode gave the thumbnail and the signature.
    EXPECT_EQ("1", Count("FindAlike"));
    EXPECT_EQ(FormatTimestamp(1100000000), Query("SELECT FA_LastUpd FROM FindAlike"));
    {
        // The same signature a find-alike search would make from the file.
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(pictures::ReadFileBytes(folder_ + "a.jpg", &bytes, nullptr));
        pictures::PLSizedAnyPicDecoder decoder(256, 256);
        pictures::Bitmap bounded;
        ASSERT_TRUE(decoder.Open(bytes.data(), bytes.size(), nullptr) && decoder.GetImage(&bounded, nullptr));
        EXPECT_EQ(pictures::ComputeFindAlikeSignature(bounded), Query("SELECT FA_Signatu FROM FindAlike"));
    }
    // And the stored thumbnail is, byte for byte, the one made from the file's bytes alone.
    ExpectStoredRenditionsOf("a.jpg");
    EXPECT_EQ(1u, cache_.Count());

    // Read by the user since; an unchanged folder touches nothing.
    CT_AlbumInfo album;
    ASSERT_TRUE(DBGetNamedAlbumInfo("Trip", &album));
    ASSERT_TRUE(DBWaitForQueue());
    album.AI_ReadSta.SetValue("0002");
    ASSERT_TRUE(DBUpdateAlbumInfo(&album));
    CT_FileInfo row;
    const std::string guid = FileColumn("a.jpg", "FI_FileGUI");
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &row));
    row.FI_Descrip.SetValue("my words");
    row.FI_OwnRate.value = 4;
    row.FI_Rotate.value = 90;
    row.FI_Content.SetValue("0002");
    ASSERT_TRUE(DBUpdateFile(&row));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(0, Rescan());
    EXPECT_EQ("0002", AlbumColumn("AI_ReadSta"));

    // The picture is edited: its record follows, the user's own fields stay.
    WriteJpeg(folder_ + "a.jpg", 320, 240, 1200000000);
    EXPECT_EQ(1, Rescan());
    EXPECT_EQ("0001", AlbumColumn("AI_ReadSta"));
    EXPECT_EQ("320", FileColumn("a.jpg", "FI_ResX"));
    EXPECT_EQ(FormatTimestamp(1200000000), FileColumn("a.jpg", "FI_Date"));
    EXPECT_EQ("my words", FileColumn("a.jpg", "FI_Descrip"));
    EXPECT_EQ("4", FileColumn("a.jpg", "FI_OwnRate"));
    EXPECT_EQ("90", FileColumn("a.jpg", "FI_Rotate"));
    EXPECT_EQ("0001", FileColumn("a.jpg", "FI_Content"));  // a scanner default again
    EXPECT_EQ("1", Count("FileInfo"));
    EXPECT_EQ("1", Count("FindAlike"));
    EXPECT_EQ(FormatTimestamp(1200000000), Query("SELECT FA_LastUpd FROM FindAlike"));
    // The renditions of the new content replaced the old ones, stored and in memory.
    ExpectStoredRenditionsOf("a.jpg");
    EXPECT_EQ(1u, cache_.Count());
}

// Without signatures (the scan's option) a new picture gets its record, MD5, album link and
// thumbnail as before, the thumbnail decoded for its own size, and no signature row; turned on
// again, the next changed picture gets both.
TEST_F(WatchedFoldersTest, WithoutSignaturesTheScanStoresTheThumbnailAlone) {
    pictures::WatchedFolderEnvironment env;
    env.read_defaults = [this](pictures::WatchedFolderEnvironment::AlbumDefaults* d) {
        *d = defaults_;
        return true;
    };
    env.albums = [this] { return albums_.collection; };
    env.make_signatures = false;
    pictures::SetWatchedFolderEnvironment(env);
    Watch(folder_);
    const auto turned = picture_fixtures::WithOrientation(picture_fixtures::Jpeg(640, 480), 6);
    picture_fixtures::WriteFile(folder_ + "a.jpg", turned);

    EXPECT_EQ(1, Rescan());
    EXPECT_EQ("1", Count("FileInfo"));
    EXPECT_EQ("1", Count("AlbToFile"));
    EXPECT_EQ("DATA-" + std::to_string(turned.size()), FileColumn("a.jpg", "FI_MD5"));
    EXPECT_EQ("0", Count("FindAlike"));
    pictures::ScanRenditions made;
    ASSERT_TRUE(pictures::MakeScanThumbnail(turned.data(), turned.size(), &made));
    EXPECT_TRUE(made.signature.empty());
    // Within 96 x 96 and stood upright: the camera turned the 640 x 480 picture a quarter.
    EXPECT_EQ(72, made.thumb_width);
    EXPECT_EQ(96, made.thumb_height);
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(DBGetDBThumbFromFileGuid(FileColumn("a.jpg", "FI_FileGUI"), &stored));
    EXPECT_EQ(made.thumbnail, stored);
    EXPECT_EQ(1u, cache_.Count());

    env.make_signatures = true;
    pictures::SetWatchedFolderEnvironment(env);
    WriteJpeg(folder_ + "a.jpg", 320, 240, 1200000000);
    EXPECT_EQ(1, Rescan());
    EXPECT_EQ("1", Count("FindAlike"));
    ExpectStoredRenditionsOf("a.jpg");
}

TEST_F(WatchedFoldersTest, TwoFoldersOfOneNameFeedOneAlbumAndAnExistingAlbumIsReused) {
    const std::string other = photos_.path() + "/elsewhere/Trip/";
    fs::create_directories(other);
    CT_AlbumInfo existing;
    dbtest::FillAlbum(&existing, dbtest::TestGuid(0xAB), "Trip", "0002");
    existing.AI_Offline.SetValue("0002");
    ASSERT_TRUE(DBAddAlbumInfo(&existing));
    Watch(folder_);
    Watch(other);
    WriteJpeg(folder_ + "a.jpg", 64, 48);
    WriteJpeg(other + "b.jpg", 64, 48);
    EXPECT_EQ(2, Rescan());
    EXPECT_EQ("1", Count("AlbumInfo"));
    EXPECT_EQ("0002", AlbumColumn("AI_AlbumTy"));  // the settings do not change an album that exists
    EXPECT_EQ("2", Count("AlbToFile", "AF_AlbumGU='" + dbtest::TestGuid(0xAB) + "'"));
}

// Another album renamed to the folder's name (names may repeat): the folder's new pictures
// still go to the folder's own album, which holds its pictures.
TEST_F(WatchedFoldersTest, AnotherAlbumRenamedToTheFoldersNameLeavesItsPicturesApart) {
    CT_AlbumInfo other;
    dbtest::FillAlbum(&other, dbtest::TestGuid(0xCD), "Holiday", "0002");
    ASSERT_TRUE(DBAddAlbumInfo(&other));  // older: the first of the name once renamed
    Watch(folder_);
    WriteJpeg(folder_ + "a.jpg", 64, 48);
    EXPECT_EQ(1, Rescan());
    ASSERT_EQ("2", Count("AlbumInfo"));
    other.AI_AlbumNa.SetValue("Trip");
    ASSERT_TRUE(DBUpdateAlbumInfo(&other));
    ASSERT_TRUE(DBWaitForQueue());
    WriteJpeg(folder_ + "b.jpg", 64, 48);
    EXPECT_EQ(1, Rescan());
    EXPECT_EQ("2", Count("AlbumInfo")) << "no third album";
    EXPECT_EQ("0", Count("AlbToFile", "AF_AlbumGU='" + dbtest::TestGuid(0xCD) + "'")) << "the renamed album took a picture";
    EXPECT_EQ("2", Count("AlbToFile", "AF_AlbumGU<>'" + dbtest::TestGuid(0xCD) + "'"));
}

// The folder's own album renamed away, and another folder's album renamed to its name (the only
// album carrying it now): the folder's new picture goes to an album of its own, not the other's.
TEST_F(WatchedFoldersTest, TheOnlyAlbumOfTheFoldersNameTakesNothingWhenItIsAnothers) {
    const std::string beach = photos_.path() + "/Beach/";
    fs::create_directories(beach);
    Watch(folder_);
    Watch(beach);
    WriteJpeg(folder_ + "a.jpg", 64, 48);
    WriteJpeg(beach + "sand.jpg", 64, 48);
    EXPECT_EQ(2, Rescan());
    for (auto [from, to] : {std::pair{"Trip", "Summer"}, std::pair{"Beach", "Trip"}}) {
        CT_AlbumInfo album;
        ASSERT_TRUE(DBGetNamedAlbumInfo(from, &album) && DBWaitForQueue());
        album.AI_AlbumNa.SetValue(to);
        ASSERT_TRUE(DBUpdateAlbumInfo(&album) && DBWaitForQueue());
    }
    const std::string beach_album =
        "(SELECT AF_AlbumGU FROM AlbToFile l JOIN FileInfo f ON f.FI_FileGUI = l.AF_FileGUI WHERE f.FI_Name "
        "= "
        "'sand.jpg')";
    WriteJpeg(folder_ + "b.jpg", 64, 48);
    Rescan();
    EXPECT_EQ("1", Count("AlbToFile", "AF_AlbumGU = " + beach_album))
        << "the album renamed to Trip took a picture";
    EXPECT_EQ("2", Count("AlbumInfo", "AI_AlbumNa = 'Trip'")) << "the folder has an album of its own";
}

TEST_F(WatchedFoldersTest, WatchedFolderReceivesChangesRenamesAndDeletesFiles) {
    const std::string outside = photos_.path() + "/Outside/";
    fs::create_directories(outside);
    Watch(folder_);
    // Every change that reached a record is followed up (the window shows the album again and
    // tells the contacts).
    std::atomic<int> followed{0};
    pictures::TakeWatchedAlbumChanges();  // what the tests before left
    ASSERT_TRUE(pictures::RegisterWatchedFolderNotifications(nullptr, nullptr, [&] { ++followed; }));
    auto recorded = [&](const char* name) { return FileColumn(name, "COUNT(*)") == "1"; };
    int seen = 0;
    auto followed_up = [&] {
        const bool more = Eventually([&] { return followed.load() > seen; });
        seen = followed.load();
        return more;
    };

    // A file being copied in: nothing counts until its writer closes it.
    const auto bytes = picture_fixtures::Jpeg(200, 150);
    const int fd = ::open((folder_ + "copying.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(100, ::write(fd, bytes.data(), 100));
    ::fsync(fd);
    WriteJpeg(folder_ + "marker.jpg", 32, 32);  // events come in order: once this is in, so is anything before
    ASSERT_TRUE(Eventually([&] { return recorded("marker.jpg"); }));
    EXPECT_FALSE(recorded("copying.jpg"));
    const auto rest = static_cast<ssize_t>(bytes.size() - 100);
    ASSERT_EQ(rest, ::write(fd, bytes.data() + 100, rest));
    ::close(fd);
    ASSERT_TRUE(Eventually([&] { return recorded("copying.jpg"); }));
    EXPECT_TRUE(followed_up());
    // The follow-up learns which album the pictures went into, once.
    EXPECT_EQ(std::set<std::string>{AlbumColumn("AI_AlbumGU")}, pictures::TakeWatchedAlbumChanges());
    EXPECT_TRUE(pictures::TakeWatchedAlbumChanges().empty());
    EXPECT_EQ("200", FileColumn("copying.jpg", "FI_ResX"));
    EXPECT_EQ(std::to_string(bytes.size()), FileColumn("copying.jpg", "FI_Size"));
    EXPECT_EQ("2", Count("FileInfo"));
    EXPECT_EQ("2", Count("AlbToFile"));

    // Rewritten: the record follows.
    WriteJpeg(folder_ + "marker.jpg", 48, 40);
    ASSERT_TRUE(Eventually([&] { return FileColumn("marker.jpg", "FI_ResX") == "48"; }));

    // Renamed inside the folder: one record, under the new name.
    fs::rename(folder_ + "copying.jpg", folder_ + "renamed.jpg");
    ASSERT_TRUE(Eventually([&] { return recorded("renamed.jpg") && !recorded("copying.jpg"); }));
    EXPECT_TRUE(followed_up());
    EXPECT_EQ("2", Count("FileInfo"));
    EXPECT_EQ("2", Count("AlbToFile"));

    // Moved out to a folder nobody watches: gone from the album; moved back in: there again.
    fs::rename(folder_ + "renamed.jpg", outside + "renamed.jpg");
    ASSERT_TRUE(Eventually([&] { return !recorded("renamed.jpg"); }));
    EXPECT_EQ("1", Count("AlbToFile"));
    fs::rename(outside + "renamed.jpg", folder_ + "back.jpg");
    ASSERT_TRUE(Eventually([&] { return recorded("back.jpg"); }));
    EXPECT_EQ("2", Count("AlbToFile"));

    // Deleted, after the watches were made again (the watched list changed): still followed up.
    pictures::DeregisterWatchedFolderNotifications();
    ASSERT_TRUE(pictures::WatchWatchedFoldersAgain());
    seen = followed.load();
    pictures::TakeWatchedAlbumChanges();
    fs::remove(folder_ + "marker.jpg");
    ASSERT_TRUE(Eventually([&] { return !recorded("marker.jpg"); }));
    EXPECT_TRUE(followed_up());
    EXPECT_EQ(1u, pictures::TakeWatchedAlbumChanges().count(std::string())) << "a picture gone from every album";
    EXPECT_EQ("1", Count("FileInfo"));
    EXPECT_EQ("1", Count("AlbToFile"));
    EXPECT_EQ("1", Count("FindAlike"));
    EXPECT_EQ("1", Count("AlbumInfo"));
}

TEST_F(WatchedFoldersTest, PostingNeverWaitsForTheScan) {
    Watch(folder_);
    WriteJpeg(folder_ + "a.jpg", 64, 48);
    // A command that holds the queue: the change is queued behind it and the post returns.
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    struct Holder : CLiveCmd {
        std::mutex* gate;
        int Execute() override {
            std::lock_guard<std::mutex> wait(*gate);
            return 1;
        }
    };
    auto* holder = new Holder;
    holder->gate = &gate;
    ASSERT_TRUE(pictures::GetWFDispatch().Post(holder));
    int result = -1;
    ASSERT_TRUE(pictures::PostWatchedFolderChange(pictures::kWFFileCreated, folder_ + "a.jpg", "", nullptr,
                                                  [&result](int r) { result = r; }));
    EXPECT_EQ("0", Count("FileInfo"));
    hold.unlock();
    ASSERT_TRUE(pictures::FlushWatchedFolderQueue());
    EXPECT_EQ(1, result);
    EXPECT_EQ("1", Count("FileInfo"));
    // Not started: refused at once.
    pictures::StopWatchedFolderDispatch();
    EXPECT_FALSE(pictures::PostWatchedFolderChange(pictures::kWFFileDeleted, folder_ + "a.jpg", "", nullptr));
    EXPECT_FALSE(pictures::FlushWatchedFolderQueue());
}

// The scan gives way to the window: its thread runs below the priority of the threads that
// post to it, and lowering it leaves theirs as they were.
TEST_F(WatchedFoldersTest, TheScanRunsBelowThePostersPriority) {
    const int poster = platform::CurrentThreadNiceness();
    if (poster >= platform::kBackgroundNiceness) GTEST_SKIP() << "the test runs at niceness " << poster << " already";
    struct Probe : CLiveCmd {
        std::atomic<int>* niceness;
        int Execute() override {
            niceness->store(platform::CurrentThreadNiceness());
            return 1;
        }
    };
    std::atomic<int> scan{-1};
    auto* probe = new Probe;
    probe->niceness = &scan;
    ASSERT_TRUE(pictures::GetWFDispatch().Post(probe));
    ASSERT_TRUE(pictures::FlushWatchedFolderQueue());
    EXPECT_EQ(platform::kBackgroundNiceness, scan.load());
    EXPECT_EQ(poster, platform::CurrentThreadNiceness());
}

// The scan's database calls, made while the database is idle, would run on the scan's own
// thread under the database's execution lock, which the database thread and the window's
// writes then wait for while the scan waits for a processor. They go to the database thread
// instead, and run at its priority.
TEST_F(WatchedFoldersTest, TheScansDatabaseWorkRunsOnTheDatabaseThread) {
    const int poster = platform::CurrentThreadNiceness();
    if (poster >= platform::kBackgroundNiceness)
        GTEST_SKIP() << "the test runs at niceness " << poster << " already";
    struct Where {
        std::atomic<bool> on_database_thread{false};
        std::atomic<int> niceness{-1};
    };
    struct DatabaseProbe : CLiveCmd {
        Where* where;
        int Execute() override {
            where->on_database_thread.store(g_DBDispatch.IsDispatchThread());
            where->niceness.store(platform::CurrentThreadNiceness());
            return 1;
        }
    };
    struct ScanStep : CLiveCmd {
        Where* where;
        std::atomic<bool>* waited;
        int Execute() override {
            auto* probe = new DatabaseProbe;
            probe->where = where;
            waited->store(database::PostAndWait(probe));
            return 1;
        }
    };
    Where where;
    std::atomic<bool> waited{false};
    auto* step = new ScanStep;
    step->where = &where;
    step->waited = &waited;
    ASSERT_TRUE(DBWaitForQueue());  // the database is idle: a call may run in place
    ASSERT_TRUE(pictures::GetWFDispatch().Post(step));
    ASSERT_TRUE(pictures::FlushWatchedFolderQueue());
    EXPECT_TRUE(waited.load());
    EXPECT_TRUE(where.on_database_thread.load()) << "ran on the lowered scan thread";
    EXPECT_EQ(poster, where.niceness.load());
}

}  // namespace

// The album's live row in the albums collection is read by other threads (the peer server
// copies it for a contact): a scan that touches the album puts a new row in its place, stored
// as it is, and whoever holds the old row reads it unchanged.
TEST_F(WatchedFoldersTest, ATouchedAlbumComesInANewRowAndTheOldOneStaysAsItWas) {
    Watch(folder_);
    WriteJpeg(folder_ + "a.jpg", 64, 48, 1100000000);
    EXPECT_EQ(1, Rescan());
    const GuidKey key = GuidKey::FromText(AlbumColumn("AI_AlbumGU"));
    // Read by the user since.
    ASSERT_TRUE(albums_.collection->ChangeRecord<CT_AlbumInfo>(key, [](CT_AlbumInfo& row) {
        row.AI_ReadSta.SetValue("0002");
        row.AI_AlbumLa.SetValue("");
        return true;
    }));
    CLiveObject* object = nullptr;
    ASSERT_TRUE(albums_.collection->Lookup(key, &object));
    const CLiveObjectPtr<CLiveObject> held(object);
    const CT_AlbumInfo* old_row = static_cast<CLiveContainerObject*>(object)->GetData<CT_AlbumInfo>();
    ASSERT_TRUE(old_row);

    WriteJpeg(folder_ + "a.jpg", 32, 24, 1200000000);
    EXPECT_EQ(1, Rescan());
    EXPECT_EQ("0001", AlbumColumn("AI_ReadSta")) << "stored";
    EXPECT_EQ("0002", old_row->AI_ReadSta.Value()) << "a row a reader holds is never written";
    EXPECT_EQ("", old_row->AI_AlbumLa.Value());
    CLiveObject* now = nullptr;
    ASSERT_TRUE(albums_.collection->Lookup(key, &now));
    const CLiveObjectPtr<CLiveObject> touched(now);
    const CT_AlbumInfo* row = static_cast<CLiveContainerObject*>(now)->GetData<CT_AlbumInfo>();
    ASSERT_TRUE(row);
    EXPECT_EQ("0001", row->AI_ReadSta.Value());
    EXPECT_EQ(AlbumColumn("AI_AlbumLa"), row->AI_AlbumLa.Value());
}

// What a scan stores is what it found, never the rest of a row read before: the user's words
// about a changed picture, written between the scan's read of its record and the store, and a
// sharing change of its album, stored by a writer that does not hold the album's row, both stay
// (when the touch changes the album's held row, and when the row had that touch already).
TEST_F(WatchedFoldersTest, AScanStoresWhatItFoundAndNoRowItReadBefore) {
    Watch(folder_);
    WriteJpeg(folder_ + "a.jpg", 64, 48, 1100000000);
    EXPECT_EQ(1, Rescan());
    const std::string album = AlbumColumn("AI_AlbumGU");
    const std::string file = FileColumn("a.jpg", "FI_FileGUI");
    ASSERT_EQ("0003", AlbumColumn("AI_AlbumTy"));  // private, as its held row stays
    const GuidKey key = GuidKey::FromText(album);
    struct Case {
        const char* what;
        bool touched_this_second;
        std::string words;
    } cases[] = {
        {"the touch changes the held row", false, "my words"},
        {"the held row was touched this second", true, "other words"},
    };
    std::int64_t mtime = 1200000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        on_defaults_ = [&] {
            CT_FileInfo row;
            row.FI_FileGUI.SetValue(file);
            EXPECT_EQ(DBChangeRow(&row, &row.FI_FileGUI,
                                  [&](CT_FileInfo& r) {
                                      r.FI_Descrip.SetValue(c.words);
                                      return true;
                                  }),
                      RowChange::kStored);
        };
        on_albums_ = [&] {
            EXPECT_TRUE(g_LiveDB.ExecSQL("UPDATE AlbumInfo SET AI_AlbumTy = '0002' WHERE AI_AlbumGU = '" + album + "'"));
            const std::string stamp = c.touched_this_second ? GetCurrentTimestamp() : std::string();
            EXPECT_TRUE(albums_.collection->ChangeRecord<CT_AlbumInfo>(key, [&](CT_AlbumInfo& row) {
                row.AI_AlbumLa.SetValue(stamp);
                row.AI_ReadSta.SetValue("0001");
                return true;
            }));
        };
        WriteJpeg(folder_ + "a.jpg", 32, 24, mtime += 100);
        EXPECT_EQ(1, Rescan());
        EXPECT_FALSE(on_defaults_ || on_albums_) << "the scan did not come by";
        EXPECT_EQ(c.words, FileColumn("a.jpg", "FI_Descrip"));
        EXPECT_EQ("32", FileColumn("a.jpg", "FI_ResX"));
        EXPECT_EQ("0002", AlbumColumn("AI_AlbumTy")) << "the album was shared meanwhile";
        EXPECT_EQ("0001", AlbumColumn("AI_ReadSta"));
    }
}
