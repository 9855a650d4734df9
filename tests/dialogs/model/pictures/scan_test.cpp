// The folder scan into albums against a real database and real folders: naming, rescans,
// minimums, ignored and linked folders, cancelling, copy first, and the rules it rests on
// (mount classification, copies-folder names).
#include "dialogs/model/pictures/scan_worker.h"

#include <unistd.h>

#include <filesystem>

#include "database/db_albums.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "core/live_collection.h"
#include "database/db_library_test_support.h"
#include "pictures/picture_fixtures.h"
#include "platform/ui_dispatch.h"

namespace scan_test {

namespace fs = std::filesystem;
using dialogs::ScanJob;
using dialogs::ScanParameters;
using dialogs::ScanServices;

// Mount table fed from a given text, empty unless a test supplies one. Only /dev/sdb1 counts as a
// removable device, so for any other source a removable verdict has to come from the mount text or
// the path.
class NoMounts : public dialogs::IMountTable {
  public:
    explicit NoMounts(std::string text = "") : text_(std::move(text)) {}
    std::string MountInfoText() override { return text_; }
    bool IsRemovableDevice(const std::string& source) override { return source == "/dev/sdb1"; }

  private:
    std::string text_;
};

// Creates the folders on the way, so a test can lay out a tree just by naming its pictures.
// Without a date the picture gets no EXIF block from here.
void Jpeg(const std::string& path, int w = 64, int h = 48, const std::string& exif_date = "") {
    std::vector<std::uint8_t> bytes = picture_fixtures::Jpeg(w, h);
    if (!exif_date.empty()) bytes = picture_fixtures::WithExif(bytes, exif_date, "");
    fs::create_directories(fs::path(path).parent_path());
    picture_fixtures::WriteFile(path, bytes);
}

// An 8-bit grey PNG.
void GreyPng(const std::string& path, int w, int h) {
    fs::create_directories(fs::path(path).parent_path());
    picture_fixtures::WriteFile(path, picture_fixtures::GreyPng(w, h, 128));
}

// Gives each test a library database and a temporary picture tree. Tests put pictures under root_,
// run a scan to its end with Scan, then ask the database what was filed.
class ScanTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The closing slash lets tests append names directly. Photos is a subfolder of the
        // temporary folder, so that other folders can lie beside it, outside the scanned tree.
        root_ = photos_.path() + "/Photos/";
        fs::create_directories(root_);
    }

    ScanServices Services(std::string mounts = "") {
        ScanServices s;
        s.read_identity = [](std::string* machine, std::string* client) {
            *machine = dbtest::TestGuid(0x3C);
            *client = dbtest::TestGuid(0xC1);
            return true;
        };
        // Most tests have no album view open, which a null collection stands for. A scan has to
        // file its pictures without one.
        s.albums = [] { return static_cast<CBaseCollection*>(nullptr); };
        s.mounts = std::make_shared<NoMounts>(std::move(mounts));
        // The callback is copied here, so a test must set filed_ before it calls Services or Scan.
        // Setting it later has no effect on a job already created.
        s.filed = filed_;
        return s;
    }
    int Scan(ScanParameters p, std::string mounts = "") {
        // A job left without a folder scans the whole tree. The result is the number of changes
        // stored, so 0 after a repeated scan means that nothing was written.
        if (p.folder.empty()) p.folder = root_;
        return ScanJob::Create(p, Services(std::move(mounts)))->Run();
    }
    std::string Q(const std::string& sql) { return dbtest::QueryFile(DatabaseFile(), sql); }
    // The inner query does the sorting, because group_concat promises no order by itself. Albums
    // that share a name are each listed.
    std::string Albums() { return Q("SELECT group_concat(AI_AlbumNa, '|') FROM (SELECT AI_AlbumNa FROM AlbumInfo ORDER BY AI_AlbumNa)"); }
    std::string Links(const std::string& album) {
        // Joins by name, so when several albums carry the name their links are added together.
        return Q("SELECT COUNT(*) FROM AlbToFile l JOIN AlbumInfo a ON a.AI_AlbumGU=l.AF_AlbumGU WHERE a.AI_AlbumNa='" +
                 album + "'");
    }

    testsupport::TempDir photos_;
    std::string root_;
    std::function<void(const std::string&)> filed_;
};

