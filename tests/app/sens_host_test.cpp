#include "app/sens_host.h"

#include <gtest/gtest.h>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/os_event.h"
#include "support/test_support.h"

TEST(AppSensHost, ReadsAndSetsTheOnlineStateInTheUserSettings) {
    testsupport::ScopedHome home;
    ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    g_userOptions.RegisterString("OnlineStatus", "Network", "0000", false);
    g_userOptions.RegisterInt("AutoLogin", "Application", 1, true);
    AppSensHost host;
    EXPECT_FALSE(host.IsOnline());
    EXPECT_TRUE(host.IsAutoLoginOn());
    // The status change is announced, so that the main window follows it.
    CLiveEvent* changes = GetLiveEventRegistry()->GetOrCreate("NS_STATUS_CHANGE");
    core::OsEvent told;
    const int subscription = changes->SubscribeEvent(&told);
    host.SetMyOnlineStatus("0001");
    EXPECT_TRUE(host.IsOnline());
    {
        ArgListRef came(changes->PopArgList(subscription));
        ASSERT_TRUE(came);
        EXPECT_EQ((*came)[0], 1);  // came online
    }
    host.SetMyOnlineStatus("0000");
    EXPECT_FALSE(host.IsOnline());
    ArgListRef went(changes->PopArgList(subscription));
    ASSERT_TRUE(went);
    EXPECT_EQ((*went)[0], 0);
    changes->Unsubscribe(subscription);
    host.DisconnectFromRouter();  // no network core runs: nothing to drop, nothing breaks
    host.SetMyOnlineStatus("0001");
    g_userOptions.SetInt("AutoLogin", 0);
    EXPECT_FALSE(host.IsAutoLoginOn());
    host.FireGoOnline();  // nobody listens yet: the list is freed at once
    g_userOptions.Close();
}
