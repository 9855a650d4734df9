#include "app/gui/db_maint_dlg.h"

#include <gtest/gtest.h>
#include "app/gui/wx_ui_dispatcher.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "app_test_support.h"
#include "dialog_clicker.h"
#include "support/test_support.h"


TEST(DbMaintenanceDialog, RunsTheTaskAndReopensTheDatabase) {
    WxUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    testsupport::ScopedHome home;
    AppOnRealDatabase run(home);
    CTarvoApp& app = run.app;
    ASSERT_TRUE(app.InitInstance(""));
    const std::string folder = g_LiveDB.GetDatabaseFolder();

    {
        DialogClicker clicker;
        OnDatabaseMaintenance(&app);  // returns when both dialogs have closed
        ASSERT_EQ(clicker.titles.size(), 2u) << "the confirmation, then the progress dialog's Close";
    }
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_TRUE(g_LiveDB.IsConnected());
    EXPECT_EQ(g_LiveDB.GetDatabaseFolder(), folder);
    EXPECT_TRUE(DBWaitForQueue());
    app.ExitInstance();
    ui.Shutdown();
    platform::SetUiDispatcher(nullptr);
}