TEST_F(ScanTest, FolderAlbumsSkipHiddenAndOtherFilesAndRescanAddsNothingEvenForLongNames) {
    // Longer than the 40 characters an album name keeps. A rescan that compared the full folder
    // name with the stored one would find no match and make a second album.
    const std::string long_name(60, 'L');
    Jpeg(root_ + "Trip/a.jpg");
    Jpeg(root_ + "Trip/b.JPG");
    Jpeg(root_ + "Trip/.c.jpg");             // hidden
    Jpeg(root_ + "Trip/.Hidden/d.jpg");      // hidden folder
    testsupport::WriteFile(root_ + "Trip/notes.txt", "text");
    // Has a picture's extension but not its contents, so the extension alone must not get it
    // filed.
    testsupport::WriteFile(root_ + "Trip/fake.jpg", "not a picture");
    Jpeg(root_ + long_name + "/e.jpg");
    Jpeg(root_ + long_name + "/f.jpg");
    Jpeg(root_ + long_name + "/g.jpg");

    ScanParameters p;
    const int first = Scan(p);
    const std::string stored(40, 'L');
    EXPECT_EQ(stored + "|Trip", Albums());
    EXPECT_EQ("2", Links("Trip"));
    EXPECT_EQ("3", Links(stored));
    EXPECT_EQ("5", Q("SELECT COUNT(*) FROM FileInfo"));
    EXPECT_EQ(2 + 5 + 5, first);  // albums, records, links
    EXPECT_EQ("0000", Q("SELECT AI_ViewTyp FROM AlbumInfo WHERE AI_AlbumNa='Trip'"));

    // Dates and checksums are taken before the rescan and compared afterwards, since a record
    // rewritten in place would not show in the counts.
    const std::string written = Q("SELECT group_concat(FI_Date||FI_MD5) FROM FileInfo");
    EXPECT_EQ(0, Scan(p));
    EXPECT_EQ(stored + "|Trip", Albums());
    EXPECT_EQ("3", Links(stored));
    EXPECT_EQ(written, Q("SELECT group_concat(FI_Date||FI_MD5) FROM FileInfo"));
}

