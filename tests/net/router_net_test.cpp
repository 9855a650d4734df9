// The routing-server link against the router double on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "net/crypto.h"
#include "net/http_pool.h"
#include "net/net_core.h"
#include "net/refusing_handlers.h"
#include "net/router_connection.h"
#include "net_test_support.h"
#include "router_double.h"
#include "service_test_support.h"

namespace {

using testsupport::RouterDouble;

// The client's own GUID. SetUp hands it to the core, which sends it in the negotiation, and
// Descriptor names it as the receiving peer.
constexpr char kClientGuid[] = "11111111222233334444555555555555";
// The GUID whose public key SetUp registers in the contacts, so a request naming it can be
// verified when its signature matches.
constexpr char kSender[] = "AAAAAAAA222233334444555555555555";

// Records what the link hands to the program; pictures go into memory sinks.
class RecordingEvents : public RefusingEventHandler {
  public:
    // One relayed request as the handler saw it. had_request notes whether the message carried a
    // request element, because the message pointer itself is not kept after the callback returns.
    struct Request {
        std::string sender;
        PeerStanding verification = PeerStanding::kNotVerified;
        bool had_request = false;
    };
    struct Closed {
        std::string bytes;
        bool success = false;
    };

    // Fills in the success reply before recording, then returns 0. The link turns this reply into
    // the signed frame the tests look for, with ACKCode 0, whatever the verification verdict was.
    int OnPeerRequest(const std::string& sender, peermsg::Message* request, PeerStanding verification,
                      peermsg::Message* reply) override {
        *reply = peermsg::MakeSuccessReply();
        Record([&] { requests.push_back({sender, verification, request->request != nullptr}); });
        return 0;
    }
    void OnRouterError(int result) override {
        Record([&] { router_errors.push_back(result); });
    }
    // Joins file and result into one string, so a test can compare both at once, as in
    // "F0000000000000000000000000000001:27".
    int OnAttachmentFailure(const std::string&, const std::string& file, const std::string&,
                            int result) override {
        Record([&] { failures.push_back(file + ":" + std::to_string(result)); });
        return 0;
    }
    // The new sink has to stay alive until CloseSink, which gives up the reference taken here.
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor&, CLiveDataSink** sink) override {
        auto* mem = new CLiveMemSink();
        *sink = mem;
        return TNC_OK;
    }
    int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) override {
        // A short write counts as a failure, so a sink that takes fewer bytes than offered returns
        // 1 here.
        return sink->WriteData(data, length) == length ? 0 : 1;
    }
    // The cast relies on OpenSink creating nothing but CLiveMemSink objects. The bytes are copied
    // out before Release, since the sink's buffer must not be read afterwards, and the record is
    // added last, so a waiting test wakes with the bytes complete.
    int CloseSink(CLiveDataSink* sink, bool success) override {
        auto* mem = static_cast<CLiveMemSink*>(sink);
        const std::string bytes(reinterpret_cast<const char*>(mem->GetData()), mem->GetLength());
        mem->Release();
        Record([&] { closed.push_back({bytes, success}); });
        return success ? 0 : 1;
    }

    // Waits (bounded) until the condition over the records holds.
    bool WaitUntil(const std::function<bool()>& condition) {
        // The condition runs with the mutex held, so it may read the records directly but must not
        // lock the mutex again. After 10 seconds the result is whatever the condition then yields,
        // which makes a missing event a failed assertion instead of a hang.
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(10), condition);
    }

    std::mutex mutex;  // guards the records
    // Signalled after each recorded change. WaitUntil waits on it, and so does the negotiation
    // deadline test, which needs to keep sending between short waits.
    std::condition_variable changed;
    std::vector<Request> requests;
    std::vector<int> router_errors;
    std::vector<std::string> failures;
    std::vector<Closed> closed;

  private:
    // Applies one change under the lock and wakes the waiters. The change must not call Record
    // itself, because the mutex is not recursive.
    void Record(const std::function<void()>& change) {
        std::lock_guard<std::mutex> hold(mutex);
        change();
        changed.notify_all();
    }
};

