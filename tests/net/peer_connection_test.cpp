// The order in which a peer's endpoints are tried and what each failure stores in the contact.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_connection.h"
#include "net_test_support.h"

namespace {

// The one guid that OneContact has a record for; a lookup with another guid gets TNC_NoRecord.
const std::string kPeer = "FEDCBA9876543210FEDCBA9876543210";

// An in-memory contact store holding a single record. The test fills contact directly, the
// connection reads it and writes back through the overrides, and the test then inspects the same
// field to see what a failure stored.
class OneContact : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* info) override {
        if (guid != kPeer) return TNC_NoRecord;
        *info = contact;
        return TNC_OK;
    }
    // Only the flags named in mask are copied, so a caller that changes a flag but leaves out its
    // bit leaves the stored record as it was, and the expectations on the contact would show it.
    int UpdateContactConnection(const std::string&, int mask, const ContactConnectionInfo& info) override {
        masks.push_back(mask);
        if (mask & kCCI_Firewalled) contact.firewalled = info.firewalled;
        if (mask & kCCI_LocalNetwork) contact.local_network = info.local_network;
        return TNC_OK;
    }
    int GetScreenName(std::string* name) override {
        name->clear();
        return 0;
    }
    ContactConnectionInfo contact;
    std::vector<int> masks;
};

class PeerConnectionTest : public ::testing::Test {
  protected:
    // The core is started with pointers to the fixture's members, which outlive it because
    // TearDown shuts it down before the fixture is destroyed. A failed ASSERT here keeps the test
    // body from running without a core.
    void SetUp() override { ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK); }
    void TearDown() override { EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK); }

    nettest::RecordingLog log_;
    nettest::RefusingEvents events_;
    OneContact contacts_;
};

TEST_F(PeerConnectionTest, EndpointsAreTriedInOrderAndFailuresMoveTheContactDown) {
    struct Case {
        const char* name;
        bool local, firewalled;
        std::string internal, external, router;
        // Expected endpoint_state() values in the order tried: 0 is the local network, 1 the
        // external interface, 2 the router. An empty list means no endpoint was usable.
        std::vector<int> order;
        bool local_after, firewalled_after;
    };
    // A failed local attempt clears local_network and a failed external one sets firewalled. With
    // only the local flag set, all three are tried (0, 1, 2) and the contact ends as not local and
    // firewalled. The last row shows that an endpoint passed over for want of an address is no
    // failure: nothing is tried and both flags stay as they were.
    const Case cases[] = {
        {"local and firewalled", true, true, "10.0.0.2", "1.2.3.4", "r.example", {0, 2}, false, true},
        {"local only", true, false, "10.0.0.2", "1.2.3.4", "r.example", {0, 1, 2}, false, true},
        {"neither flag", false, false, "10.0.0.2", "1.2.3.4", "r.example", {1, 2}, false, true},
        {"firewalled", false, true, "10.0.0.2", "1.2.3.4", "r.example", {2}, false, true},
        {"no router host", false, false, "10.0.0.2", "1.2.3.4", "", {1}, false, true},
        {"no address at all", true, false, "", "", "", {}, true, false},
    };
    for (const Case& c : cases) {
        // Start from a fresh record, since the previous row's failures were written into this same
        // object.
        contacts_.contact = ContactConnectionInfo();
        contacts_.contact.local_network = c.local;
        contacts_.contact.firewalled = c.firewalled;
        contacts_.contact.internal_address = c.internal;
        contacts_.contact.external_address = c.external;
        contacts_.contact.router_host = c.router;
        contacts_.contact.internal_port = contacts_.contact.external_port = contacts_.contact.router_port =
            80;
        PeerConnection connection(kPeer, 5);
        std::vector<int> order;
        std::string url;
        bool via_router = false;
        // Nothing is really contacted: each NextEndpoint() call stands for a failed attempt at the
        // endpoint just offered. The state is read between the two calls, while it still matches
        // the URL, and the loop ends when no endpoint is left to offer.
        while (connection.GetEndpointURL(&url, &via_router)) {
            order.push_back(connection.endpoint_state());
            EXPECT_EQ(via_router, connection.endpoint_state() == ENDPOINT_ROUTER) << c.name;
            connection.NextEndpoint();
        }
        EXPECT_EQ(order, c.order) << c.name;
        EXPECT_EQ(connection.endpoint_state(), ENDPOINT_NONE) << c.name;
        // These flags can only have changed through UpdateContactConnection, so they show what was
        // stored and not just what the connection holds in memory.
        EXPECT_EQ(contacts_.contact.local_network, c.local_after) << c.name;
        EXPECT_EQ(contacts_.contact.firewalled, c.firewalled_after || c.firewalled) << c.name;
    }
    // The step from local network straight to router comes from the first row, the only one whose
    // order has 0 followed directly by 2.
    EXPECT_TRUE(log_.Contains(kLogInfo, kPeer + " (): connection type: (Local Network) failed - now trying: "
                                                "(Tarvo Router)"));
    EXPECT_TRUE(log_.Contains(kLogInfo,
                              "connection type: (Tarvo Router) failed - giving up.. cannot reach any "
                              "endpoints"));
}

