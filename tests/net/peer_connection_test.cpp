// The order in which a peer's endpoints are tried and what each failure stores in the contact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_connection.h"
#include "net_test_support.h"

namespace {

const std::string kPeer = "FEDCBA9876543210FEDCBA9876543210";

class OneContact : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* info) override {
        if (guid != kPeer) return TNC_NoRecord;
        *info = contact;
        return TNC_OK;
    }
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
        std::vector<int> order;
        bool local_after, firewalled_after;
    };
    const Case cases[] = {
        {"local and firewalled", true, true, "10.0.0.2", "1.2.3.4", "r.example", {0, 2}, false, true},
        {"local only", true, false, "10.0.0.2", "1.2.3.4", "r.example", {0, 1, 2}, false, true},
        {"neither flag", false, false, "10.0.0.2", "1.2.3.4", "r.example", {1, 2}, false, true},
        {"firewalled", false, true, "10.0.0.2", "1.2.3.4", "r.example", {2}, false, true},
        {"no router host", false, false, "10.0.0.2", "1.2.3.4", "", {1}, false, true},
        {"no address at all", true, false, "", "", "", {}, true, false},
    };
    for (const Case& c : cases) {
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
        while (connection.GetEndpointURL(&url, &via_router)) {
            order.push_back(connection.endpoint_state());
            EXPECT_EQ(via_router, connection.endpoint_state() == ENDPOINT_ROUTER) << c.name;
            connection.NextEndpoint();
        }
        EXPECT_EQ(order, c.order) << c.name;
        EXPECT_EQ(connection.endpoint_state(), ENDPOINT_NONE) << c.name;
        EXPECT_EQ(contacts_.contact.local_network, c.local_after) << c.name;
        EXPECT_EQ(contacts_.contact.firewalled, c.firewalled_after || c.firewalled) << c.name;
    }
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
    EXPECT_STREQ(GetEndpointTypeName(7), "");
    EXPECT_EQ(MakeEndpointURL("10.1.2.3", 6346), "http://10.1.2.3:6346");

    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    EXPECT_FALSE(IsNonIdempotentRequest(message));
    message.request->ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
    EXPECT_TRUE(IsNonIdempotentRequest(message));
    message.request->ClaimCoupon.reset();
    message.request->SendComment = std::make_unique<peermsg::SendComment>();
    EXPECT_TRUE(IsNonIdempotentRequest(message));
}

}  // namespace
