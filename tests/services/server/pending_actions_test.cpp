// Pending actions: taken once, recorded before they run, purged, and never replayed after a
// restart; relayed requests run as unverified.
#include "services/server/pending_actions.h"

#include <gtest/gtest.h>

#include "database/db_dispatch.h"
#include "database/db_transfers.h"
#include "messages/peermsg_envelope.h"
#include "handler_test_support.h"

namespace {

using dbtest::TestGuid;

// Accepts every request and answers none, so a test plays the service's part itself, for example
// by calling OnPurged. The requests are kept, so they can be read after Poll returns.
struct RecordingSender : services::IServerRequestSender {
    bool SendServerRequest(std::unique_ptr<srvmsg::Request> request) override {
        sent.push_back(std::move(request));
        return true;
    }
    std::vector<std::unique_ptr<srvmsg::Request>> sent;
};

// Without a peer, PeerGUID is left unset rather than set to an empty text; the relayed request R3
// depends on that.
srvmsg::Action MakeAction(const std::string& id, int type, const std::string& data, const std::string& peer = "") {
    srvmsg::Action action;
    action.ID = id;
    action.ActionType = type;
    action.Data = data;
    if (!peer.empty()) action.PeerGUID = peer;
    return action;
}

const std::string kServerMessage =
    "<Action><ServerMessage><Message>Hello</Message><PriorityCode>0000</PriorityCode><FromName>Tarvo</FromName>"
    "<ContentDescription>News</ContentDescription></ServerMessage></Action>";

class PendingActionsTest : public handlertest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // Runs in place of the usual notification runner: it first looks up whether the action is
        // already in the database, then dispatches the body as usual. A lookup that finds nothing
        // leaves known at 0 and so counts as not recorded.
        actions_.SetNotificationRunner([this](const srvnotify::Action& body, const std::string& text) {
            int known = 0;
            DBIsProcessedActionInDB(current_, &known);
            recorded_before_run_.push_back(known == 1);
            services::DispatchNotification(body, text, [this] { ++roster_requests_; });
        });
    }
    void Process(std::vector<srvmsg::Action> list) {
        // After the loop current_ holds the list's last id, so the runner's lookup names the
        // running action only if the list has a single id, as with A1 twice.
        for (const auto& action : list) current_ = action.ID;
        actions_.Process(list);
    }
    std::string StoredIds() {
        return dbtest::QueryFile(DatabaseFile(), "SELECT group_concat(PA_Action, ',') FROM ProcAct");
    }

    RecordingSender sender_;
    // Declared after sender_, whose address it takes, so the sender is built first and destroyed
    // last.
    services::PendingActions actions_{&sender_};
    std::string current_;
    std::vector<bool> recorded_before_run_;
    int roster_requests_ = 0;
};

TEST_F(PendingActionsTest, AnActionIsRecordedFirstAndTakenOnce) {
    std::vector<srvmsg::Action> list;
    list.push_back(MakeAction("A1", 6, kServerMessage));
    list.push_back(MakeAction("A1", 6, kServerMessage));
    Process(std::move(list));
    EXPECT_EQ(Count("InBox"), "1");
    // One entry means the runner ran once for the two copies, and true means A1 was in the
    // database by then.
    EXPECT_EQ(recorded_before_run_, std::vector<bool>{true});
    EXPECT_EQ(StoredIds(), "A1");

    // The program stops and starts again before the service heard of the purge.
    g_DBDispatch.Stop();
    g_LiveDB.Disconnect();
    // The same folder is opened again, so the record of A1 is read back; the dispatchers are
    // started only once the database is open.
    ASSERT_EQ(1, OpenDatabase(dir_.path(), true));
    ASSERT_TRUE(StartDBDispatchers());
    std::vector<srvmsg::Action> again;
    again.push_back(MakeAction("A1", 6, kServerMessage));
    Process(std::move(again));
    EXPECT_EQ(Count("InBox"), "1") << "not applied again after a restart";
}

TEST_F(PendingActionsTest, ThePollPurgesWhatWasTakenThenAsksForMore) {
    std::vector<srvmsg::Action> list;
    // Even actions with an empty body are recorded, and must be purged like the others.
    for (const char* id : {"A1", "A2", "A3"}) list.push_back(MakeAction(id, 9, ""));
    Process(std::move(list));
    ASSERT_TRUE(actions_.Poll());
    ASSERT_EQ(sender_.sent.size(), 1u);
    ASSERT_TRUE(sender_.sent[0]->PurgeActions);
    EXPECT_EQ(sender_.sent[0]->PurgeActions->ActionID, (std::vector<std::string>{"A1", "A2", "A3"}));

    // The request itself is passed back as the confirmed purge. It stays valid while OnPurged adds
    // the next request to sent, as the list holds pointers and only these move when it grows.
    actions_.OnPurged(*sender_.sent[0]->PurgeActions);
    EXPECT_EQ(StoredIds(), "");
    ASSERT_EQ(sender_.sent.size(), 2u);
    EXPECT_TRUE(sender_.sent[1]->GetPendingActions);
    ASSERT_TRUE(actions_.Poll());
    EXPECT_TRUE(sender_.sent[2]->GetPendingActions) << "nothing to purge";
}

TEST_F(PendingActionsTest, BadBodiesAreLoggedAndNotActedOn) {
    std::vector<srvmsg::Action> list;
    list.push_back(MakeAction("B1", 6, "<Action><ServerMessage><Message>half"));
    list.push_back(MakeAction("B2", 6, "<Action><Unknown/></Action>"));
    list.push_back(MakeAction("B3", 6, "<Action><FetchPrePopulatedRoster/></Action>"));
    list.push_back(MakeAction("B4", 6, ""));
    Process(std::move(list));
    EXPECT_EQ(Count("InBox"), "0");
    // Only B3 is well formed and known: B1 breaks off, B2 names an unknown element and B4 is
    // empty.
    EXPECT_EQ(roster_requests_, 1);
    EXPECT_EQ(StoredIds(), "B1,B2,B3,B4") << "each is still taken once";
}

TEST_F(PendingActionsTest, ARelayedRequestRunsAsUnverified) {
    std::vector<std::pair<std::string, PeerStanding>> runs;
    actions_.SetPeerRequestRunner([&](const std::string& sender, peermsg::Message& message, PeerStanding verification) {
        runs.emplace_back(sender, verification);
        EXPECT_TRUE(message.request);
    });
    const std::string peer = TestGuid(0xB0B);
    std::vector<srvmsg::Action> list;
    // The sender's id has a tail, "XYZ", that must be cut off: the run is expected under peer
    // alone.
    list.push_back(MakeAction("R1", 3, "<message><request><GetAlbumInfoList/></request></message>", peer + "XYZ"));
    list.push_back(MakeAction("R2", 3, "<message><request>", peer));
    list.push_back(MakeAction("R3", 3, "<message><request><GetAlbumInfoList/></request></message>"));
    Process(std::move(list));
    // Only R1 runs: R2's message breaks off and R3 names no sender.
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, PeerStanding>>{{peer, services::kRelayedStanding}}));
}

}  // namespace