TEST(PeerConnectionNames, EndpointNamesUrlsAndRequestKinds) {
    EXPECT_STREQ(GetEndpointTypeName(ENDPOINT_LOCAL_NETWORK), "(Local Network)");
    EXPECT_STREQ(GetEndpointTypeName(ENDPOINT_EXTERNAL_INTERFACE), "(External Interface)");
    EXPECT_STREQ(GetEndpointTypeName(ENDPOINT_ROUTER), "(Tarvo Router)");
    EXPECT_STREQ(GetEndpointTypeName(ENDPOINT_NONE), "(None)");
    // A value outside the known endpoints gives an empty string, not null; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(GetEndpointTypeName(7), "");
    EXPECT_EQ(MakeEndpointURL("10.1.2.3", 6346), "http://10.1.2.3:6346");

    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    EXPECT_FALSE(IsNonIdempotentRequest(message));
    // GetAlbumInfoList is still set here, so one non-idempotent part is enough to mark the whole
    // request.
    message.request->ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
    EXPECT_TRUE(IsNonIdempotentRequest(message));
    // Removed so that the next result can come only from SendComment.
    message.request->ClaimCoupon.reset();
    message.request->SendComment = std::make_unique<peermsg::SendComment>();
    EXPECT_TRUE(IsNonIdempotentRequest(message));
}

// A call that is refused (its peer's line is full) or abandoned (the core stops) is never run;
// its request goes to the handler as it would after a run. With the policy the application
// sets (0) the handler owns it from its callback on and frees it when its event is done, later
// and on another thread, so the item must neither free it nor touch it again; with the core's
// default (1) the item frees it. Under AddressSanitizer a second free or a late read fails here.
TEST_F(PeerConnectionTest, EveryOutcomeHandsTheRequestOverOnce) {
    // Keeps what it is handed under policy 0, as the application's handlers do.
    struct Keeper : IClientMessageEventHandler {
        Keeper(std::vector<std::unique_ptr<peermsg::Message>>* kept, bool owns, int* errors)
            : kept(kept), owns(owns), errors(errors) {}
        void OnClientResponse(const std::string&, peermsg::Message*, peermsg::Message*, PeerStanding) override {
            ADD_FAILURE() << "no call was made";
        }
        void OnClientError(const std::string&, peermsg::Message* request, int) override {
            ++*errors;
            // Under policy 1 the item frees the request, so keeping the pointer here would lead to
            // a second free.
            if (!owns) return;
            ASSERT_NE(request, nullptr);
            ASSERT_NE(request->request, nullptr);
            // Ownership passes to the vector at this point. A second callback with the same
            // pointer would put it in two unique_ptrs.
            kept->emplace_back(request);
        }
        std::vector<std::unique_ptr<peermsg::Message>>* kept;
        bool owns;
        int* errors;
    };
    struct Sends : IClientSendImageEventHandler {
        explicit Sends(int* errors) : errors(errors) {}
        void OnImagesSent(const std::string&) override { ADD_FAILURE() << "nothing was sent"; }
        void OnSendImagesError(const std::string&, int) override { ++*errors; }
        int* errors;
    };
    // Both outcomes act through the base class, so the same two calls serve all three item types
    // below.
    const std::vector<std::function<void(PeerCallItem*)>> outcomes = {
        [](PeerCallItem* item) { item->Refuse(); },
        [](PeerCallItem* item) { item->Abandon(); },
    };
    TarvoNetCore* core = TarvoNetCore::Instance();
    ASSERT_NE(core, nullptr);
    for (int policy : {0, 1}) {
        core->SetIntProperty("DeleteRequestResponseObjectPolicy", policy);
        // Declared inside the policy loop, so kept requests are freed at the end of each pass and
        // the counts start from zero.
        std::vector<std::unique_ptr<peermsg::Message>> kept;
        int errors = 0;
        for (const auto& outcome : outcomes) {
            auto request = std::make_unique<peermsg::Message>();
            request->request = std::make_unique<peermsg::Request>();
            request->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
            // The test gives up the request and keeps no pointer to the handler, so results come
            // back through kept and errors, which outlive the item.
            auto item = std::make_unique<ClientMessageWorkItem>(request.release(), kPeer, true, 0,
                                                                new Keeper(&kept, policy == 0, &errors));
            outcome(item.get());
            // The item is destroyed before anything kept is examined, so a destructor that freed
            // the request would be caught by the read further down.
            item.reset();
            auto pushes = std::make_unique<SendImagesWorkItem>(kPeer, std::vector<ImageTransferItem>(1), 0,
                                                               new Sends(&errors));
            outcome(pushes.get());
            pushes.reset();
            // This item takes no handler, so it adds nothing to errors; it only has to get through
            // both outcomes.
            RequestImagesWorkItem pictures(kPeer, std::vector<ImageTransferItem>(1), 0);
            outcome(&pictures);
        }
        // Two outcomes times the two items that have handlers gives 4; a missed or repeated
        // callback changes the sum.
        EXPECT_EQ(errors, 4) << "policy " << policy << ": each item's handler heard once of each outcome";
        // What the handler keeps is whole after the item has gone.
        ASSERT_EQ(kept.size(), policy == 0 ? 2u : 0u);
        for (const auto& request : kept) EXPECT_NE(request->request->GetAlbumInfoList, nullptr);
    }
    core->SetIntProperty("DeleteRequestResponseObjectPolicy", 1);
}

}  // namespace
