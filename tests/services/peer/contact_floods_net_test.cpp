// A verified contact whose program floods the user's peer server, over 127.0.0.1 through the
// real server, network core, services and database: each flood stays within what one request
// and one sender may cost, and another member's request is answered while it runs. The bounds
// are counted where the cost would lie (records answered, the answer's bytes, pictures read
// from disk, pushes waiting), not timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/data_stream.h"
#include "core/log_window.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_picture.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/peer_admission.h"
#include "net/peer_budget.h"
#include "net/peer_limits.h"
#include "net/peer_soap.h"
#include "net/service_test_support.h"
#include "services/peer/inbound_handlers.h"
#include "services_test_support.h"
#include "support/heap_peak.h"
#include "support/peer_callers.h"
#include "support/test_support.h"

// Named: the test programs are built as one unit per folder.
namespace contact_floods {

using servicestest::Guid;
using servicestest::kOwnId;

const std::string kBob = Guid(0xB0B);    // the flooding contact
const std::string kCarol = Guid(0xCA7);  // another contact, asking meanwhile
const std::string kBeach = Guid(102);    // the user's shared public album
const std::string kPicture = Guid(205);  // in it

struct Keys {
    std::string own_private, own_public, bob_private, bob_public, carol_private, carol_public;
};
const Keys& TestKeys() {
    static const Keys keys = [] {
        Keys k;
        EXPECT_TRUE(GenerateKeyPair(1024, &k.own_private, &k.own_public));
        EXPECT_TRUE(GenerateKeyPair(1024, &k.bob_private, &k.bob_public));
        EXPECT_TRUE(GenerateKeyPair(1024, &k.carol_private, &k.carol_public));
        return k;
    }();
    return keys;
}

class ContactFloodTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        SetNetCoreCalls(nullptr);  // the real core from here on
        TEST_ResetStrangerBudget();
        TEST_ResetContactBudget();
        ASSERT_EQ(
            TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler()),
            TNC_OK);
        TarvoNetCore* core = TarvoNetCore::Instance();
        core->SetProperty("Version", "1.5.0.7");
        core->SetProperty("ClientGUID", kOwnId);
        core->SetProperty("PrivateKey", TestKeys().own_private);
        // As the program sets it: the services' handlers own what they are handed.
        core->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
        port_ = nettest::StartSoapServerOnFreePort(core);
        ASSERT_NE(port_, 0);
        g_userOptions.SetString("OnlineStatus", "0001");

        AddContact(kBob, "0003", "0003", "0001", TestKeys().bob_public);
        AddContact(kCarol, "0003", "0003", "0001", TestKeys().carol_public);
        Reach(kBob, bob_endpoint_.port());
        Reach(kCarol, nettest::ClosedPort());
        AddAlbum(kBeach, "0002", "0002", "Beach");
        AddFile(kPicture);
        Link(kBeach, kPicture);

        picture_path_ = dir_.path() + "/picture.jpg";
        std::ofstream(picture_path_, std::ios::binary) << std::string(4096, 'p');
        TransferHooks hooks;
        hooks.open_upload_source = [this](const std::string&, const std::string&, int, int, int* w, int* h) {
            ++pictures_read_;
            *w = *h = 0;
            auto* source = new CLiveFileSource();
            if (!source->Open(picture_path_)) {
                source->Release();
                return static_cast<CLiveFileSource*>(nullptr);
            }
            return source;
        };
        SetTransferHooks(hooks);
    }
    void TearDown() override {
        EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
        SetTransferHooks({});
        TEST_ResetContactBudget();
        TEST_ResetStrangerBudget();
        ServicesTest::TearDown();
    }

    void Reach(const std::string& id, int port) {
        ContactConnectionInfo where;
        where.internal_address = where.external_address = where.router_host = "127.0.0.1";
        where.internal_port = where.external_port = where.router_port = port;
        ASSERT_EQ(GetTarvoDatabase().UpdateContactConnection(id, kCCI_Addresses | kCCI_Ports, where), TNC_OK);
    }

    // One request signed with `key` under `sender`'s id, as its program sends it to the user's
    // server; the answer read back, with its text's length in `bytes`.
    peermsg::Message Ask(const std::string& sender, const std::string& key, const std::string& text,
                         std::size_t* bytes = nullptr) {
        PeerSoapMessage message;
        message.body = text;
        message.signature_type = "0001";
        EXPECT_TRUE(RsaSignText(key, text, &message.signature));
        const int fd = testsupport::ConnectFromLoopback("127.0.0.1", port_);
        PeerSoapClient client(fd);
        client.SetTimeouts(120);
        PeerFramerLimits limits;
        limits.message_bytes = limits.dime_body_bytes = 512u << 20;
        client.SetReplyLimits(limits);
        PeerSoapMessage reply;
        peermsg::Message answer;
        const int result =
            client.SendMessage("http://127.0.0.1:" + std::to_string(port_), sender, kOwnId, message, &reply);
        EXPECT_EQ(result, TNC_OK);
        if (bytes) *bytes = reply.body.size();
        std::string err;
        EXPECT_TRUE(
            ParseFromString(reply.body, answer, XmlBudget{512u << 20, 50000000u, kMaxXmlAttributes}, &err))
            << err;
        return answer;
    }

    // The same through the server's own picture call, as a program fetches a picture straight
    // from its owner: the answer's document (the pictures read and let go).
    peermsg::Message AskPictures(const std::string& sender, const std::string& key, const std::string& text) {
        PeerSoapMessage message;
        message.body = text;
        message.signature_type = "0001";
        EXPECT_TRUE(RsaSignText(key, text, &message.signature));
        PeerSoapClient client(testsupport::ConnectFromLoopback("127.0.0.1", port_));
        client.SetTimeouts(120);
        PeerSoapBinaryReply reply;
        EXPECT_EQ(client.RequestBinary("http://127.0.0.1:" + std::to_string(port_), sender, kOwnId, message,
                                       &reply),
                  TNC_OK);
        peermsg::Message answer;
        std::string err;
        if (reply.message) {
            EXPECT_TRUE(ParseFromString(reply.message->body, answer,
                                        XmlBudget{1u << 20, 100000u, kMaxXmlAttributes}, &err))
                << err;
        }
        return answer;
    }

    // Carol asks for the user's albums: answered with the shared one.
    void CarolIsServed() {
        peermsg::Message request;
        request.request = std::make_unique<peermsg::Request>();
        request.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
        const peermsg::Message answer = Ask(kCarol, TestKeys().carol_private, SerializeToString(request));
        ASSERT_TRUE(answer.response && answer.response->GetAlbumInfoListResponse) << "Carol was not served";
        ASSERT_EQ(answer.response->GetAlbumInfoListResponse->AlbumInfo.size(), 1u);
        EXPECT_EQ(answer.response->GetAlbumInfoListResponse->AlbumInfo[0].AlbumGUID, kBeach);
    }

  public:
    // What the checks of the floods look at.
    testsupport::TempDir dir_;
    testsupport::SilentEndpoint bob_endpoint_;
    int port_ = 0;
    std::string picture_path_;
    std::atomic<int> pictures_read_{0};  // pictures read from disk to be sent
};

