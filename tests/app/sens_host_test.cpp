#include "app/sens_host.h"

#include <gtest/gtest.h>

#include "core/live_option.h"
#include "support/test_support.h"

TEST(AppSensHost, ReadsAndSetsTheOnlineStateInTheUserSettings) {
    testsupport::ScopedHome home;
    ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    g_userOptions.RegisterString("OnlineStatus", "Network", "0000", false);
    g_userOptions.RegisterInt("AutoLogin", "Application", 1, true);
    AppSensHost host;
    EXPECT_FALSE(host.IsOnline());
    EXPECT_TRUE(host.IsAutoLoginOn());
    host.SetMyOnlineStatus("0001");
    EXPECT_TRUE(host.IsOnline());
    g_userOptions.SetInt("AutoLogin", 0);
    EXPECT_FALSE(host.IsAutoLoginOn());
    host.FireGoOnline();  // nobody listens yet: the list is freed at once
    g_userOptions.Close();
}