class KeyedContacts : public NoContactDatabase {
  public:
    // A GUID without an entry gives TNC_NoRecord, which the link reports to the handler as
    // kNoPublicKey. That differs from kNotVerified, where a key exists but the signature does not
    // fit it.
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* info) override {
        auto it = keys.find(guid);
        if (it == keys.end()) return TNC_NoRecord;
        info->public_key = it->second;
        return TNC_OK;
    }
    std::map<std::string, std::string> keys;  // set before the core starts
};

class RouterLinkTest : public ::testing::Test {
  protected:
    // Key generation is costly, so both pairs are made once for the suite and shared through
    // static members by the tests.
    static void SetUpTestSuite() {
        ASSERT_TRUE(GenerateKeyPair(1024, &client_private_, &client_public_));
        ASSERT_TRUE(GenerateKeyPair(1024, &sender_private_, &sender_public_));
    }
    // The contact key is stored before Startup, because the core may read the map from then on.
    // The properties are set before a test connects. The ping frequency of 30 keeps the client's
    // own pings out of the short tests; the silence test lowers it.
    void SetUp() override {
        ASSERT_TRUE(router_.ok());
        contacts_.keys[kSender] = sender_public_;
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        core()->SetProperty("Version", "1.5.0.7");
        core()->SetProperty("ClientGUID", kClientGuid);
        core()->SetProperty("PrivateKey", client_private_);
        core()->SetIntProperty("RouterReconnectInterval", 0);
        core()->SetIntProperty("RouterPingFrequency", 30);
    }
    // Shutdown runs here, before the fixture's members are destroyed, because the core was given
    // pointers to events_, contacts_ and log_.
    void TearDown() override { EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK); }
    TarvoNetCore* core() { return TarvoNetCore::Instance(); }
    // Returns after the router double has seen the first negotiation, so a test that goes on to
    // send frames has a link to send them on.
    void Connect() {
        core()->ConnectRouter("127.0.0.1", router_.port());
        ASSERT_TRUE(router_.WaitForNegotiations(1));
    }

    static std::string client_private_, client_public_, sender_private_, sender_public_;
    RouterDouble router_;
    RecordingEvents events_;
    KeyedContacts contacts_;
    nettest::RecordingLog log_;
};
std::string RouterLinkTest::client_private_, RouterLinkTest::client_public_, RouterLinkTest::sender_private_,
    RouterLinkTest::sender_public_;

// Splits "signature type body" the way the router reads a relayed reply.
void SplitReply(const std::string& payload, std::string* signature, std::string* type, std::string* body) {
    // Cuts at the first two spaces and leaves later ones in the body. In "SIG 0001 <a b>" a is 3
    // and b is 8, so the type is the 4 characters from position 4 and the body starts at 9. With
    // no space at all, a + 1 wraps to 0 and the second search fails too, so the one check on b
    // covers both.
    const std::size_t a = payload.find(' ');
    const std::size_t b = payload.find(' ', a + 1);
    ASSERT_NE(b, std::string::npos) << payload;
    *signature = payload.substr(0, a);
    *type = payload.substr(a + 1, b - a - 1);
    *body = payload.substr(b + 1);
}

// Describes a picture sent from kSender to this client in a single piece: the offsets run from 0
// to size, so size is also the number of bytes the transfer expects. Status "0000" lets it start,
// while "0001" is reported as a failure.
std::string Descriptor(int size, const char* status) {
    return "<SoapImageAttachmentDescriptor><ClientGUID>" + std::string(kSender) + "</ClientGUID><PeerGUID>" +
           kClientGuid + "</PeerGUID><FileGUID>F0000000000000000000000000000001</FileGUID><Size>" +
           std::to_string(size) + "</Size><StartOffset>0</StartOffset><EndOffset>" + std::to_string(size) +
           "</EndOffset><ResX>64</ResX><ResY>48</ResY><Signature>c2ln</Signature><SignatureType>0001"
           "</SignatureType><Status>" +
           status + "</Status><Token>T1</Token></SoapImageAttachmentDescriptor>";
}

