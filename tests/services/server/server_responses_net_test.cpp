// The server-response handler against the service double: the sign-in applied, pending
// actions fetched, applied once and purged.
#include "services/server/server_responses.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "core/global_collections.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "handler_test_support.h"
#include "messages/peermsg_envelope.h"
#include "net/http_pool.h"
#include "net/service_test_support.h"
#include "services/contacts.h"

namespace {

using dbtest::TestGuid;

// Sends each request to the double in turn and applies the answer, as the worker would.
struct SyncHost : services::IServerResponseHost {
    // Only queues, so the handler can ask for more while it is still handling an answer, without a
    // second exchange starting inside the first.
    bool SendServerRequest(std::unique_ptr<srvmsg::Request> request) override {
        queued.push_back(std::move(request));
        return true;
    }
    void Drain() {
        // Runs until nothing is queued, including what the handler adds while answers are applied.
        // Each request is taken off the queue before its answer is handled, so the handler may
        // safely append.
        while (!queued.empty()) {
            srvmsg::Message request;
            request.request = std::move(queued.front());
            queued.pop_front();
            // Every request that is not a purge is logged as GetPendingActions, so the log is only
            // right while the tests queue these two kinds.
            sent.push_back(request.request->PurgeActions ? "PurgeActions" : "GetPendingActions");
            srvmsg::Message reply;
            const int result = PostServerMessage(url, request, &reply);
            // The result is passed on even when the post failed; judging it is left to the
            // handler.
            handler->HandleAnswer(result, &request, &reply, 0);
        }
    }
    bool IsOnline() override { return true; }
    void SetMyOnlineStatus(const std::string& code) override { calls.push_back("status " + code); }
    void ConnectToRouter(const std::string& host, int port) override {
        calls.push_back("router " + host + ":" + std::to_string(port));
    }
    void SetNetProperty(const std::string& name, const std::string& value) override {
        calls.push_back(name + "=" + value);
    }
    // The real download is used, so the roster test fetches its files over HTTP from the double.
    bool DownloadRosterFile(const std::string& from, const std::string& path) override {
        return services::DownloadRosterFileOverHttp(from, path);
    }
    void AddRosterItem(const std::string& name, bool, const std::string& path) override {
        roster.push_back(name + " " + path);
    }
    void ClearRoster() override {}

    std::string url;
    // Not owned. The fixture sets it together with url, and both are needed before Drain is
    // called.
    services::CServerResponseHandler* handler = nullptr;
    std::deque<std::unique_ptr<srvmsg::Request>> queued;
    std::vector<std::string> sent;
    std::vector<std::string> calls;
    std::vector<std::string> roster;
};

class ServerResponsesTest : public handlertest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        service_ = std::make_unique<testsupport::ServiceDouble>(service_dir_.path());
        ASSERT_TRUE(service_->ok());
        // The core is given pointers to these three members, so TearDown shuts it down while they
        // still exist.
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        // Set before the first post, so that the double's certificate can be checked against its
        // own authority.
        TarvoNetCore::Instance()->SetProperty("CertificatePath", service_->CaFile());
        TarvoNetCore::Instance()->SetProperty("Version", "1.5.0.7");
        host_.url = service_->ServerUrl();
        // The two point at each other: the handler got the host's address when it was built, and
        // the host learns of the handler only here.
        host_.handler = &handler_;
        ASSERT_TRUE(handler_.Start());
    }
    void TearDown() override {
        // Taken down in reverse: the handler first, as it uses the core and the database, then the
        // core, then the base fixture.
        handler_.Stop();
        TarvoNetCore::Shutdown();
        ServicesTest::TearDown();
    }

    testsupport::TempDir service_dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    nettest::RecordingLog log_;
    nettest::RefusingEvents events_;
    nettest::NoContacts contacts_;
    SyncHost host_;
    // Declared after host_, so that the host is there first and outlives it. The packages folder
    // lies in the test's own temporary directory.
    services::CServerResponseHandler handler_{&host_, dir_.path() + "/DownloadedPackages"};
};

