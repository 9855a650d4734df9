// The watched-folders dialog's logic: loading, OK and Cancel, as one table over a real
// database; the album maker, settings, notifications and rescan are recorded.
#include "pictures/watched_dlg_logic.h"

#include <filesystem>
#include <map>

#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "database/db_library_test_support.h"
#include "pictures/watched_folders.h"
#include "pictures/watched_test_env.h"

namespace {

namespace fs = std::filesystem;

// Each row of one table takes the same path: its albums and watched folders are stored, Load fills
// the dialog, the row's entries and boxes replace what was loaded, and Apply runs unless the row
// stands for Cancel. The fixture hands the dialog services whose lambdas write into one Calls
// object, which is then compared with the row next to what the database holds. The rows share one
// database and one photo directory, so each pass ends by deleting its albums.
struct Calls {
    std::vector<std::string> created;  // album names handed to create_album
    std::map<std::string, std::uint32_t> settings;
    std::vector<std::string> order;    // deregister, rescan, register, broadcast
};

class WatchedDlgLogicTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        watchedtest::UseFixedWatchedFolderEnvironment();
    }
    // The environment is process-wide, so the fixed one is replaced by an empty one here and does
    // not reach later tests.
    void TearDown() override {
        pictures::SetWatchedFolderEnvironment({});
        LibraryTest::TearDown();
    }

    // The path comes back as given, with no slash added: "Kids" has none at its end while
    // "b/Trip/" keeps its own, so the table feeds the dialog both forms.
    std::string Folder(const std::string& relative) {
        const std::string path = photos_.path() + "/" + relative;
        fs::create_directories(path);
        return path;
    }
    // The lambdas keep the raw pointer, so the Calls object must outlive the dialog that holds
    // these services.
    pictures::WatchedDlgServices Services(Calls* calls, int rescan_count) {
        pictures::WatchedDlgServices s;
        // Records the name and then really creates the album, because the table also checks the
        // stored row.
        s.create_album = [calls](const std::string& name, const std::string& description, const std::string& types,
                                 bool priv, bool offline, bool adult) {
            calls->created.push_back(name);
            EXPECT_EQ("", description);
            EXPECT_EQ("000000", types);
            CT_AlbumInfo row;
            return pictures::CreateFolderAlbum(name, priv, offline, adult, &row);
        };
        // A name that is not in the map returns false and leaves *v untouched, which is how the
        // unset case is played.
        s.get_setting = [calls](const std::string& name, std::uint32_t* v) {
            auto it = calls->settings.find(name);
            if (it == calls->settings.end()) return false;
            *v = it->second;
            return true;
        };
        s.set_setting = [calls](const std::string& name, std::uint32_t v) { calls->settings[name] = v; };
        s.deregister_notifications = [calls] { calls->order.push_back("deregister"); };
        s.register_notifications = [calls] { calls->order.push_back("register"); };
        // Reports the count before returning, so whatever the dialog does in the callback is
        // recorded between "rescan" and "register".
        s.rescan = [calls, rescan_count](std::function<void(int)> done) {
            calls->order.push_back("rescan");
            done(rescan_count);
            return true;
        };
        s.broadcast_album_update = [calls] { calls->order.push_back("broadcast"); };
        return s;
    }
    // Joins three four-character columns into one string: private, offline and not adult gives
    // "0003" + "0001" + "0001", so "000300010001".
    std::string AlbumType(const std::string& name) {
        return dbtest::QueryFile(DatabaseFile(), "SELECT AI_AlbumTy || AI_Offline || AI_AlbumRa FROM AlbumInfo WHERE "
                                                 "AI_AlbumNa='" + name + "'");
    }

    testsupport::TempDir photos_;
};