TEST_F(RouterLinkTest, NegotiatesAndAnswersARouterPingWithAnAcknowledgement) {
    Connect();
    EXPECT_EQ(router_.Negotiations().at(0), std::string("1.5.0.7 ") + kClientGuid);
    // Type 11 is the ping and type 1 the acknowledgement, which carries no payload.
    ASSERT_TRUE(router_.Send(11, ""));
    RouterDouble::Frame frame;
    ASSERT_TRUE(router_.WaitForFrame(1, &frame));
    EXPECT_EQ(frame.payload, "");
    EXPECT_TRUE(log_.Contains(kLogInfo, "Successfully negotiated with router."));
}

TEST_F(RouterLinkTest, SilenceMakesTheClientPing) {
    // Has to be set before connecting. The router then sends nothing, so the type 11 frame awaited
    // below is the client's own ping, and the single connection shows that it travelled on the
    // existing link.
    core()->SetIntProperty("RouterPingFrequency", 1);
    Connect();
    RouterDouble::Frame frame;
    ASSERT_TRUE(router_.WaitForFrame(11, &frame));
    EXPECT_EQ(router_.Connections(), 1);
}

TEST_F(RouterLinkTest, RelayedRequestsCarryTheirOwnSignatureVerdictAndGetSignedReplies) {
    Connect();
    const std::string body = "<message><request/></message>";
    std::string good;
    ASSERT_TRUE(RsaSignText(sender_private_, body, &good));
    std::string forged;
    // A well-formed signature over the same body, but made with the wrong private key, so it does
    // not fit the public key stored for kSender.
    ASSERT_TRUE(RsaSignText(client_private_, body, &forged));
    struct Case {
        std::string sender;
        std::string signature;
        PeerStanding verification;
    };
    // The empty signature leaves two spaces in a row in the frame, and the fields after it must
    // still be read in their places. The last case reuses the good signature under a GUID that has
    // no stored key.
    const Case cases[] = {
        {kSender, good, PeerStanding::kVerified},
        {kSender, forged, PeerStanding::kNotVerified},
        {kSender, "", PeerStanding::kNotVerified},
        {"0000000000000000000000000000000F", good, PeerStanding::kNoPublicKey},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(router_.Send(4, c.sender + " " + c.signature + " w " + body));
        RouterDouble::Frame reply;
        // Waiting for the reply before the next send keeps requests in step with the cases. The
        // handler records before the reply goes out, so entry i exists by now.
        ASSERT_TRUE(router_.WaitForFrame(6, &reply)) << i;
        std::string signature, type, reply_body;
        SplitReply(reply.payload, &signature, &type, &reply_body);
        EXPECT_EQ(type, "0001");
        // The link signs with the PrivateKey property, so the reply is checked against the
        // client's public key, not the sender's.
        EXPECT_TRUE(RsaVerifyText(client_public_, reply_body, signature)) << i;
        EXPECT_NE(reply_body.find("<ACKCode>0</ACKCode>"), std::string::npos) << reply_body;
        std::lock_guard<std::mutex> hold(events_.mutex);
        ASSERT_EQ(events_.requests.size(), i + 1);
        EXPECT_EQ(events_.requests[i].sender, c.sender);
        EXPECT_EQ(events_.requests[i].verification, c.verification) << i;
        EXPECT_TRUE(events_.requests[i].had_request);
    }
}

