// The services seam: package files opened by the user, the pending invitation's sender, the
// server-response worker started and stopped with the user, and the links to the network
// handlers registered while the services run.
#include "app/services_seam.h"

#include <gtest/gtest.h>

#include "core/global_collections.h"
#include "core/live_option.h"
#include "database/db_tables.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "messages/xml_binding.h"
#include "net/login_controller.h"
#include "services/peer/client_responses.h"
#include "services/peer/notice_gate.h"
#include "services/server/pending_actions.h"
#include "services/server/server_responses.h"
#include "services/service_hooks.h"
#include "services/service_sender.h"
#include "support/test_support.h"

namespace {

TEST(ServicesSeam, PendingInvitationSenderGoesToTheGlobalStore) {
    ASSERT_TRUE(InitializeXerces());
    testsupport::ScopedHome home;
    CLiveOption global;
    ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5"));
    global.RegisterString("InviteSenderUsername", "Global", "", false);
    global.RegisterString("InviteSenderAlias", "Global", "", false);
    const std::string path = home.home() + "/pending.tro";
    testsupport::WriteFile(path,
                           "<TarvoPackage><EmailInvite version=\"1\"><InviteType>0001</InviteType><InviteMessage>m</InviteMessage><Sender>"
                           "<ClientGUID>00000000000000000000000000000B0B</ClientGUID><MachineGUID>"
                           "00000000000000000000000000000B01</MachineGUID><Username>bob</Username><Alias>Bob"
                           "</Alias><ProfileName>p</ProfileName></Sender><ServerCoupon>S</ServerCoupon><ClientCoupon>C"
                           "</ClientCoupon><WebPresenceURL/><DateTime>20260101 10:00:00</DateTime></EmailInvite>"
                           "</TarvoPackage>");
    ServicesSeam seam;
    seam.ReadPendingInviteDocument(path);  // no store yet: only logged
    seam.SetGlobalOptions(&global);
    seam.ReadPendingInviteDocument(home.home() + "/missing.tro");
    std::string name;
    global.GetString("InviteSenderUsername", &name);
    EXPECT_EQ(name, "");
    seam.ReadPendingInviteDocument(path);
    global.GetString("InviteSenderUsername", &name);
    EXPECT_EQ(name, "bob");
    global.Close();
}

TEST(ServicesSeam, TheResponseWorkersRunBetweenStartAndStop) {
    testsupport::ScopedHome home;
    ServicesSeam seam;
    EXPECT_EQ(seam.ServerResponses(), nullptr);
    seam.StartServerResponseHandler();
    ASSERT_NE(seam.ServerResponses(), nullptr);
    EXPECT_TRUE(seam.ServerResponses()->IsRunning());
    EXPECT_NE(seam.ServerResponses()->PackagesFolder().find(home.data()), std::string::npos);
    EXPECT_FALSE(seam.ServerResponses()->PollServerActions()) << "nothing is sent while offline";
    seam.StartClientResponseHandler();
    ASSERT_NE(seam.ClientResponses(), nullptr);
    EXPECT_TRUE(seam.ClientResponses()->IsRunning());
    seam.StopServiceThreads();
    EXPECT_FALSE(seam.ServerResponses()->IsRunning());
    EXPECT_FALSE(seam.ClientResponses()->IsRunning());
}

TEST(ServicesSeam, TheNetworkHandlersReachTheServicesOnlyWhileTheyRun) {
    testsupport::ScopedHome home;
    ServicesSeam seam;
    seam.StartServerResponseHandler();
    seam.StartClientResponseHandler();
    EXPECT_EQ(GetServerResponseEvent(), seam.ServerResponses()->GetEvent());
    EXPECT_EQ(GetClientResponseEvent(), seam.ClientResponses()->GetEvent());
    EXPECT_NE(services::GetServiceSender(), nullptr);
    EXPECT_TRUE(GetPeerRequestHooks().poll_server_actions) << "a peer's fetch request reaches the worker";

    ASSERT_NE(seam.LoginServices(), nullptr);
    srvmsg::ClientLogin login;
    seam.LoginServices()->AttachEnvironmentReport(&login);
    ASSERT_TRUE(login.ComponentStats) << "the sign-in carries the environment report";

    seam.StopServiceThreads();
    EXPECT_EQ(GetServerResponseEvent(), nullptr);
    EXPECT_EQ(GetClientResponseEvent(), nullptr);
    EXPECT_EQ(services::GetServiceSender(), nullptr) << "nothing is sent for a worker that is gone";
    EXPECT_FALSE(GetPeerRequestHooks().poll_server_actions);
}

// A contact's notice as the server-response worker serves it from the pending actions: relayed
// by the service, the sender named by it.
void ServeRelayedProfileNotice(const std::string& contact) {
    peermsg::Message notice;
    notice.request = std::make_unique<peermsg::Request>();
    notice.request->ProfileChangeNotify = std::make_unique<peermsg::ProfileChangeNotify>();
    services::RunRelayedPeerRequest(contact, notice, services::kRelayedStanding, nullptr);
}

// The user's services stop while their response worker may still serve requests it had queued
// (a contact's notices relayed among the pending actions): from the stop on no look-up is put
// off, and none put off in his session is made in the next user's, whose first notice is
// looked up at once.
TEST(ServicesSeam, NoNoticeLookUpIsPutOffPastTheUsersServices) {
    testsupport::ScopedHome home;
    ASSERT_TRUE(CreateGlobalCollections());
    const std::string contact = "0123456789ABCDEF0123456789ABCDEF";
    auto* object = new CLiveContactObject(GuidKey::FromText(contact));
    auto* row = new CT_ContactBaseInfo;
    row->CB_UserGUI.SetValue(contact);
    object->SetData(row);
    ASSERT_GT(g_pContactCollection->AddObject(object), 0);
    ServicesSeam seam;
    seam.StartServerResponseHandler();
    ServeRelayedProfileNotice(contact);  // looked up at once
    ServeRelayedProfileNotice(contact);  // put off to the time's end
    ASSERT_EQ(TEST_NoticeLookupsPutOff(), 1);

    seam.StopServiceThreads();
    EXPECT_EQ(TEST_NoticeLookupsPutOff(), 0) << "the look-up put off goes with the services";
    ServeRelayedProfileNotice(contact);  // the worker's last queued one
    EXPECT_EQ(TEST_NoticeLookupsPutOff(), 0) << "nothing is put off once the services stopped";

    seam.StartServerResponseHandler();  // the next user's services
    ServeRelayedProfileNotice(contact);
    EXPECT_EQ(TEST_NoticeLookupsPutOff(), 0) << "the next user's first notice is looked up at once";
    ServeRelayedProfileNotice(contact);
    EXPECT_EQ(TEST_NoticeLookupsPutOff(), 1) << "and his burst is put off as ever";
    seam.StopServiceThreads();
    DestroyGlobalCollections();
}

}  // namespace