TEST_F(WatchedDlgLogicTest, OkAndCancel) {
    struct Case {
        const char* what;
        std::vector<std::string> before;    // watched when the dialog opens
        std::vector<std::string> existing;  // album names that exist already
        std::vector<std::string> entries;   // the list when OK is pressed (null: keep what loaded)
        bool priv, offline, adult;
        bool ok;                            // false: Cancel
        // The count the recorded rescan reports. The table expects a broadcast just where an album
        // was created and this is 0: "Trip" created with 0 has one, "Kids" created with 1 has
        // none.
        int rescan_count;
        std::vector<std::string> created;
        // Only the number of items matters; the text is a label, since the real path depends on
        // the temporary directory.
        std::vector<std::string> failed;
        std::string watched_after;          // WatchPath rows afterwards
        std::vector<std::string> order;
        std::vector<std::pair<std::string, std::string>> types;  // album -> type, offline, rating
    } cases[] = {
        {"an empty list deletes every row and touches no album", {"Old"}, {"Old"}, {}, true, false, false, true, 0,
         {}, {}, "0", {"deregister", "rescan", "register"}, {{"Old", "000200020001"}}},
        {"a same-named album is reused whatever the boxes say", {}, {"Trip"}, {"Trip"}, false, false, true, true, 3,
         {}, {}, "1", {"deregister", "rescan", "register"}, {{"Trip", "000200020001"}}},
        {"two folders with one last component feed one album", {}, {}, {"Trip", "b/Trip/"}, true, true, false, true,
         0, {"Trip"}, {}, "2", {"deregister", "rescan", "broadcast", "register"}, {{"Trip", "000300010001"}}},
        {"a failing entry is named, the others stored", {}, {}, {"Gone!", "Kids"}, false, false, true, true, 1,
         {"Kids"}, {"Gone!"}, "1", {"deregister", "rescan", "register"}, {{"Kids", "000200029999"}}},
        {"cancel changes nothing", {"Old"}, {}, {"Kids"}, false, true, true, false, 0, {}, {}, "1", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(DBDeleteAllWatched());
        for (const std::string& name : c.existing) {
            CT_AlbumInfo row;
            dbtest::FillAlbum(&row, CGuid::Generate().Text(), name, "0002");
            // With the rating below, the row reads "000200020001". The reuse case ticks the adult
            // box and still expects exactly this, so a changed existing album would show.
            row.AI_Offline.SetValue("0002");
            row.AI_AlbumRa.SetValue("0001");
            ASSERT_TRUE(DBAddAlbumInfo(&row));
            ASSERT_TRUE(DBWaitForQueue());  // the row is read when the command runs
        }
        for (const std::string& f : c.before) {
            std::string guid;
            // The slash is added because Folder returns these names without one, and stored
            // watched paths end with it.
            ASSERT_TRUE(DBGetPathGuid(Folder(f) + "/", &guid));
            ASSERT_TRUE(DBAddOneWatched(guid, "0001", GetCurrentTimestamp()));
        }
        // The watched rows must be in before the albums are counted and Load reads the list.
        ASSERT_TRUE(DBWaitForQueue());
        const std::string albums_before = Count("AlbumInfo");

        Calls calls;
        // The two values differ, so a mix-up of the boxes would show, and AlbumScanAdult is left
        // out to exercise the unset case.
        calls.settings = {{"AlbumScanPrivate", 0}, {"AlbumScanOffline", 1}};
        pictures::CWatchedDlgLogic dialog(Services(&calls, c.rescan_count));
        ASSERT_TRUE(dialog.Load());
        EXPECT_EQ(c.before.size(), dialog.folders.size());
        EXPECT_FALSE(dialog.keep_private);  // from the settings
        EXPECT_TRUE(dialog.leave_offline);
        EXPECT_FALSE(dialog.adult_content);  // unset: off

        // The loaded folders are dropped, so a row without entries reaches Apply as an empty list.
        dialog.folders.clear();
        for (const std::string& e : c.entries)
            dialog.folders.push_back(e == "Gone!" ? photos_.path() + "/never/made" : Folder(e));
        dialog.keep_private = c.priv;
        dialog.leave_offline = c.offline;
        dialog.adult_content = c.adult;
        pictures::CWatchedDlgLogic::Outcome outcome;
        // On Cancel nothing is called and the outcome stays as constructed, so the checks below
        // expect no failed paths and no recorded calls.
        if (c.ok) outcome = dialog.Apply();

        EXPECT_EQ(c.created, calls.created);
        std::vector<std::string> failed;
        for (std::size_t i = 0; i < c.failed.size(); ++i) failed.push_back(photos_.path() + "/never/made");
        EXPECT_EQ(failed, outcome.failed);
        EXPECT_EQ(c.watched_after, Count("WatchPath"));
        EXPECT_EQ(c.order, calls.order);
        for (const auto& [album, type] : c.types) EXPECT_EQ(type, AlbumType(album)) << album;
        if (c.ok) {
            // Compares the whole map, so an extra setting fails as well. The boxes count as 0 or
            // 1: the reuse case must leave 0, 0 and 1.
            EXPECT_EQ((std::map<std::string, std::uint32_t>{{"AlbumScanPrivate", c.priv},
                                                            {"AlbumScanOffline", c.offline},
                                                            {"AlbumScanAdult", c.adult}}),
                      calls.settings);
        } else {
            EXPECT_EQ(albums_before, Count("AlbumInfo"));
            // Still the two seeded settings: storing AlbumScanAdult would make it three.
            EXPECT_EQ(2u, calls.settings.size());
        }
        // Every entry stored ends with "/".
        EXPECT_EQ("0", Count("LocalPath", "LP_PathNam IN (SELECT LP_PathNam FROM LocalPath WHERE LP_PathNam NOT "
                                          "LIKE '%/') AND LP_PathGUI IN (SELECT WF_Watched FROM WatchPath)"));
        ASSERT_TRUE(DBWaitForQueue());
        // Next case on a clean slate.
        for (const std::string& name : c.existing) {
            CT_AlbumInfo row;
            ASSERT_TRUE(DBGetNamedAlbumInfo(name, &row));
            // The lookup fills the row through the queue, so its GUID may be read only after this
            // wait.
            ASSERT_TRUE(DBWaitForQueue());
            DBDeleteAlbum(row.AI_AlbumGU.Value());
        }
        for (const std::string& name : c.created) {
            CT_AlbumInfo row;
            ASSERT_TRUE(DBGetNamedAlbumInfo(name, &row));
            ASSERT_TRUE(DBWaitForQueue());
            DBDeleteAlbum(row.AI_AlbumGU.Value());
        }
        // Also catches an album that neither list names, which would otherwise spoil the next
        // row's counts.
        EXPECT_EQ("0", Count("AlbumInfo"));
    }
    EXPECT_EQ("These folders could not be watched:\n\n/a\n/b\n\nCheck that each folder exists and can be read. The "
              "other folders are watched.",
              pictures::CWatchedDlgLogic::FailureMessage({"/a", "/b"}));
    // With no failed folders the message is empty, without the heading or the closing advice.
    EXPECT_EQ("", pictures::CWatchedDlgLogic::FailureMessage({}));
}

}  // namespace