// The body fails to parse before the handler is reached. The link itself writes and signs the
// error reply, and the list of requests stays empty.
TEST_F(RouterLinkTest, ARequestThatIsNotXmlGetsASignedSerializationError) {
    Connect();
    ASSERT_TRUE(router_.Send(4, std::string(kSender) + " c2ln w this is < not xml"));
    RouterDouble::Frame reply;
    ASSERT_TRUE(router_.WaitForFrame(6, &reply));
    std::string signature, type, body;
    SplitReply(reply.payload, &signature, &type, &body);
    EXPECT_EQ(type, "0001");
    EXPECT_TRUE(RsaVerifyText(client_public_, body, signature));
    EXPECT_NE(body.find("<ErrorCode>1002</ErrorCode>"), std::string::npos) << body;
    EXPECT_NE(body.find("Serialization Error"), std::string::npos) << body;
    std::lock_guard<std::mutex> hold(events_.mutex);
    EXPECT_TRUE(events_.requests.empty());
}

TEST_F(RouterLinkTest, TransfersEndCompleteOrFailedAndNeverOutliveTheLink) {
    Connect();
    RouterDouble::Frame ack;
    // 7: complete. 8: more bytes than announced. 9: still open when the link drops.
    ASSERT_TRUE(router_.Send(8, std::string(kSender) + " 7 " + Descriptor(6, "0000")));
    ASSERT_TRUE(router_.WaitForFrame(1, &ack)) << log_.All();
    // Two blocks of 3 bytes make up the 6 announced, so the end frame that follows finds the
    // transfer complete and the sink closes with success.
    ASSERT_TRUE(router_.Send(9, "7 " + Base64Encode("abc", 3)));
    ASSERT_TRUE(router_.Send(9, "7 " + Base64Encode("def", 3)));
    ASSERT_TRUE(router_.Send(10, "7 0"));
    ASSERT_TRUE(router_.Send(10, "42 0"));  // unknown: ignored
    ASSERT_TRUE(events_.WaitUntil([&] { return events_.closed.size() == 1; }));
    EXPECT_EQ(events_.closed[0].bytes, "abcdef");
    EXPECT_TRUE(events_.closed[0].success);

    ASSERT_TRUE(router_.Send(8, std::string(kSender) + " 8 " + Descriptor(3, "0000")));
    ASSERT_TRUE(router_.WaitForFrame(1, &ack));
    // Four bytes against the 3 announced: the sink is closed as failed on this block, without
    // waiting for an end frame.
    ASSERT_TRUE(router_.Send(9, "8 " + Base64Encode("abcd", 4)));
    ASSERT_TRUE(events_.WaitUntil([&] { return events_.closed.size() == 2; }));
    EXPECT_FALSE(events_.closed[1].success);
    // If this late end closed the sink a second time, the third entry in closed would not be the
    // dropped transfer checked below.
    ASSERT_TRUE(router_.Send(10, "8 0"));  // already failed: ignored

    ASSERT_TRUE(router_.Send(8, std::string(kSender) + " 9 " + Descriptor(10, "0000")));
    ASSERT_TRUE(router_.WaitForFrame(1, &ack));
    // Only 2 of the 10 bytes arrive before the link drops. The sink is still closed, so its owner
    // can release it, and it is marked as failed with the partial bytes kept.
    ASSERT_TRUE(router_.Send(9, "9 " + Base64Encode("ab", 2)));
    router_.DropLink();
    ASSERT_TRUE(events_.WaitUntil([&] { return events_.closed.size() == 3; }));
    EXPECT_EQ(events_.closed[2].bytes, "ab");
    EXPECT_FALSE(events_.closed[2].success);
}

TEST_F(RouterLinkTest, ARefusedOrUnreadableTransferStartIsReportedOrRefused) {
    Connect();
    ASSERT_TRUE(router_.Send(8, std::string(kSender) + " 3 " + Descriptor(6, "0001")));
    // A start whose status is "0001" goes to the failure callback. The unterminated descriptor
    // sent next is answered on the link with a type 2 frame instead.
    ASSERT_TRUE(events_.WaitUntil([&] { return events_.failures.size() == 1; }));
    EXPECT_EQ(events_.failures[0], "F0000000000000000000000000000001:27");
    ASSERT_TRUE(router_.Send(8, std::string(kSender) + " 4 <SoapImageAttachmentDescriptor>"));
    RouterDouble::Frame refusal;
    ASSERT_TRUE(router_.WaitForFrame(2, &refusal));
    // Neither of the two started a transfer that was acknowledged.
    RouterDouble::Frame ack;
    EXPECT_FALSE(router_.WaitForFrame(1, &ack, 0));
}

