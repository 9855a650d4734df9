// The application object over the real database and collections (the other subsystems
// recorded): the database is made, reopened across a switch of user and closed.
#include <gtest/gtest.h>

#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "core/global_collections.h"
#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "platform/registry.h"
#include "platform/xdg.h"
#include "recording_seams.h"
#include "support/test_support.h"

TEST(TarvoAppDatabase, EachProfileGetsItsDatabaseAndASwitchReopens) {
    testsupport::ScopedHome home;
    RecordingSeams rec;
    DatabaseSeam database;
    CollectionsSeam collections;
    AppSeams seams = rec.Seams();
    seams.database = &database;
    seams.collections = &collections;
    settings::Environment env;
    env.service_host = "svc.test";
    env.documents_dir = home.home() + "/Documents";
    env.home_dir = home.home();
    const std::string first = "0123456789ABCDEF0123456789ABCDEF";
    const std::string second = "FEDCBA9876543210FEDCBA9876543210";
    rec.profiles = {first, second};

    CTarvoApp app(seams, env, nullptr);
    ASSERT_TRUE(app.InitInstance(""));
    const std::string base = home.data() + "/Qarn/Tarvo Database/02/";
    EXPECT_TRUE(platform::IsRegularFile(base + first + "/tarvo.db"));
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_NE(g_pContactCollection, nullptr);

    app.SwitchUser();
    EXPECT_TRUE(app.user_open());
    EXPECT_TRUE(platform::IsRegularFile(base + second + "/tarvo.db"));
    EXPECT_EQ(g_LiveDB.GetDatabaseFolder(), base + second);
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_TRUE(DBWaitForQueue());

    app.ExitInstance();
    EXPECT_FALSE(g_DBDispatch.IsStarted());
    EXPECT_FALSE(g_LiveDB.IsConnected());
    EXPECT_EQ(g_pContactCollection, nullptr);
}
