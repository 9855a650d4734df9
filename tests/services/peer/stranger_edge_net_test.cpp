// Strangers at the peer edge, end to end over 127.0.0.1: requests from callers on addresses of
// their own reach the real peer server of the real network core, whose handlers (the program's)
// keep their rows in the real database and ask the service double who holds an id; the
// server-response worker settles what waited for the answer. A member no contact of the user
// (found by search, say) comments on a public picture, signed with her key: whatever a flood
// did before, her comment becomes one inbox row, and the flood stays within its bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"
#include "net/crypto.h"
#include "net/discovery_datagram.h"
#include "net/net_core.h"
#include "net/peer_replay.h"
#include "net/peer_soap.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"
#include "services/peer/local_peer_check.h"
#include "services/peer/stranger_holds.h"
#include "services/server/server_responses.h"
#include "services/service_hooks.h"
#include "services/service_links.h"
#include "services_test_support.h"
#include "support/peer_callers.h"
#include "support/program_core.h"

namespace strangeredgetest {

using servicestest::Guid;
using servicestest::kOwnId;
using Clock = std::chrono::steady_clock;

const std::string kAlbum = Guid(100);
const std::string kPicture = Guid(200);

// Two key pairs made once: the members' own, and a forger's.
struct Keys {
    std::string member_private, member_public;
    std::string forger_private, forger_public;
};
const Keys& TestKeys() {
    static const Keys keys = [] {
        Keys k;
        EXPECT_TRUE(GenerateKeyPair(1024, &k.member_private, &k.member_public));
        EXPECT_TRUE(GenerateKeyPair(1024, &k.forger_private, &k.forger_public));
        return k;
    }();
    return keys;
}

// Waits for `done` (checked every 10 ms) up to the liveness bound; true when it came.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto until = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string RandomBase64(std::size_t bytes) {
    std::string raw(bytes, '\0');
    EXPECT_TRUE(GenerateRandomBytes(raw.data(), raw.size()));
    return Base64Encode(raw.data(), raw.size());
}

class StrangerEdgeTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        g_userOptions.SetString("OnlineStatus", "0001");
        AddAlbum(kAlbum, "0002", "0002", "Beach");
        AddFile(kPicture);
        Link(kAlbum, kPicture);
        service_ = std::make_unique<testsupport::ServiceDouble>(service_dir_.path());
        ASSERT_TRUE(service_->ok());

        SetNetCoreCalls(nullptr);  // the real core from here on
        port_ = testsupport::StartProgramCore(*service_, kOwnId);
        ASSERT_NE(port_, 0);

        ASSERT_TRUE(server_.Start());
        SetResponseHandlerEvents(nullptr, server_.GetEvent());
        SetPeerRequestHooks(services::MakePeerRequestHooks(links_));
        Forget();
    }
    void TearDown() override {
        SetPeerRequestHooks({});
        SetResponseHandlerEvents(nullptr, nullptr);
        server_.Stop();
        if (TarvoNetCore* core = TarvoNetCore::Instance()) core->StopSoapServer();
        TarvoNetCore::Shutdown();
        Forget();
        TEST_ResetStrangerBudget();
        ServicesTest::TearDown();
    }
    // Everything the edge remembers of earlier callers.
    static void Forget() {
        TEST_ClearSenderLookups();
        TEST_ResetStrangerBudget();
        ForgetStrangerHolds();
        ForgetLocalPeerChecks();
        PeerReplays().Clear();
    }

    // A member the service knows, with the members' key; her id.
    std::string NewMember(const std::string& name) {
        return service_->AddSignedInMember(name, TestKeys().member_public);
    }
    // How often the service was asked who holds `who` (a member's name, or an unknown id).
    int LookUps(const std::string& who) {
        int n = 0;
        for (const std::string& line : service_->Records()) {
            if (line.rfind("GetPeerNetworkIdentity ", 0) != 0) continue;
            const std::string asked = "," + line.substr(line.find(' ', 23) + 1) + ",";
            if (asked.find("," + who + ",") != std::string::npos) ++n;
        }
        return n;
    }

    // A sendMessage of `body` under `sender` from the loopback address `from`, with `signature`.
    // The reply's document; a failed call gives an empty one.
    peermsg::Message Call(const std::string& from, const std::string& sender, const std::string& body,
                          const std::string& signature) {
        const int fd = testsupport::ConnectFromLoopback(from, port_);
        EXPECT_GE(fd, 0);
        PeerSoapClient client(fd);
        client.SetTimeouts(30);
        PeerSoapMessage message{body, signature, signature.empty() ? "0000" : "0001"};
        PeerSoapMessage reply;
        peermsg::Message answer;
        const std::string endpoint = "http://127.0.0.1:" + std::to_string(port_);
        if (client.SendMessage(endpoint, sender, kOwnId, message, &reply) == TNC_OK)
            ParseFromString(reply.body, answer, nullptr);
        return answer;
    }
    // The same signed with `key` ("" unsigned).
    peermsg::Message Signed(const std::string& from, const std::string& sender, const std::string& body,
                            const std::string& key) {
        std::string signature;
        if (!key.empty()) {
            EXPECT_TRUE(RsaSignText(key, body, &signature));
        }
        return Call(from, sender, body, signature);
    }

    static std::string Comment(int n) { return testsupport::CommentText(Guid(5000 + n), kPicture); }
    static std::string StatusQuestion() { return testsupport::StatusQuestionText(); }
    static std::string PictureRequest() { return testsupport::PictureRequestText(kPicture); }
    static bool Accepted(const peermsg::Message& reply) {
        return reply.response && reply.response->ACK && reply.response->ACK->ACKCode == peermsg::kAckSuccess;
    }
    static bool Busy(const peermsg::Message& reply) {
        return reply.response && reply.response->ACK &&
               reply.response->ACK->ACKCode == peermsg::kAckFailure && !reply.response->ACK->Error.empty() &&
               reply.response->ACK->Error[0].ErrorDescription.value_or("") == "busy";
    }
    int InboxRowsOf(const std::string& id) { return Count("InBox WHERE INCLGuid = '" + id + "'"); }

    int port_ = 0;
    testsupport::TempDir service_dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    services::NetServerResponseHost host_;
    services::CServerResponseHandler server_{&host_, dir_.path() + "/DownloadedPackages"};
    std::shared_ptr<services::ServiceLinks> links_ = std::make_shared<services::ServiceLinks>();
};