// Another album renamed to a folder's album name (its row older than the folder's album):
// scanning the folder again files its new and old pictures into the folder's own album.
TEST_F(ScanTest, ARescanKeepsToTheFoldersAlbumWhenAnotherTookItsName) {
    Jpeg(root_ + "Beach/sand.jpg");
    ScanParameters p;
    p.folder = root_ + "Beach/";
    Scan(p);
    Jpeg(root_ + "Trip/a.jpg");
    Jpeg(root_ + "Trip/b.jpg");
    p.folder = root_ + "Trip/";
    Scan(p);
    ASSERT_EQ("Beach|Trip", Albums());
    CT_AlbumInfo beach;
    ASSERT_TRUE(DBGetNamedAlbumInfo("Beach", &beach) && DBWaitForQueue());
    // Renamed through the database functions rather than by a scan, as a user would do it. Waiting
    // for the queue matters on both sides: the album must be read before it is changed, and the
    // new name stored before the next scan looks for it.
    beach.AI_AlbumNa.SetValue("Trip");
    ASSERT_TRUE(DBUpdateAlbumInfo(&beach) && DBWaitForQueue());
    Jpeg(root_ + "Trip/c.jpg");
    Scan(p);
    // Both albums are now called Trip, so the renamed one is found through the picture it holds.
    const std::string sand_album =
        "(SELECT AF_AlbumGU FROM AlbToFile l JOIN FileInfo f ON f.FI_FileGUI = l.AF_FileGUI WHERE f.FI_Name "
        "= 'sand.jpg')";
    EXPECT_EQ("1", Q("SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + sand_album))
        << "the renamed album took the folder's pictures";
    // Links adds up both albums of that name: sand.jpg in the renamed one, and a.jpg, b.jpg and
    // c.jpg in the folder's own.
    EXPECT_EQ("4", Links("Trip"));
}

// The only album that carries a folder's name is the folder's when it holds the folder's pictures,
// holds none yet, or holds those of another folder of that name; another album renamed to it,
// holding only other pictures, takes none of them: the folder gets an album of its own.
TEST_F(ScanTest, TheOnlyAlbumOfAFoldersNameTakesItsPicturesOnlyWhenItIsTheFolders) {
    // Gives the name of the album holding a picture and that album's number of links, such as
    // "Trip:2". A picture can be in several albums, and the descending order with LIMIT 1 then
    // settles on one of them.
    auto album_of = [&](const std::string& picture) {
        return Q(
            "SELECT a.AI_AlbumNa || ':' || (SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = a.AI_AlbumGU) "
            "FROM AlbToFile l JOIN FileInfo f ON f.FI_FileGUI = l.AF_FileGUI JOIN AlbumInfo a ON "
            "a.AI_AlbumGU = l.AF_AlbumGU WHERE f.FI_Name = '" +
            picture + "' ORDER BY a.AI_AlbumLa DESC LIMIT 1");
    };
    auto rename = [&](const std::string& from, const std::string& to) {
        CT_AlbumInfo album;
        ASSERT_TRUE(DBGetNamedAlbumInfo(from, &album) && DBWaitForQueue());
        album.AI_AlbumNa.SetValue(to);
        ASSERT_TRUE(DBUpdateAlbumInfo(&album) && DBWaitForQueue());
    };
    ScanParameters p;
    // Trip's album renamed away, and Beach's renamed to "Trip": rescanned, Trip fills a new album.
    Jpeg(root_ + "Beach/sand.jpg");
    p.folder = root_ + "Beach/";
    Scan(p);
    Jpeg(root_ + "Trip/a.jpg");
    p.folder = root_ + "Trip/";
    Scan(p);
    rename("Trip", "Holiday");
    rename("Beach", "Trip");
    Jpeg(root_ + "Trip/b.jpg");
    Scan(p);
    EXPECT_EQ(album_of("sand.jpg"), "Trip:1") << "the album renamed to Trip took the folder's pictures";
    // The new album holds both pictures of the folder. a.jpg was filed earlier in the album now
    // called Holiday and is filed again here beside b.jpg, which makes two.
    EXPECT_EQ(album_of("b.jpg"), "Trip:2");
    EXPECT_EQ(Albums(), "Holiday|Trip|Trip");
    // An album the user made and left empty takes the folder of its name.
    CT_AlbumInfo empty;
    empty.AI_AlbumGU.SetValue(dbtest::TestGuid(0xE1));
    empty.AI_AlbumNa.SetValue("Harbour");
    empty.AI_AlbumTy.SetValue("0002");
    ASSERT_TRUE(DBAddAlbumInfo(&empty) && DBWaitForQueue());
    Jpeg(root_ + "Harbour/boat.jpg");
    p.folder = root_ + "Harbour/";
    Scan(p);
    EXPECT_EQ(album_of("boat.jpg"), "Harbour:1");
    // Two folders of one name elsewhere fill one album.
    Jpeg(root_ + "2024/Garden/rose.jpg");
    Jpeg(root_ + "2025/Garden/tulip.jpg");
    p.folder = root_ + "2024/Garden/";
    Scan(p);
    p.folder = root_ + "2025/Garden/";
    Scan(p);
    // The first scan makes Garden for rose.jpg. The second finds that only album of the name,
    // filled from another folder called Garden, and adds tulip.jpg to it instead of making a
    // second one.
    EXPECT_EQ(album_of("tulip.jpg"), "Garden:2");
    EXPECT_EQ(Albums(), "Garden|Harbour|Holiday|Trip|Trip");
}

TEST_F(ScanTest, DateAlbumsTakeTheExifMonthInEnglish) {
    Jpeg(root_ + "x/march.jpg", 64, 48, "2003:03:14 10:00:00");
    Jpeg(root_ + "y/december.jpg", 64, 48, "2003:12:01 08:00:00");
    ScanParameters p;
    // Albums now follow the month the picture was taken, so the folders x and y appear in no album
    // name.
    p.by_folder = false;
    Scan(p);
    // The names are compared exactly, spacing included: December has two spaces after its number
    // where March has one. Rescans look for the stored name, so a change of spacing would split a
    // month over two albums.
    EXPECT_EQ("2003 - 03 - March|2003 - 12  - December", Albums());
    EXPECT_EQ("0001", Q("SELECT AI_ViewTyp FROM AlbumInfo WHERE AI_AlbumNa='2003 - 03 - March'"));
    EXPECT_EQ(0, Scan(p));
}

TEST_F(ScanTest, MinimumSizeAndColours) {
    Jpeg(root_ + "s/exact.jpg", 640, 480);
    Jpeg(root_ + "s/short.jpg", 639, 480);
    GreyPng(root_ + "s/grey.png", 800, 600);
    ScanParameters p;
    // At this size code 640 by 480 just passes and 639 by 480 does not, so the limit itself is
    // allowed. grey.png is large enough and fails only on its 8-bit depth.
    p.size_code = 1;  // the default colours (3) want 24 bits
    Scan(p);
    EXPECT_EQ("exact.jpg", Q("SELECT group_concat(FI_Name) FROM FileInfo"));
    p.colour_code = 1;
    Scan(p);
    // The lower colour code lets the grey picture in, while short.jpg still fails on its width.
    // exact.jpg is there from the first scan.
    EXPECT_EQ("exact.jpg,grey.png", Q("SELECT group_concat(FI_Name) FROM (SELECT FI_Name FROM FileInfo ORDER BY FI_Name)"));
}

TEST_F(ScanTest, IgnoredSubtreeAndFolderLinksAreNotScanned) {
    Jpeg(root_ + "Keep/a.jpg");
    Jpeg(root_ + "Skip/b.jpg");
    Jpeg(root_ + "Skip/Deeper/c.jpg");
    Jpeg(root_ + "Skipped-not/d.jpg");  // a longer name sharing the prefix is not inside
    // This link leads back to the root, so following it would walk the tree in circles. The next
    // one would bring the ignored folder in under a path that is not ignored.
    fs::create_directory_symlink(root_, root_ + "Keep/loop");
    fs::create_directory_symlink(root_ + "Skip", root_ + "Keep/elsewhere");
    std::string guid;
    // Folders are ignored by their guid, not by path, so the guid has to be fetched first. The
    // wait makes sure the entry is stored before the scan starts.
    ASSERT_TRUE(DBGetPathGuid(root_ + "Skip/", &guid));
    ASSERT_TRUE(DBAddOneIgnored(guid));
    ASSERT_TRUE(DBWaitForQueue());
    Scan(ScanParameters{});
    EXPECT_EQ("Keep|Skipped-not", Albums());
    EXPECT_EQ("a.jpg,d.jpg", Q("SELECT group_concat(FI_Name) FROM (SELECT FI_Name FROM FileInfo ORDER BY FI_Name)"));
}

TEST_F(ScanTest, CancelStopsAfterTheCurrentPictureAndKeepsWhatWasFiled) {
    for (char c = 'a'; c <= 'e'; ++c) Jpeg(root_ + "Many/" + c + ".jpg");
    std::shared_ptr<ScanJob> job;
    // Captures the variable, not the job, because the job does not exist yet: Services has to copy
    // this callback before Create can use it. By the time Run calls it, the variable is set.
    filed_ = [&job](const std::string&) { job->Cancel(); };
    ScanParameters p;
    p.folder = root_;
    job = ScanJob::Create(p, Services());
    job->Run();
    // The cancel comes from within the report of the first picture filed. That picture stays
    // linked and counted, and the other four are not filed.
    EXPECT_EQ("1", Links("Many"));
    const dialogs::ScanProgress progress = job->TakeProgress();
    EXPECT_TRUE(progress.finished);
    EXPECT_EQ(1u, progress.pictures);
}

TEST_F(ScanTest, ADatabaseThatCannotStoreStopsTheScanOnceAndNothingUnstoredShowsOrCounts) {
    // Twelve folders of three make 36 pictures, the bound used below. Having many folders means
    // that new albums, not just records and links, are still to be written when the database fills
    // up.
    for (int f = 0; f < 12; ++f)
        for (int i = 0; i < 3; ++i) Jpeg(root_ + "Folder " + std::to_string(f) + "/" + std::to_string(i) + ".jpg");
    std::unique_ptr<CSelfManagedCollection> shown(CSelfManagedCollection::Create("ScanShownAlbums"));
    int filed = 0;
    // Two pictures in, the database may grow no further: its next writes are refused "full".
    filed_ = [&filed](const std::string&) {
        if (++filed == 2) {
            // SQLite does not lower this limit below the present size of the file, so 1 means the
            // current number of pages. Writes that fit into room left in those pages can still
            // succeed, which is why the test asks for fewer than 36 pictures and not for exactly
            // two.
            ASSERT_TRUE(g_LiveDB.ExecSQL("PRAGMA max_page_count=1"));
        }
    };
    ScanServices services = Services();
    services.albums = [&shown] { return static_cast<CBaseCollection*>(shown.get()); };
    std::shared_ptr<ScanJob> job = ScanJob::Create(ScanParameters{.folder = root_}, services);
    const int changes = job->Run();
    const dialogs::ScanProgress last = job->TakeProgress();

    ASSERT_TRUE(last.finished);
    EXPECT_NE(last.error.find("database or disk is full"), std::string::npos) << last.error;
    EXPECT_LT(last.pictures, 36u) << "the scan goes no further than the first write refused";
    // What was made and counted is exactly what the file holds, also after a restart.
    ASSERT_TRUE(g_LiveDB.ExecSQL("PRAGMA max_page_count=1000000"));
    const std::string albums = Q("SELECT COUNT(*) FROM AlbumInfo");
    EXPECT_EQ(std::to_string(last.new_albums), albums);
    EXPECT_EQ(std::to_string(shown->GetCount()), albums) << "no album shown that was not stored";
    // The same sum that Run returns: albums, records and links. A refused write that was counted
    // anyway would make the two differ.
    const int stored = std::stoi(albums) + std::stoi(Q("SELECT COUNT(*) FROM FileInfo")) +
                       std::stoi(Q("SELECT COUNT(*) FROM AlbToFile"));
    EXPECT_EQ(changes, stored);
    // Each folder goes into one album here, so every picture filed has exactly one link.
    EXPECT_EQ(std::to_string(last.pictures), Q("SELECT COUNT(*) FROM AlbToFile"));
    shown->RemoveAll();
}

TEST_F(ScanTest, NoUserScansNothing) {
    Jpeg(root_ + "Trip/a.jpg");
    ScanServices s = Services();
    // Reading the identity succeeds but yields an empty client. The empty value alone must stop
    // the scan, not a failed read.
    s.read_identity = [](std::string*, std::string* client) {
        client->clear();
        return true;
    };
    EXPECT_EQ(0, ScanJob::Create(ScanParameters{root_}, s)->Run());
    EXPECT_EQ("0", Q("SELECT COUNT(*) FROM AlbumInfo"));
}

TEST_F(ScanTest, MountRootNamesADriveAndCopyFirstReusesOnlyTheSameFile) {
    const std::string card = root_ + "card/";
    Jpeg(card + "IMG_0001.JPG", 64, 48);
    // Beside Photos, not in it, so the copies are not part of the tree being scanned.
    const std::string copies = photos_.path() + "/Copies/";
    fs::create_directories(copies + "Drive card");
    // Same name but other dimensions, so the contents differ. The copy must neither overwrite this
    // file nor take it for its own, and therefore gets the name with (2).
    Jpeg(copies + "Drive card/IMG_0001.JPG", 80, 60);  // another card's picture of that name
    // What a copy killed an hour ago left there.
    const std::string leftover = copies + "Drive card/.tarvo-copy-K1ll3d";
    testsupport::WriteFile(leftover, "half");
    // The time is set back because a file just written would not look like one left behind.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // One line in the kernel's mountinfo format, with the card folder as mount point. Mount points
    // are listed without a closing slash, so it is cut off, and /dev/sdb1 is the device the fake
    // table calls removable.
    const std::string mounts = "36 25 8:17 / " + card.substr(0, card.size() - 1) + " rw - vfat /dev/sdb1 rw\n";
    ScanParameters p;
    p.folder = card;
    p.copy_first = true;
    p.copies_root = copies;
    Scan(p, mounts);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ("Drive card", Albums());
    EXPECT_TRUE(fs::exists(copies + "Drive card/IMG_0001 (2).JPG"));
    EXPECT_EQ("IMG_0001 (2).JPG", Q("SELECT group_concat(FI_Name) FROM FileInfo"));
    // The copy is found again: no third file, nothing written.
    EXPECT_EQ(0, Scan(p, mounts));
    EXPECT_FALSE(fs::exists(copies + "Drive card/IMG_0001 (3).JPG"));
}

// Also a rescan, which finds every picture unchanged, shows them from their stored thumbnails.
TEST_F(ScanTest, WorkerReportsThroughTheUiQueue) {
    for (char c = 'a'; c <= 'c'; ++c) Jpeg(root_ + "Q/" + c + ".jpg");
    platform::QueueUiDispatcher ui;
    // The dispatcher is global and points to a local object, so it must be set before a job starts
    // and cleared before the test ends.
    platform::SetUiDispatcher(&ui);
    auto scan = [&] {
        std::vector<dialogs::ScanProgress> seen;
        auto job = ScanJob::Create(ScanParameters{root_}, Services());
        job->SetListener([&seen](dialogs::ScanProgress p) { seen.push_back(std::move(p)); });
        EXPECT_TRUE(job->Start());
        // Reports arrive while this thread drains the queue, so the list needs no lock. The loop
        // ends with the report marked finished, or after 500 rounds if none comes.
        for (int i = 0; i < 500 && (seen.empty() || !seen.back().finished); ++i) ui.WaitAndDrain(20);
        job->Join();
        return seen;
    };
    const std::vector<dialogs::ScanProgress> first = scan();
    const std::vector<dialogs::ScanProgress> again = scan();
    platform::SetUiDispatcher(nullptr);
    for (const auto* seen : {&first, &again}) {
        ASSERT_FALSE(seen->empty());
        EXPECT_TRUE(seen->back().finished);
        EXPECT_EQ(3u, seen->back().pictures);
        std::size_t previews = 0;
        // Previews are spread over the reports, so they are added up. How reports are grouped
        // depends on timing, and one preview in all is enough.
        for (const auto& s : *seen) previews += s.previews.size();
        EXPECT_GE(previews, 1u);
    }
    EXPECT_EQ(1u, first.back().new_albums);
    EXPECT_EQ("Q", first.back().last_album);
    // The rescan still reports three pictures, because the count covers pictures found unchanged,
    // while new albums counts only those made in that run.
    EXPECT_EQ(0u, again.back().new_albums);
}

TEST(ScanRules, TheSummarySaysWhatTheScanFiled) {
    using dialogs::ScanSummary;
    // Each count picks its own singular or plural, and no pictures reads as "found" instead of
    // "filed". The album is named plainly when it is the only new one and as "the last" when there
    // are several. A default summary gives an empty text.
    const struct {
        ScanSummary summary;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{true, false, 12, 1, "Trip"}, "Last scan: 12 pictures filed, 1 new album (Trip)."},
        {{true, false, 1, 3, "Beach"}, "Last scan: 1 picture filed, 3 new albums (the last: Beach)."},
        {{true, false, 12, 0, ""}, "Last scan: 12 pictures filed, no new albums."},
        {{true, false, 0, 0, ""}, "Last scan: no pictures found, no new albums."},
        {{true, true, 5, 1, "Trip"}, "Last scan (cancelled): 5 pictures filed, 1 new album (Trip)."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, dialogs::ScanSummaryText(c.summary));
}

TEST(ScanRules, MountClassificationOnFixtureText) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
        "41 22 0:51 / /mnt/cd ro - iso9660 /dev/sr0 ro\n"
        "42 22 8:17 / /mnt/stick rw - vfat /dev/sdb1 rw\n"
        "43 22 8:33 / /media/me/CAMERA rw - exfat /dev/sdc1 rw\n"
        "44 22 8:34 / /mnt/My\\040Disk rw - ext4 /dev/sdd1 rw\n"
        "45 22 0:52 / /mnt/ssh rw - fuse.sshfs me@host: rw\n";
    NoMounts table(text);
    // /mnt/shared starts with the letters of /mnt/share but lies on the root mount, so matching
    // has to stop at whole folder names. The camera is removable although its device is not in the
    // fake table. My Disk is found only if the \040 in the mount text is read as a space.
    struct Case {
        const char* path;
        dialogs::DriveKind kind;
    } cases[] = {{"/home/me/a.jpg", dialogs::DriveKind::kFixed},
                 {"/mnt/share/a.jpg", dialogs::DriveKind::kRemote},
                 {"/mnt/shared/a.jpg", dialogs::DriveKind::kFixed},
                 {"/mnt/cd/DCIM/a.jpg", dialogs::DriveKind::kCdRom},
                 {"/mnt/stick/a.jpg", dialogs::DriveKind::kRemovable},
                 {"/media/me/CAMERA/a.jpg", dialogs::DriveKind::kRemovable},
                 {"/mnt/My Disk/a.jpg", dialogs::DriveKind::kFixed},
                 {"/mnt/ssh/x", dialogs::DriveKind::kRemote}};
    for (const Case& c : cases) EXPECT_EQ(c.kind, dialogs::ClassifyPath(c.path, table)) << c.path;
    const auto mounts = dialogs::ParseMountInfo(text);
    // The root of a mount is named "Drive" plus its last folder, and "/" has none, so the slash
    // itself stands in. DCIM lies below a mount and keeps its plain folder name.
    EXPECT_EQ("Drive My Disk", dialogs::FolderAlbumName("/mnt/My Disk/", mounts));
    EXPECT_EQ("Drive /", dialogs::FolderAlbumName("/", mounts));
    EXPECT_EQ("DCIM", dialogs::FolderAlbumName("/mnt/cd/DCIM", mounts));
}

TEST(ScanRules, CopiesFolderNamesStayInsideTheRoot) {
    const std::string now = "20261215 04:45:00";
    struct Case {
        const char* album;
        const char* folder;
    } cases[] = {{"Trip: 1/2", "Trip_ 1_2"}, {"a\"*<>?\\|b", "a_______b"}, {"", "20261215"},
                 {".", "20261215"},           {"..", "20261215"},        {"..x", "..x"}};
    // Each forbidden character becomes one underscore, so the seven between a and b give seven. An
    // empty name, "." and ".." fall back to the date part of the time, as the latter two would
    // lead to the root itself or its parent. "..x" is an ordinary name and stays.
    for (const Case& c : cases) EXPECT_EQ(c.folder, dialogs::SanitizeFolderName(c.album, now)) << c.album;
    // The root is given once with and once without its closing slash, and both must give a single
    // separator.
    EXPECT_EQ("/copies/20261215", dialogs::CopiesFolderPath("/copies/", "..", now));
    EXPECT_EQ("/copies/a_b", dialogs::CopiesFolderPath("/copies", "a/b", now));
}

TEST(ScanRules, StoredNameKeepsCharactersWhole) {
    EXPECT_EQ(std::string(40, 'x'), dialogs::StoredAlbumName(std::string(60, 'x')));
    std::string umlauts;
    for (int i = 0; i < 45; ++i) umlauts += "\xC3\xA4";
    // The limit counts characters, not bytes: of 45 two-byte letters 40 remain, which makes 80
    // bytes. A cut at 40 bytes would keep only 20 letters, and with mixed text it could split one
    // in half.
    EXPECT_EQ(80u, dialogs::StoredAlbumName(umlauts).size());
}

}  // namespace scan_test