TEST_F(ServerResponsesTest, SignInThenPendingActionsAreAppliedOnceAndPurged) {
    srvmsg::Message login;
    login.request = std::make_unique<srvmsg::Request>();
    login.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();
    login.request->ClientLogin->Username = "ann";
    login.request->ClientLogin->Version = "1.5.0.7";
    srvmsg::Message reply;
    // Posted directly and not through the host's queue, so the sign-in does not show up in
    // host_.sent below.
    ASSERT_EQ(PostServerMessage(service_->ServerUrl(), login, &reply), TNC_OK) << log_.All();
    handler_.HandleAnswer(TNC_OK, &login, &reply, 0);
    const std::string me = service_->GuidOf("ann");
    std::string stored;
    g_userOptions.GetString("ClientGUID", &stored);
    EXPECT_EQ(stored, me);
    // The core has the user's id and name before going online starts the discovery, which
    // answers neighbours with them.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"ClientGUID=" + me, "Username=ann", "IsFirewalled=0",
                                                     "status 0001", "router 127.0.0.1:0"}));

    CLiveEvent* inbox = GetLiveEventRegistry()->GetOrCreate("UI_NEWINBOXITEM");
    core::OsEvent fired;
    // Subscribed before the poll, so that the event set by the new inbox item is not missed.
    const int watch = inbox->SubscribeEvent(&fired);
    std::vector<std::pair<std::string, PeerStanding>> relayed;
    // The runner only notes the sender and standing, so the list shows how often a relayed request
    // was run.
    handler_.Pending().SetPeerRequestRunner([&](const std::string& sender, peermsg::Message&, PeerStanding verification) {
        relayed.emplace_back(sender, verification);
    });
    const std::string bob = TestGuid(0xB0B);
    // Two actions wait at the double: an invitation of type 6 whose sender is named inside the
    // body, and a request of type 3 relayed for bob, whose id is given beside it.
    service_->AddPendingAction(me, 6, "",
                               "<Action><PeerInvite><InviteType>0000</InviteType><InviteMessage>Look</InviteMessage>"
                               "<Sender><ClientGUID>" + bob + "</ClientGUID><MachineGUID>" + TestGuid(0xB1) +
                                   "</MachineGUID><Username>bob</Username><Alias>Bob</Alias>"
                                   "<ProfileName>b</ProfileName></Sender><InviteContentContainer><GUID>" +
                                   TestGuid(0xA1) + "</GUID><Name>Trip</Name><Type>0002</Type><Rating>0001</Rating>"
                                   "</InviteContentContainer><ClientCoupon>C1</ClientCoupon><WebPresenceURL/>"
                                   "<DateTime>20260101 10:00:00</DateTime></PeerInvite></Action>");
    service_->AddPendingAction(me, 3, bob, "<message><request><GetAlbumInfoList/></request></message>");

    // Nothing has been taken yet, so this poll asks for actions rather than purging. It only
    // queues the request; Drain makes the exchange.
    ASSERT_TRUE(handler_.PollServerActions());
    host_.Drain();
    // The invitation's coupon is stored as INSndrG and its sender as INCLGuid, so this finds the
    // very item made from the body above.
    EXPECT_EQ(Count("InBox", "INSndrG = 'C1' AND INCLGuid = '" + bob + "'"), "1");
    EXPECT_TRUE(fired.WaitFor(std::chrono::milliseconds(0))) << "the inbox was told";
    EXPECT_EQ(relayed, (std::vector<std::pair<std::string, PeerStanding>>{{bob, services::kRelayedStanding}}));

    // Before the purge the service delivers them again: nothing happens twice.
    host_.SendServerRequest([] {
        // Built by hand because a poll would now send the purge first, and the second delivery
        // could not be tested.
        auto r = std::make_unique<srvmsg::Request>();
        r->GetPendingActions = std::make_unique<srvmsg::GetPendingActions>();
        return r;
    }());
    host_.Drain();
    EXPECT_EQ(Count("InBox"), "1");
    EXPECT_EQ(relayed.size(), 1u);

    ASSERT_TRUE(handler_.PollServerActions());
    host_.Drain();
    // The last poll queued only the purge. Its answer made the handler queue the final
    // GetPendingActions, which the same Drain then sent.
    EXPECT_EQ(host_.sent, (std::vector<std::string>{"GetPendingActions", "GetPendingActions", "PurgeActions",
                                                    "GetPendingActions"}));
    EXPECT_EQ(Count("ProcAct"), "0") << "purged at the service and here";
    // The event object is a local of this test, so it is withdrawn before it goes out of scope.
    inbox->Unsubscribe(watch);
}