bool IsBusy(const peermsg::Message& answer) {
    const peermsg::ACK* ack = answer.response ? answer.response->ACK.get() : nullptr;
    return ack && ack->ACKCode == peermsg::kAckFailure && ack->Error.size() == 1 &&
           ack->Error[0].ErrorCode == peermsg::kErrorRefused && ack->Error[0].ErrorDescription &&
           *ack->Error[0].ErrorDescription == "busy";
}

// One flood: what Bob sends, how many of them at once and in a row, and what must hold of the
// answers and of the user's side once they are in.
struct Flood {
    const char* name;
    std::function<std::string(int)> request;  // the n-th request Bob sends
    int senders;
    int rounds;
    std::function<void(ContactFloodTest&, const std::vector<peermsg::Message>&,
                       const std::vector<std::size_t>&)>
        check;
};

peermsg::Message FileInfoOf(const std::vector<std::string>& ids) {
    peermsg::Message request;
    request.request = std::make_unique<peermsg::Request>();
    request.request->GetFileInfo = std::make_unique<peermsg::GetFileInfo>();
    request.request->GetFileInfo->FileGUID = ids;
    return request;
}

// Each with a token of its own, as a program asks again: a copy of an earlier request would be
// answered as that one was, without acting on it.
peermsg::Message PicturesOf(const std::vector<std::string>& ids, int n) {
    peermsg::Message request;
    request.request = std::make_unique<peermsg::Request>();
    request.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    for (const std::string& id : ids) {
        peermsg::RequestImageInfo item;
        item.FileGUID = id;
        item.Token = "t" + std::to_string(n);
        request.request->RequestImage->RequestImageInfo.push_back(item);
    }
    return request;
}

