// The real program run by two users at once (or by one user that a peer reaches), each in a
// temporary home of its own, both signed in to the service double: what one side does must
// show on the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/router_double.h"
#include "support/service_double.h"
#include "support/two_users.h"


using namespace two_users;

// Road 2: an invitation queued at the service for the user comes in with the next ping: the
// inbox holds it unread (the contact pane's header counts those), and the program stays
// responsive: its window stays up and a close ends it cleanly.
TEST(TwoUsers, AnInvitationQueuedAtTheServiceReachesTheInboxUnread) {
    testsupport::RouterDouble router;
    std::filesystem::path service_folder = std::filesystem::temp_directory_path() / ("tarvo-svc-" + std::to_string(getpid()));
    std::filesystem::create_directories(service_folder);
    testsupport::ServiceDouble service(service_folder.string());
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(router.ok());
    service.SetRouterPort(router.port());
    PingEverySecond(service);

    testsupport::ProfileSeed seed;
    seed.user_name = "invited";
    User user(service, seed);
    ASSERT_TRUE(user.ok()) << user.error();
    ASSERT_TRUE(user.Start());
    ASSERT_TRUE(WaitUntil([&] { return Requests(service, "ClientLogin") > 0 && MainWindowShown(); }))
        << "no sign-in or no window";
    ASSERT_TRUE(router.WaitForNegotiations(1, 30));
    ShootScreen("two_users_invite_before");

    const std::string action =
        "<Action><PeerInvite><InviteType>0000</InviteType><InviteMessage>Look</InviteMessage><Sender>"
        "<ClientGUID>B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0</ClientGUID><MachineGUID>B1B1B1B1B1B1B1B1B1B1B1B1B1B1B1B1"
        "</MachineGUID><Username>bob</Username><Alias>Bob</Alias><ProfileName>b</ProfileName></Sender>"
        "<InviteContentContainer><GUID>A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1</GUID><Name>Trip</Name><Type>0002</Type>"
        "<Rating>0001</Rating></InviteContentContainer><ClientCoupon>C1</ClientCoupon><WebPresenceURL/>"
        "<DateTime>20260101 10:00:00</DateTime></PeerInvite></Action>";
    service.AddPendingAction(service.GuidOf("invited"), 6, "", action);
    const std::string& db = user.profile().database_file;
    EXPECT_TRUE(WaitUntil([&] { return Query(db, "SELECT COUNT(*) FROM InBox WHERE INRStat = '0002'") == 1; }))
        << "the ping did not bring the invitation into the inbox as unread";
    // The action is purged once taken; the pane's refresh was posted before that.
    EXPECT_TRUE(WaitUntil([&] { return Requests(service, "PurgeActions") > 0; })) << "the action was not purged";
    WaitUntil([] { return false; }, 1000);  // the posted refresh drawn
    EXPECT_TRUE(MainWindowShown());
    ShootScreen("two_users_invite_after");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM InBox"), 1) << "the purged action is not taken twice";

    EXPECT_EQ(user.Close(), 0);
    std::error_code ec;
    std::filesystem::remove_all(service_folder, ec);
}
