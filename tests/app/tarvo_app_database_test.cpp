// The application object over the real database and collections (the other subsystems
// recorded): the database is made, reopened across a switch of user and closed.
#include <gtest/gtest.h>

#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "core/global_collections.h"
#include "database/db_dispatch.h"
#include "database/db_folders.h"
#include "database/db_tables.h"
#include "database/live_db.h"
#include "platform/registry.h"
#include "platform/xdg.h"
#include "app_test_support.h"
#include "support/test_support.h"

TEST(TarvoAppDatabase, EachProfileGetsItsDatabaseAndASwitchReopens) {
    testsupport::ScopedHome home;
    const std::string first = "0123456789ABCDEF0123456789ABCDEF";
    const std::string second = "FEDCBA9876543210FEDCBA9876543210";
    AppOnRealDatabase run(home, {first, second});
    CTarvoApp& app = run.app;
    ASSERT_TRUE(app.InitInstance(""));
    // The ignored list is read through the live database straight after the start, so the count of
    // one shows that the preset reached the tables and was not merely requested.
    CGuidCache ignored;
    ignored.Init();
    ASSERT_TRUE(DBGetAllIgnored(&ignored));
    EXPECT_EQ(ignored.GetCount(), 1) << "the first start presets one ignored folder";
    const std::string base = home.data() + "/Qarn/Tarvo Database/02/";
    EXPECT_TRUE(platform::IsRegularFile(base + first + "/tarvo.db"));
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_NE(g_pContactCollection, nullptr);

    app.SwitchUser();
    EXPECT_TRUE(app.user_open());
    // The file on disk shows that the second profile got its own database, but not that the
    // program is using it. The folder asked of g_LiveDB in the next check settles that.
    EXPECT_TRUE(platform::IsRegularFile(base + second + "/tarvo.db"));
    EXPECT_EQ(g_LiveDB.GetDatabaseFolder(), base + second);
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_TRUE(DBWaitForQueue());

    app.ExitInstance();
    EXPECT_FALSE(g_DBDispatch.IsStarted());
    EXPECT_FALSE(g_LiveDB.IsConnected());
    EXPECT_EQ(g_pContactCollection, nullptr);
}

TEST(TarvoAppDatabase, StoredContactsAreListedOfflineAtStart) {
    testsupport::ScopedHome home;
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    const std::string folder = home.data() + "/Qarn/Tarvo Database/02/" + id;
    ASSERT_TRUE(platform::MakeDirs(folder));
    // The row is seeded over a direct connection before the application exists. That connection is
    // closed again below, because InitInstance opens the same folder itself.
    ASSERT_EQ(OpenDatabase(folder, false), 1);
    CT_ContactBaseInfo stored;
    stored.CB_UserGUI.SetValue("AAAABBBBCCCCDDDDEEEEFFFF00001111");
    stored.CB_Machine.SetValue("99998888777766665555444433332222");
    stored.CB_Usernam.SetValue("anna");
    // Status 0001 and the local flag 1 differ from the 0000 and 0 expected in the listing. The
    // later checks therefore see a reset and not values that were there from the beginning.
    stored.CB_StatusF.SetValue("0001");
    stored.CB_IsLocal.value = 1;
    ASSERT_EQ(g_LiveDB.InsertRow(&stored), 1);
    g_LiveDB.Disconnect();

    AppOnRealDatabase run(home, {id});
    CTarvoApp& app = run.app;
    ASSERT_TRUE(app.InitInstance(""));
    ASSERT_NE(g_pContactCollection, nullptr);
    ASSERT_EQ(g_pContactCollection->GetCount(), 1);
    CLiveObject* object = nullptr;
    ASSERT_TRUE(g_pContactCollection->Lookup(GuidKey::FromText("AAAABBBBCCCCDDDDEEEEFFFF00001111"), &object));
    auto* row = static_cast<CLiveContainerObject*>(object)->GetData<CT_ContactBaseInfo>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->CB_StatusF.GetValue(), "0000");
    EXPECT_EQ(row->CB_IsLocal.value, 0);
    // The object looked up is released once its row has been checked; row came from that object
    // and is not used afterwards.
    object->Release();
    // A fresh row filled by key from the database is compared with the listed one: 0001 stored
    // against 0000 listed.
    CT_ContactBaseInfo again;
    ASSERT_EQ(g_LiveDB.GetRow(&again, &again.CB_UserGUI, "AAAABBBBCCCCDDDDEEEEFFFF00001111"), 1);
    EXPECT_EQ(again.CB_StatusF.GetValue(), "0001") << "only the listing is reset, not the stored row";
    app.ExitInstance();
}

TEST(TarvoAppDatabase, MaintenancePausesAndResumesTheProfilesDatabase) {
    testsupport::ScopedHome home;
    AppOnRealDatabase run(home);
    CTarvoApp& app = run.app;
    ASSERT_TRUE(app.InitInstance(""));
    // The identifier is changed while the database is open. If resuming worked out the folder anew
    // from ClientGUID, it would arrive at another one, and the comparison with the folder noted
    // below would fail.
    g_userOptions.SetString("ClientGUID", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");  // given later by the service
    const std::string folder = g_LiveDB.GetDatabaseFolder();
    ASSERT_TRUE(app.PauseUserDatabase());
    EXPECT_FALSE(g_DBDispatch.IsStarted());
    EXPECT_FALSE(g_LiveDB.IsConnected());
    ASSERT_TRUE(app.ResumeUserDatabase());
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_EQ(g_LiveDB.GetDatabaseFolder(), folder) << "the same profile's database comes back";
    // Waiting for the queue after the resume shows that the restarted dispatchers work, beyond
    // reporting that they are started.
    EXPECT_TRUE(DBWaitForQueue());
    app.ExitInstance();
}