TEST_F(RouterLinkTest, AMalformedFrameEndsTheLinkAndTheClientComesBack) {
    Connect();
    // The explicit length of 12 is needed because the bytes contain zeros; built from the literal
    // alone, each string would end at the first one.
    const std::string cases[] = {
        std::string("\x4C\xBE\xB4\x9B\0\0\0\x0B\0\0\0\0", 12),    // bad magic
        std::string("\x4C\xBE\xB4\x9A\0\0\0\x09\0\x20\0\0", 12),  // 2 MiB of data announced
    };
    // Connect has already used the first negotiation, so the loop waits for the second and the
    // third. Each is a new session after the client dropped the broken one, and a recovered link
    // reports no router error.
    std::size_t negotiated = 1;
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(router_.SendRaw(bytes));
        ASSERT_TRUE(router_.WaitForNegotiations(++negotiated));
    }
    EXPECT_TRUE(log_.Contains(kLogInfo, "Connection lost with TarvoRouter at: 127.0.0.1:"));
    std::lock_guard<std::mutex> hold(events_.mutex);
    EXPECT_TRUE(events_.router_errors.empty());
}

TEST_F(RouterLinkTest, AGoodSessionStartsAFreshSeriesOfAttempts) {
    core()->SetIntProperty("MaxRouterReconnectAttempt", 1);
    Connect();
    // Each lost session is followed by a good one: without the reset the second loss would
    // already exhaust the one attempt.
    for (std::size_t n = 2; n <= 4; ++n) {
        router_.DropLink();
        ASSERT_TRUE(router_.WaitForNegotiations(n));
    }
    // The refusal is set before the link drops, so the one permitted attempt runs into it. With no
    // good session in between, the series ends and exactly one error reaches the program.
    router_.SetRefuseNegotiation(true);
    router_.DropLink();
    ASSERT_TRUE(events_.WaitUntil([&] { return !events_.router_errors.empty(); }));
    EXPECT_EQ(events_.router_errors, std::vector<int>{TNC_NegotiateError});
    EXPECT_TRUE(log_.Contains(kLogError, "Failed to negotiate with router!"));
}

TEST_F(RouterLinkTest, WithNoAttemptsAllowedTheFirstFailureIsReportedAtOnce) {
    core()->SetIntProperty("MaxRouterReconnectAttempt", 0);
    // Nothing listens on this port, so the failure comes from the connect step and gives
    // TNC_ConnectError. The second half reaches the router double but is refused there, which
    // gives TNC_NegotiateError.
    core()->ConnectRouter("127.0.0.1", nettest::ClosedPort());
    ASSERT_TRUE(events_.WaitUntil([&] { return events_.router_errors.size() == 1; }));
    EXPECT_EQ(events_.router_errors[0], TNC_ConnectError);
    EXPECT_TRUE(log_.Contains(kLogWarning, "Cannot connect to TarvoRouter at: 127.0.0.1:"));

    router_.SetRefuseNegotiation(true);
    core()->ConnectRouter("127.0.0.1", router_.port());
    ASSERT_TRUE(events_.WaitUntil([&] { return events_.router_errors.size() == 2; }));
    EXPECT_EQ(events_.router_errors[1], TNC_NegotiateError);
    // The first call went to the closed port, so one connection here means that the refused
    // negotiation was not retried.
    EXPECT_EQ(router_.Connections(), 1);
}