std::size_t Records(const peermsg::Message& answer) {
    return answer.response && answer.response->GetFileInfoResponse
               ? answer.response->GetFileInfoResponse->FileInfo.size()
               : 0;
}
std::size_t Refusals(const peermsg::Message& answer) {
    return answer.response && answer.response->ACK ? answer.response->ACK->Error.size() : 0;
}

const std::vector<Flood>& Floods() {
    static const std::vector<Flood> floods = {
        {"one picture named 10,000 times in a listing of pictures",
         [](int) { return SerializeToString(FileInfoOf(std::vector<std::string>(10000, kPicture))); }, 4, 1,
         [](ContactFloodTest&, const std::vector<peermsg::Message>& answers,
            const std::vector<std::size_t>& bytes) {
             for (std::size_t i = 0; i < answers.size(); ++i) {
                 EXPECT_EQ(Records(answers[i]), 1u) << "each picture is answered once";
                 EXPECT_EQ(Refusals(answers[i]), 0u);
                 EXPECT_LT(bytes[i], 4096u) << "the answer is one record's";
             }
         }},
        {"3,000 different pictures in a listing of pictures",
         [](int) {
             std::vector<std::string> ids;
             for (int i = 0; i < 3000; ++i) ids.push_back(Guid(100000 + i, 'F'));
             return SerializeToString(FileInfoOf(ids));
         },
         2, 1,
         [](ContactFloodTest&, const std::vector<peermsg::Message>& answers,
            const std::vector<std::size_t>& bytes) {
             for (std::size_t i = 0; i < answers.size(); ++i) {
                 EXPECT_EQ(Records(answers[i]), 0u);
                 // The first kMaxRecordsPerRequest are looked at (and are nobody's); of the
                 // rest as many are named refused, and no more.
                 EXPECT_EQ(Refusals(answers[i]), kMaxRecordsPerRequest);
                 EXPECT_LT(bytes[i], kMaxRecordsPerRequest * 128);
             }
         }},
        {"one picture asked 1,000 times, to be pushed through the router",
         [](int n) { return SerializeToString(PicturesOf(std::vector<std::string>(1000, kPicture), n)); }, 1,
         kPeerCallsAtOnce + kMaxWaitingPushesPerPeer + 6,
         [](ContactFloodTest& test, const std::vector<peermsg::Message>& answers,
            const std::vector<std::size_t>&) {
             int accepted = 0, busy = 0;
             for (const peermsg::Message& answer : answers) {
                 if (IsBusy(answer)) {
                     ++busy;
                 } else if (answer.response && answer.response->RequestImageResponse) {
                     EXPECT_EQ(Refusals(answer), 0u);
                     ++accepted;
                 }
             }
             // The pushes that run and those that may wait were taken, the rest answered busy.
             EXPECT_EQ(accepted, kPeerCallsAtOnce + kMaxWaitingPushesPerPeer);
             EXPECT_EQ(busy, 6);
             EXPECT_EQ(TarvoNetCore::Instance()->TEST_CallsWaitingFor(kBob),
                       static_cast<std::size_t>(kMaxWaitingPushesPerPeer));
             // The pushes that run hold one picture each, read from disk once each: a push opens
             // what it sends before it connects.
             ASSERT_TRUE(testsupport::WaitUntil(
                 [&] { return test.bob_endpoint_.connections() >= kPeerCallsAtOnce; }, 60000));
             EXPECT_EQ(test.bob_endpoint_.connections(), kPeerCallsAtOnce);
             EXPECT_EQ(test.pictures_read_.load(), kPeerCallsAtOnce);
         }},
    };
    return floods;
}