TEST_F(ServerResponsesTest, IdentitiesTheUserAsksForBecomeContactRowsAndTheUsersOwnChangesItsSettings) {
    ASSERT_TRUE(CreateGlobalCollections());
    g_userOptions.RegisterString("OnlineStatus", "Network", "0001", false);
    for (const char* name : {"ScreenName", "ISOLanguage", "ISOCountry"})
        g_userOptions.RegisterString(name, "Network", "", false);
    // Signing both in makes their identities and keys known to the double. The replies are not
    // given to the handler, so these sign-ins change no settings here.
    for (const char* user : {"ann", "bob"}) {
        srvmsg::Message login;
        login.request = std::make_unique<srvmsg::Request>();
        login.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();
        login.request->ClientLogin->Username = user;
        login.request->ClientLogin->Version = "1.5.0.7";
        login.request->ClientLogin->PublicKey = std::string("KEY-") + user;
        srvmsg::Message reply;
        ASSERT_EQ(PostServerMessage(service_->ServerUrl(), login, &reply), TNC_OK) << log_.All();
    }
    const std::string ann = service_->GuidOf("ann");
    const std::string bob = service_->GuidOf("bob");
    // This is how the handler can tell which of the two identities is the user's own.
    g_userOptions.SetString("ClientGUID", ann);
    CLiveEvent* mine = GetLiveEventRegistry()->GetOrCreate("MY_PEERIDENTITY_CHANGE");
    core::OsEvent fired;
    const int watch = mine->SubscribeEvent(&fired);

    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    // The user's own id is asked for along with bob's, so one answer must go two ways: ann's part
    // to the settings, bob's to a contact row.
    request.request->GetPeerNetworkIdentity->PeerGUID = {ann, bob};
    srvmsg::Message reply;
    ASSERT_EQ(PostServerMessage(service_->ServerUrl(), request, &reply), TNC_OK) << log_.All();
    // The last argument is the request's context. With 0 the answer may update contacts but not
    // add any; the same reply is handled again below with the context that allows new rows.
    handler_.HandleAnswer(TNC_OK, &request, &reply, 0);
    EXPECT_FALSE(ReadContact(bob, nullptr)) << "an answer fills the rows the user keeps, and he keeps none for bob";
    handler_.HandleAnswer(TNC_OK, &request, &reply, IdentityAddsRowsContext());  // the user asked

    // The subscription covers both calls of HandleAnswer, so this does not tell which of them set
    // the event.
    EXPECT_TRUE(fired.WaitFor(std::chrono::milliseconds(0)));
    std::string screen_name;
    g_userOptions.GetString("ScreenName", &screen_name);
    // The option was registered above with an empty default, so the name comes from the identity
    // answer.
    EXPECT_EQ(screen_name, "ann");
    EXPECT_EQ(Count("ContctBas", "CB_UserGUI = '" + ann + "'"), "0") << "the user is no contact";
    CT_ContactBaseInfo row;
    ASSERT_TRUE(ReadContact(bob, &row));
    EXPECT_EQ(row.CB_Usernam.Value(), "bob");
    // The contact did not exist before, so these codes are the ones a row made from an identity
    // answer starts with.
    EXPECT_EQ(row.CB_ThemToM.Value(), "0001");
    EXPECT_EQ(row.CB_MeToThe.Value(), "0001");
    EXPECT_EQ(row.CB_StatusF.Value(), "0001");
    EXPECT_EQ(row.CB_RouHost.Value(), "127.0.0.1");
    EXPECT_EQ(row.CB_PublicK.Value(), "KEY-bob") << "the key the peer's signatures are checked with";
    EXPECT_EQ(Count("ContctBas", "CB_UserGUI = '" + bob + "' AND CB_Usernam = 'bob' AND CB_RouHost = "
                                       "'127.0.0.1'"),
              "1");
    mine->Unsubscribe(watch);
    // Undoes CreateGlobalCollections at the top; TearDown does not do it.
    DestroyGlobalCollections();
}