// Each flood, then the member's own signed comment from her address: it is accepted and
// becomes her one inbox row under the service's name for her, and the flood kept to its bound.
TEST_F(StrangerEdgeTest, NoFloodCostsAMemberHerSignedComment) {
    struct Case {
        const char* name;
        CStrangerBudget::Limits limits;
        // The flood against `member` (her name and id); its bound is checked inside.
        std::function<void(const std::string& name, const std::string& id)> flood;
    };
    CStrangerBudget::Limits small;
    small.per_address = 60;
    small.per_id = 20;
    small.in_all = 200;
    const Case cases[] = {
        {"her pictures asked unsigned under her id: the push looks her up, and that does not refuse "
         "the look-up her comment needs",
         {},
         [&](const std::string& name, const std::string& id) {
             for (int i = 0; i < 3; ++i) EXPECT_TRUE(Accepted(Signed("127.0.7.1", id, PictureRequest(), "")));
             ASSERT_TRUE(WaitFor([&] { return LookUps(name) >= 1; })) << "the push looked her up";
         }},
        {"made-up signatures under made-up ids buy no look-up; well-formed ones a few per address",
         {},
         [&](const std::string&, const std::string&) {
             for (int i = 0; i < 25; ++i) {
                 const std::string id = Guid(0x7000 + i, 'F');
                 Call("127.0.7.2", id, Comment(100 + i), i % 2 ? "x" : RandomBase64(64));
                 EXPECT_EQ(LookUps(id), 0) << i;
             }
             int asked = 0;
             for (int i = 0; i < 10; ++i) {
                 const std::string id = Guid(0x7100 + i, 'F');
                 Call("127.0.7.3", id, Comment(200 + i), RandomBase64(kPeerSignatureBytes));
                 ASSERT_TRUE(WaitFor([&] { return TEST_HeldStrangerWork() == 0 || LookUps(id) > 0; }));
                 asked += LookUps(id) > 0 ? 1 : 0;
             }
             EXPECT_LE(asked, 3) << "the look-ups one address may spend in a minute";
         }},
        {"a cheap flood from 20 addresses spends the unsigned requests' share only", small,
         [&](const std::string&, const std::string&) {
             int answered = 0, busy = 0;
             const auto began = Clock::now();
             for (int round = 0; round < 12; ++round) {
                 for (int a = 1; a <= 20; ++a) {
                     const peermsg::Message reply =
                         Signed("127.0.8." + std::to_string(a), Guid(0x8000 + a, 'E'), StatusQuestion(), "");
                     answered += Accepted(reply) ? 1 : 0;
                     busy += Busy(reply) ? 1 : 0;
                 }
             }
             // What the whole refilled while the flood ran (seconds on a busy machine).
             const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
             const int refilled = static_cast<int>(std::ceil(small.in_all * seconds / 60.0));
             EXPECT_LE(answered, small.in_all + refilled + 20) << "the whole refills only over a minute";
             EXPECT_GT(busy, 0);
         }},
        {"unsigned and forged requests under her id: her id pays only for what failed, never for her", small,
         [&](const std::string&, const std::string& id) {
             int busy = 0;
             for (int i = 0; i < 30; ++i)
                 busy +=
                     Busy(Signed("127.0.9." + std::to_string(1 + i % 5), id, StatusQuestion(), "")) ? 1 : 0;
             EXPECT_GE(busy, 30 - small.per_id) << "her id's share bounds what claims it unsigned";
             for (int i = 0; i < 3; ++i) Signed("127.0.9.9", id, Comment(300 + i), TestKeys().forger_private);
             ASSERT_TRUE(WaitFor([&] { return TEST_HeldStrangerWork() == 0; }))
                 << "the forgeries were judged";
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        TEST_ResetStrangerBudget(c.limits);
        const std::string name = "member" + std::to_string(++n);
        const std::string id = NewMember(name);
        c.flood(name, id);
        EXPECT_EQ(InboxRowsOf(id), 0) << "nothing the flood sent is hers";
        const auto start = Clock::now();
        EXPECT_TRUE(
            Accepted(Signed("127.0.10." + std::to_string(n), id, Comment(n), TestKeys().member_private)));
        EXPECT_TRUE(WaitFor([&] { return InboxRowsOf(id) == 1; })) << "her comment was dropped";
        std::cerr << c.name << ": her comment stored after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
                  << " ms\n";
        EXPECT_EQ(Query("SELECT INUName FROM InBox WHERE INCLGuid = '" + id + "'"), name);
        EXPECT_LE(LookUps(name), 2) << "one for the push's addresses, one for her name";
    }
}

// A member's signed comment, verified once the service gave her key, sent again as captured:
// every copy is answered as the first was, and it is one inbox row.
TEST_F(StrangerEdgeTest, ASignedStrangersCommentActsOnceHoweverOftenItIsSent) {
    const std::string id = NewMember("mira");
    const std::string body = Comment(1);
    std::string signature;
    ASSERT_TRUE(RsaSignText(TestKeys().member_private, body, &signature));
    EXPECT_TRUE(Accepted(Call("127.0.11.1", id, body, signature)));
    ASSERT_TRUE(WaitFor([&] { return InboxRowsOf(id) == 1; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Accepted(Call("127.0.11." + std::to_string(2 + i), id, body, signature)));
    // Another comment of hers is heard.
    EXPECT_TRUE(Accepted(Signed("127.0.11.1", id, Comment(2), TestKeys().member_private)));
    EXPECT_EQ(InboxRowsOf(id), 2);
    EXPECT_EQ(Count("InBox WHERE INUni = '" + Guid(5001) + "'"), 1);
}

// Announcements of neighbours pay from a share of their own: a flood of unsigned requests
// spends none of it, and a neighbour's answer is taken and offered with the service's names.
// When a flood of announcements spent that share too, the refused neighbour is asked for
// again: a query goes out once the refused period has passed.
TEST_F(StrangerEdgeTest, DiscoveryAnswersHaveAShareOfTheirOwnAndAreAskedForAgain) {
    CStrangerBudget::Limits limits;
    limits.per_address = 40;
    limits.in_all = 40;
    limits.discovery = 70;  // two neighbours' look-ups
    TEST_ResetStrangerBudget(limits);
    // Our discovery: its queries go to a socket of the test's own.
    const int query_socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(query_socket, reinterpret_cast<sockaddr*>(&here), sizeof(here)), 0);
    socklen_t length = sizeof(here);
    ASSERT_EQ(getsockname(query_socket, reinterpret_cast<sockaddr*>(&here), &length), 0);
    timeval wait{30, 0};
    setsockopt(query_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("LocalBroadcastAddress", "127.0.0.1");
    core->SetProperty("LocalBroadcastPort", std::to_string(ntohs(here.sin_port)));
    core->SetProperty("LocalDiscoveryPort", std::to_string(testsupport::UnusedLoopbackPort()));
    core->SetProperty("LocalQueryAgainSeconds", "1");
    ASSERT_EQ(core->StartLocalDiscovery(), TNC_OK);

    servicestest::EventCatcher offers("LOCAL_PEER_DISCOVERY");
    const std::string nina = NewMember("nina");
    for (int a = 1; a <= 60; ++a)
        Signed("127.0.12." + std::to_string(a), Guid(0x9000 + a, 'E'), StatusQuestion(), "");
    auto announce = [&](const std::string& from, const std::string& id, const std::string& name) {
        const int fd = testsupport::ConnectFromLoopback(from, port_);
        EXPECT_GE(fd, 0);
        PeerSoapClient client(fd);
        client.SetTimeouts(30);
        EXPECT_EQ(
            client.LocalQueryAnnounceNotify("http://127.0.0.1:" + std::to_string(port_), id, name, name),
            TNC_OK);
    };
    announce("127.0.13.1", nina, "nina");
    ASSERT_TRUE(WaitFor([&] { return offers.Pending() > 0; }))
        << "the neighbour was offered during the flood";
    {
        ArgListRef offer = offers.Pop();
        ASSERT_TRUE(offer);
        EXPECT_STREQ(offer->Text(1), "nina");
    }

    // Announcements under made-up ids spend the discovery share; the next neighbour's answer
    // is refused, and the query goes out again a second later.
    for (int a = 1; a <= 40; ++a) announce("127.0.14." + std::to_string(a), Guid(0x9500 + a, 'D'), "x");
    const std::string omar = NewMember("omar");
    char drain[64];
    while (recv(query_socket, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    announce("127.0.13.2", omar, "omar");
    std::uint8_t datagram[64];
    const ssize_t got = recv(query_socket, datagram, sizeof datagram, 0);
    DiscoveryDatagram query;
    ASSERT_TRUE(got > 0 && DecodeDiscoveryDatagram(datagram, static_cast<std::size_t>(got), &query))
        << "no query went out again";
    EXPECT_EQ(query.kind, kDiscoveryQuery);
    EXPECT_EQ(static_cast<int>(query.port), port_);
    close(query_socket);
    core->StopLocalDiscovery();
}

}  // namespace strangeredgetest

namespace strangeredgetest {

// Look-ups at the service for unknown keys: each flood of made-up ids, then a member's own
// request, which is looked up: made-up ids never stand before her.
TEST_F(StrangerEdgeTest, AMembersRequestIsLookedUpWhateverMadeUpIdsCameFirst) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("LocalBroadcastAddress", "127.0.0.1");
    core->SetProperty("LocalBroadcastPort", std::to_string(testsupport::UnusedLoopbackPort()));
    core->SetProperty("LocalDiscoveryPort", std::to_string(testsupport::UnusedLoopbackPort()));
    ASSERT_EQ(core->StartLocalDiscovery(), TNC_OK);
    servicestest::EventCatcher offers("LOCAL_PEER_DISCOVERY");
    auto announce = [&](const std::string& from, const std::string& id, const std::string& name) {
        const int fd = testsupport::ConnectFromLoopback(from, port_);
        EXPECT_GE(fd, 0);
        PeerSoapClient client(fd);
        client.SetTimeouts(30);
        EXPECT_EQ(
            client.LocalQueryAnnounceNotify("http://127.0.0.1:" + std::to_string(port_), id, name, name),
            TNC_OK);
    };
    struct Case {
        const char* name;
        std::function<void()> flood;
        // The member's own request, after the flood; true once it was looked up and acted on.
        std::function<bool(const std::string& name, const std::string& id)> member;
    };
    const Case cases[] = {
        {"unsigned picture requests under made-up ids from 25 addresses, then her signed picture request",
         [&] {
             for (int a = 1; a <= 25; ++a)
                 Signed("127.0.15." + std::to_string(a), Guid(0xA000 + a, 'F'), PictureRequest(), "");
         },
         [&](const std::string& name, const std::string& id) {
             EXPECT_TRUE(Accepted(Signed("127.0.15.200", id, PictureRequest(), TestKeys().member_private)));
             return WaitFor([&] { return LookUps(name) >= 1; });
         }},
        {"made-up signatures of the right size under made-up ids, three from each of 10 addresses, then "
         "her signed comment",
         [&] {
             for (int round = 0; round < 3; ++round)
                 for (int a = 1; a <= 10; ++a)
                     Call("127.0.16." + std::to_string(a), Guid(0xB000 + 16 * a + round, 'F'),
                          Comment(400 + 16 * a + round), RandomBase64(kPeerSignatureBytes));
             ASSERT_TRUE(WaitFor([&] { return TEST_HeldStrangerWork() == 0; })) << "the claims were settled";
         },
         [&](const std::string&, const std::string& id) {
             EXPECT_TRUE(Accepted(Signed("127.0.16.200", id, Comment(499), TestKeys().member_private)));
             return WaitFor([&] { return InboxRowsOf(id) == 1; });
         }},
        {"450 announcements under made-up ids from three hosts, then a neighbour's",
         [&] {
             for (int i = 0; i < 450; ++i)
                 announce("127.0.17." + std::to_string(1 + i % 3), Guid(0xC000 + i, 'D'), "x");
         },
         [&](const std::string& name, const std::string& id) {
             announce("127.0.17.200", id, name);
             return WaitFor([&] {
                 while (offers.Pending() > 0) {
                     ArgListRef offer = offers.Pop();
                     if (offer && name == offer->Text(1)) return true;
                 }
                 return false;
             });
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        const std::string name = "neighbour" + std::to_string(++n);
        const std::string id = NewMember(name);
        c.flood();
        EXPECT_TRUE(c.member(name, id)) << "her request was not looked up";
    }
    core->StopLocalDiscovery();
}

}  // namespace strangeredgetest