class ContactFloods : public ContactFloodTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ContactFloods, StayWithinTheirBoundsWhileAnotherMemberIsServed) {
    const Flood& flood = Floods()[GetParam()];
    SCOPED_TRACE(flood.name);
    std::vector<peermsg::Message> answers(static_cast<std::size_t>(flood.senders * flood.rounds));
    std::vector<std::string> texts;
    for (std::size_t n = 0; n < answers.size(); ++n) texts.push_back(flood.request(static_cast<int>(n)));
    std::vector<std::size_t> bytes(answers.size());
    std::vector<std::thread> senders;
    for (int s = 0; s < flood.senders; ++s) {
        senders.emplace_back([&, s] {
            for (int r = 0; r < flood.rounds; ++r) {
                const std::size_t at = static_cast<std::size_t>(s * flood.rounds + r);
                answers[at] = Ask(kBob, TestKeys().bob_private, texts[at], &bytes[at]);
            }
        });
    }
    // Another member while the flood runs, and once it has filled what it can.
    CarolIsServed();
    for (std::thread& t : senders) t.join();
    CarolIsServed();
    flood.check(*this, answers, bytes);
    if (HasFailure()) std::fprintf(stderr, "%s\n", GetLogWnd()->Text().c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, ContactFloods, ::testing::Range<std::size_t>(0, 3));

// Each contact pays from a share of his own, for records answered and for pictures sent
// straight to him: past Bob's, his requests are answered busy, and Carol, whose share he cannot
// touch, is served as before.
TEST_F(ContactFloodTest, AContactPastHisShareIsBusyAndNobodyElseIs) {
    struct Case {
        const char* name;
        std::function<bool(int)> busy;  // Bob's n-th request answered busy
    };
    const Case cases[] = {
        {"records",
         [this](int) {
             return IsBusy(Ask(kBob, TestKeys().bob_private, SerializeToString(FileInfoOf({kPicture}))));
         }},
        {"pictures sent straight to him",
         [this](int n) {
             return IsBusy(
                 AskPictures(kBob, TestKeys().bob_private, SerializeToString(PicturesOf({kPicture}, n))));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CContactBudget::Limits limits;
        limits.per_contact = 40;
        TEST_ResetContactBudget(limits);
        int busy = 0;
        for (int i = 0; i < 20; ++i) busy += c.busy(i) ? 1 : 0;
        // A request costs its own unit and a record's two or an original's ten: at most 13 of 20
        // fit a share of 40, with what it refills meanwhile on a slow machine at most a few more.
        EXPECT_GE(busy, 4);
        CarolIsServed();
    }
}

// The largest body a request may carry, each as a sender of each standing sends it at once
// on many connections: a verified contact's bodies are parsed (as many nodes as his budget
// allows, each a few hundred bytes of tree) a few at a time, whatever the workers they came
// on; the others' are refused unread. Counted as the heap at its height (a parse holds about
// ten times its text), and as the bytes one sender had in parse at once.
TEST_F(ContactFloodTest, LargestBodiesAreParsedAFewAtATimeWhoeverSendsThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own memory would hide the parse's, and their parse is slow: the paths
    // are walked, the bound is measured in the optimised build.
    constexpr int kAtOnce = 3;
    constexpr int kElements = 20000;
#else
    constexpr int kAtOnce = 16;
    constexpr int kElements = 180000;
#endif
    // A question the handler answers, with kElements empty elements and text to 1.5 MB more:
    // its envelope (the text escaped) comes near kMaxPeerMessageBytes.
    std::string body = "<message><request><GetOnlineStatus/>";
    for (int i = 0; i < kElements; ++i) body += "<a/>";
    body += "<b>" + std::string(1500000, 'x') + "</b></request></message>";
    ASSERT_LT(body.size() + kElements * 6, kMaxPeerMessageBytes);
    std::string forged;
    ASSERT_TRUE(RsaSignText(TestKeys().carol_private, body, &forged));
    struct Sender {
        const char* name;
        std::string id;
        std::string signature;
        bool parsed;  // the body is parsed (its sender is verified)
    };
    std::string bobs;
    ASSERT_TRUE(RsaSignText(TestKeys().bob_private, body, &bobs));
    const Sender senders[] = {
        {"a verified contact", kBob, bobs, true},
        {"his id, unsigned", kBob, "", false},
        {"a made-up id with a signature of the right size", Guid(0x7E57), forged, false},
    };
    for (const bool pictures : {false, true}) {
        for (const Sender& sender : senders) {
            SCOPED_TRACE(std::string(sender.name) + (pictures ? ", picture call" : ", message"));
            TEST_ResetContactBudget();
            TEST_ResetStrangerBudget();
            ProgramParsedBytesLine().TakePeak();
            testsupport::HeapPeak heap;
            std::vector<std::thread> calls;
            std::atomic<int> answered{0};
            for (int i = 0; i < kAtOnce; ++i) {
                calls.emplace_back([&] {
                    PeerSoapMessage message{body, sender.signature,
                                            sender.signature.empty() ? "0000" : "0001"};
                    PeerSoapClient client(testsupport::ConnectFromLoopback("127.0.0.1", port_));
                    client.SetTimeouts(120);
                    const std::string url = "http://127.0.0.1:" + std::to_string(port_);
                    int result;
                    if (pictures) {
                        PeerSoapBinaryReply reply;
                        result = client.RequestBinary(url, sender.id, kOwnId, message, &reply);
                    } else {
                        PeerSoapMessage reply;
                        result = client.SendMessage(url, sender.id, kOwnId, message, &reply);
                    }
                    if (result == TNC_OK) ++answered;
                });
            }
            for (std::thread& t : calls) t.join();
            const std::size_t held = heap.Stop();
            // The others' are answered busy, or refused as too large for what they may send; a
            // picture call that asks no picture is a fault.
            if (sender.parsed && !pictures) {
                EXPECT_EQ(answered.load(), kAtOnce);
            }
            const std::size_t peak = ProgramParsedBytesLine().TakePeak();
            std::printf(
                "%s%s: %d bodies of %zu bytes at once, heap at its height %zu MB more, "
                "%zu bytes in parse at once\n",
                sender.name, pictures ? " (picture call)" : "", kAtOnce, body.size(), held >> 20, peak);
            EXPECT_LE(peak, kMaxParsedBytesPerSender) << "what one sender has in parse at once";
            // Two bodies in parse hold about 100 MB; the texts themselves (the callers' and their
            // envelopes, the server's copies) come on top.
            EXPECT_LT(held,
                      std::size_t{kAtOnce} * body.size() * 5 + (sender.parsed ? 160u << 20 : 16u << 20));
        }
    }
    CarolIsServed();
}

// Bob asks for ever new sizes of a large picture on eight connections at once: each is a
// decode of the original, which he pays for as such before it is made, and which are made one
// after another, so Carol's one size is made while at most one of his is. The decodes are the
// transfer hook's (the real decoder's place), counted.
TEST_F(ContactFloodTest, NewSizesOfAPictureArePricedAsDecodesAndMadeOneAtATime) {
    // A photograph of 16 megapixels in the shared album.
    const std::string large = Guid(206);
    CT_FileInfo row;
    row.FI_FileGUI.SetValue(large);
    row.FI_Name.SetValue("large.jpg");
    row.FI_Size.value = 4096;
    row.FI_ResX.value = 4000;
    row.FI_ResY.value = 4000;
    ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    Link(kBeach, large);
    CContactBudget::Limits share;
    share.per_contact = 3000;  // a tenth of a minute's share: about 48 decodes of the original
    TEST_ResetContactBudget(share);
    std::mutex mutex;
    std::condition_variable changed;
    int bobs_running = 0, bobs_most = 0, bobs_made = 0, bobs_beside_carols = -1;
    bool release = false;
    TransferHooks hooks;
    hooks.open_upload_source = [&](const std::string& peer, const std::string&, int width, int height, int* w,
                                   int* h) {
        *w = width;
        *h = height;
        {
            std::unique_lock<std::mutex> hold(mutex);
            if (peer == kCarol) {
                bobs_beside_carols = bobs_running;
            } else {
                ++bobs_made;
                bobs_most = std::max(bobs_most, ++bobs_running);
                changed.notify_all();
                // His first decodes last until Carol's is made.
                changed.wait_for(hold, std::chrono::seconds(60), [&] { return release; });
                --bobs_running;
            }
        }
        auto* source = new CLiveFileSource();
        if (!source->Open(picture_path_)) {
            source->Release();
            return static_cast<CLiveFileSource*>(nullptr);
        }
        return source;
    };
    SetTransferHooks(hooks);
    auto sizes = [&large](int first, int count) {
        peermsg::Message request;
        request.request = std::make_unique<peermsg::Request>();
        request.request->RequestImage = std::make_unique<peermsg::RequestImage>();
        for (int i = 0; i < count; ++i) {
            peermsg::RequestImageInfo info;
            info.FileGUID = large;
            info.ResX = 1000 + first + i;
            info.ResY = 700 + first + i;
            info.Token = "T" + std::to_string(first + i);
            request.request->RequestImage->RequestImageInfo.push_back(info);
        }
        return SerializeToString(request);
    };
    constexpr int kConnections = 8;
    std::vector<std::thread> bob;
    for (int c = 0; c < kConnections; ++c)
        bob.emplace_back([&, c] {
            for (int round = 0; round < 2; ++round)
                AskPictures(kBob, TestKeys().bob_private, sizes(1000 * c + 100 * round, 64));
        });
    // Every connection of his has a decode made or waiting in his line (the line tells no one
    // when it takes a newcomer: looked at every 10 ms).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::unique_lock<std::mutex> hold(mutex);
        if (bobs_running + ProgramDecodeLine().Waiting() >= kConnections) break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "his decodes did not come";
        changed.wait_for(hold, std::chrono::milliseconds(10));
    }
    const peermsg::Message carols = AskPictures(kCarol, TestKeys().carol_private, sizes(90000, 1));
    {
        std::lock_guard<std::mutex> hold(mutex);
        release = true;
    }
    changed.notify_all();
    for (std::thread& t : bob) t.join();
    ASSERT_TRUE(carols.response && carols.response->ACK);
    EXPECT_TRUE(carols.response->ACK->Error.empty()) << "Carol's size was made";
    std::printf("Bob: %d decodes made, at most %d at once; beside Carol's %d\n", bobs_made, bobs_most,
                bobs_beside_carols);
    EXPECT_LE(bobs_beside_carols, kDecodesAtOncePerSender) << "his decodes beside hers";
    EXPECT_LE(bobs_most, kDecodesAtOncePerSender);
    EXPECT_LE(bobs_made, share.per_contact / PeerDecodeCost(4000, 4000)) << "his share pays for so many";
    EXPECT_GT(bobs_made, 0);
}

}  // namespace contact_floods