TEST_F(ServerResponsesTest, RosterFilesAreDownloadedOnlyFromWebAddressesIntoThePackagesFolder) {
    const std::string base = service_->server().BaseUrl();
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->GetPrePopulatedRoster = std::make_unique<srvmsg::GetPrePopulatedRoster>();
    srvmsg::Message reply;
    // The reply is put together by hand and no roster request is posted; only the file downloads
    // reach the double.
    reply.response = std::make_unique<srvmsg::Response>();
    reply.response->GetPrePopulatedRosterResponse = std::make_unique<srvmsg::GetPrePopulatedRosterResponse>();
    srvmsg::RosterItem item;
    // One good address and three that must fail, each for its own reason: the server answers 404,
    // the scheme is not a web one, and the name after the last slash is "..", which would lead out
    // of the folder.
    for (const std::string& address :
         std::vector<std::string>{base + "/download/64", base + "/status/404", "ftp://127.0.0.1/download/32",
                                  base + "/download/.."}) {
        srvmsg::RosterSubItem sub;
        sub.Name = address.substr(address.rfind('/') + 1);
        sub.ImageData = address;
        item.RosterSubItem.push_back(std::move(sub));
    }
    reply.response->GetPrePopulatedRosterResponse->RosterItem.push_back(std::move(item));
    handler_.HandleAnswer(TNC_OK, &request, &reply, 0);

    const std::string folder = handler_.PackagesFolder();
    // Only the first address gives a roster item, with the name from the answer and a path built
    // from the packages folder and the address's last part.
    EXPECT_EQ(host_.roster, std::vector<std::string>{"64 " + folder + "/64"});
    std::error_code ec;
    // The form with an error code does not throw if the file is missing; it returns a huge value,
    // and the comparison fails instead.
    EXPECT_EQ(std::filesystem::file_size(folder + "/64", ec), 64u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"64"}) << "a failed download leaves nothing behind";
}

TEST(ServerResponses, RosterFilesNeedPlainNamesFromWebAddresses) {
    // An empty name means the address is refused: no http or https scheme, nothing after the last
    // slash, a name of dots, or a backslash or control character in it. The name becomes part of a
    // local path, so none of these may pass.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/p/pack.trv", "pack.trv"},
        {"http://example.com/pack.trv", "pack.trv"},
        {"ftp://example.com/pack.trv", ""},
        {"file:///etc/pack.trv", ""},
        {"https://example.com/p/", ""},
        {"https://example.com/p/..", ""},
        {"https://example.com/p/.", ""},
        {"https://example.com/p/a\\b.trv", ""},
        {"https://example.com/p/a\x01.trv", ""},
        {"pack.trv", ""},
    };
    // The address is added to the message, since one loop runs all the cases and a failure would
    // not show which it was.
    for (const auto& [url, name] : cases) EXPECT_EQ(services::RosterFileName(url), name) << url;
}

}  // namespace