TEST_F(RouterLinkTest, ANegotiationThatIsNeverAnsweredEndsAtItsDeadline) {
    // The router keeps the link busy with pings but never answers; each ping would restart a
    // per-read time-out, so only a deadline on the whole negotiation ends it.
    RouterConnection::TEST_SetNegotiateDeadline(300);
    core()->SetIntProperty("MaxRouterReconnectAttempt", 0);
    router_.SetIgnoreNegotiation(true);
    core()->ConnectRouter("127.0.0.1", router_.port());
    // Bounds the loop, so a deadline that does not work fails the test instead of hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool reported = false;
    while (!reported && std::chrono::steady_clock::now() < give_up) {
        router_.Send(11, "");
        // Waits on the records directly, because WaitUntil could block for 10 seconds without a
        // ping. The lock is released at the end of each round, so the callback can record while
        // the next ping is sent.
        std::unique_lock<std::mutex> hold(events_.mutex);
        reported = events_.changed.wait_for(hold, std::chrono::milliseconds(50),
                                            [&] { return !events_.router_errors.empty(); });
    }
    // The deadline is static and outlives this test, so it is put back before the assertion that
    // could leave the function early.
    RouterConnection::TEST_SetNegotiateDeadline(0);
    ASSERT_TRUE(reported);
    EXPECT_EQ(events_.router_errors, std::vector<int>{TNC_NegotiateError});
    EXPECT_TRUE(log_.Contains(kLogError, "Failed to negotiate with router!"));
}

TEST_F(RouterLinkTest, DisconnectEndsTheLinkWithoutARetry) {
    // With no link started yet, there is nothing to stop and the call says so.
    EXPECT_EQ(core()->DisconnectRouter(), TNC_NotRunning);
    Connect();
    EXPECT_EQ(core()->DisconnectRouter(), TNC_OK);
    ASSERT_TRUE(router_.WaitForLinkClosed());
    // A new connect after the stop starts a new link (once the old one has ended).
    core()->ConnectRouter("127.0.0.1", router_.port());
    ASSERT_TRUE(router_.WaitForNegotiations(2));
    EXPECT_TRUE(log_.Contains(kLogInfo, "Clean disconnect with TarvoRouter at: 127.0.0.1:"));
    // One connection for each ConnectRouter call: a retry after the disconnect would have added a
    // third.
    EXPECT_EQ(router_.Connections(), 2);
    std::lock_guard<std::mutex> hold(events_.mutex);
    EXPECT_TRUE(events_.router_errors.empty());
}

using RouterSignInTest = nettest::ServiceTest;

TEST_F(RouterSignInTest, TheServiceDoublesSignInLeadsTheClientToTheRouterDouble) {
    RouterDouble router;
    // The port must be known to the service double before the login, because the login response
    // carries it to the client.
    service_->SetRouterPort(router.port());
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();
    request.request->ClientLogin->Username = "ann";
    request.request->ClientLogin->Password = "pw";
    request.request->ClientLogin->Version = "1.5.0.7";
    srvmsg::Message reply;
    ASSERT_EQ(PostServerMessage(service_->ServerUrl(), request, &reply), TNC_OK) << log_.All();
    // Both pointers are checked before the reference below is taken into reply.
    ASSERT_TRUE(reply.response && reply.response->ClientLoginResponse);
    const srvmsg::ClientLoginResponse& login = *reply.response->ClientLoginResponse;
    // The negotiation sends the GUID that the login returned, so it is set before connecting. The
    // version in front of it comes from the fixture's StartCore.
    core()->SetProperty("ClientGUID", login.ClientGUID);
    core()->ConnectRouter(login.RouterHostname, login.RouterPort);
    ASSERT_TRUE(router.WaitForNegotiations(1));
    EXPECT_EQ(router.Negotiations().at(0), "1.5.0.7 " + service_->GuidOf("ann"));
    // The router is a local that is destroyed before TearDown shuts the core down, so the link is
    // ended while the router still exists.
    EXPECT_EQ(core()->DisconnectRouter(), TNC_OK);
}

}  // namespace
