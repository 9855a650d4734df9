// The peer server and the peer calls over 127.0.0.1: one core talks to itself (its client and
// its server behind real sockets) or to a fake peer served by ServePeerSoap with its own key.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/data_stream.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"
#include "net/client_pool.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_connection.h"
#include "net/peer_signing.h"
#include "net/peer_soap.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"
#include "net/soap_server.h"
#include "net_test_support.h"
#include "service_test_support.h"
#include "support/peer_callers.h"

namespace {

const std::string kSelf = "0123456789ABCDEF0123456789ABCDEF";
const std::string kPeer = "FEDCBA9876543210FEDCBA9876543210";
const std::string kFileA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kFileB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

struct Keys {
    std::string priv, pub;
    Keys() { GenerateKeyPair(1024, &priv, &pub); }
};
const Keys& SelfKeys() {
    static const Keys keys;
    return keys;
}
const Keys& PeerKeys() {
    static const Keys keys;
    return keys;
}

// Contacts by GUID; an empty address makes the full lookup answer TNC_NoRecord, as the real
// contact store does.
class FakeContacts : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string& guid, int mask, ContactConnectionInfo* info) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = contacts_.find(guid);
        if (it == contacts_.end()) return TNC_NoRecord;
        const ContactConnectionInfo& c = it->second;
        if ((mask & kCCI_Addresses) &&
            (c.internal_address.empty() || c.external_address.empty() || c.router_host.empty()))
            return TNC_NoRecord;
        *info = c;
        return TNC_OK;
    }
    int UpdateContactConnection(const std::string& guid, int mask,
                                const ContactConnectionInfo& info) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = contacts_.find(guid);
        if (it == contacts_.end()) return TNC_NoRecord;
        if (mask & kCCI_Firewalled) it->second.firewalled = info.firewalled;
        if (mask & kCCI_LocalNetwork) it->second.local_network = info.local_network;
        if (mask == kCCI_All) it->second = info;
        return TNC_OK;
    }
    int GetScreenName(std::string* name) override {
        *name = "me";
        return 0;
    }
    void Set(const std::string& guid, const ContactConnectionInfo& info) {
        std::lock_guard<std::mutex> hold(mutex_);
        contacts_[guid] = info;
    }
    ContactConnectionInfo Get(const std::string& guid) {
        std::lock_guard<std::mutex> hold(mutex_);
        return contacts_[guid];
    }

  private:
    std::mutex mutex_;
    std::map<std::string, ContactConnectionInfo> contacts_;
};

// Serves pictures from files and gathers received ones in memory; records peer requests and
// answers each with a refusal (error 1005) unless told to accept.
// A file picture that counts how many of its kind are alive.
class CountedSource : public CLiveFileSource {
  public:
    explicit CountedSource(std::atomic<int>* live) : live_(live) { ++*live_; }

  protected:
    ~CountedSource() override { --*live_; }

  private:
    std::atomic<int>* live_;
};

class FakeEvents : public RefusingEventHandler {
  public:
    struct PeerRequest {
        std::string sender;
        PeerStanding verification = PeerStanding::kNotVerified;
        std::string chat;
    };

    int OnPeerRequest(const std::string& sender, peermsg::Message* request, PeerStanding verification,
                      peermsg::Message* reply) override {
        std::lock_guard<std::mutex> hold(mutex_);
        PeerRequest r{sender, verification, {}};
        if (request->request && request->request->SendChatMessage)
            r.chat = request->request->SendChatMessage->Message;
        requests.push_back(r);
        if (verification == PeerStanding::kVerified) {
            *reply = peermsg::MakeSuccessReply();
            reply->response->SendChatMessageResponse = std::make_unique<peermsg::SendChatMessageResponse>();
        } else {
            *reply = peermsg::MakeFailureReply(peermsg::kErrorRefused, "refused");
        }
        return 0;
    }
    int OnFileRequest(const std::string&, const std::string& file_id, int, int, PeerStanding verification,
                      FileSourceInfo* info) override {
        ++file_requests;
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = files.find(file_id);
        if (it == files.end()) return TNC_InvalidParameter;
        if (verification != PeerStanding::kVerified && !public_files) return TNC_Declined;
        auto* source = new CountedSource(&live_sources);
        if (!source->Open(it->second)) {
            source->Release();
            return TNC_Declined;
        }
        info->stream = source;
        info->size = source->GetSize();
        info->width = 640;
        info->height = 480;
        return TNC_OK;
    }
    int OnAttachmentFailure(const std::string&, const std::string& file_id, const std::string&,
                            int result) override {
        std::lock_guard<std::mutex> hold(mutex_);
        outcomes[file_id] = result;
        cv_.notify_all();
        return 0;
    }
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor, CLiveDataSink** sink) override {
        auto* mem = new CLiveMemSink();
        mem->Reserve(static_cast<std::size_t>(descriptor.Size));
        std::lock_guard<std::mutex> hold(mutex_);
        sink_files_[mem] = descriptor.FileGUID;
        *sink = mem;
        return 0;
    }
    int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) override {
        return sink->WriteData(data, length) == length ? 0 : 1;
    }
    int CloseSink(CLiveDataSink* sink, bool success) override {
        auto* mem = static_cast<CLiveMemSink*>(sink);
        std::string bytes(reinterpret_cast<const char*>(mem->GetData()), mem->GetLength());
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const std::string file = sink_files_[mem];
            if (success) received[file] = bytes;
            closed[file] = success;
        }
        sink->Release();
        return 0;
    }
    int ResetSink(CLiveDataSource* stream) override {
        stream->AddRef();
        return 0;
    }
    int ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) override {
        ++source_reads;
        *length = source->ReadData(buffer, *length);
        return *length ? 0 : 1;
    }
    int CloseSource(CLiveDataSource* source) override {
        // The reference ResetSink took; the network core drops OnFileRequest's own.
        source->Release();
        return 0;
    }

    // Waits until every listed file has an outcome.
    std::map<std::string, int> WaitOutcomes(std::size_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        cv_.wait(hold, [&] { return outcomes.size() >= count; });
        return outcomes;
    }
    void AddFile(const std::string& id, const std::string& path) {
        std::lock_guard<std::mutex> hold(mutex_);
        files[id] = path;
    }
    std::vector<PeerRequest> Requests() {
        std::lock_guard<std::mutex> hold(mutex_);
        return requests;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<int> live_sources{0};  // pictures made and not yet freed
    std::atomic<int> source_reads{0};
    std::atomic<int> file_requests{0};  // pictures asked to be made (a rendition: a decode)
    bool public_files = false;  // served to anyone, as a public picture is (set before serving)
    std::map<std::string, std::string> files;  // file id -> path
    std::map<std::string, std::string> received;
    std::map<std::string, bool> closed;
    std::map<std::string, int> outcomes;
    std::vector<PeerRequest> requests;

  private:
    std::map<CLiveMemSink*, std::string> sink_files_;
};

// Waits for one handler call.
class MessageWaiter : public IClientMessageEventHandler {
  public:
    struct Outcome {
        int result = -100;
        PeerStanding verification = PeerStanding::kNotVerified;
        std::string reply;
    };
    explicit MessageWaiter(std::shared_ptr<Outcome> out, std::shared_ptr<std::promise<void>> done)
        : out_(std::move(out)), done_(std::move(done)) {}
    void OnClientResponse(const std::string&, peermsg::Message*, peermsg::Message* reply,
                          PeerStanding verification) override {
        out_->result = TNC_OK;
        out_->verification = verification;
        out_->reply = SerializeToString(*reply);
        done_->set_value();
    }
    void OnClientError(const std::string&, peermsg::Message*, int result) override {
        out_->result = result;
        done_->set_value();
    }

  private:
    std::shared_ptr<Outcome> out_;
    std::shared_ptr<std::promise<void>> done_;
};

peermsg::Message* ChatRequest(const std::string& text) {
    auto* message = new peermsg::Message();
    message->request = std::make_unique<peermsg::Request>();
    message->request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    message->request->SendChatMessage->Message = text;
    return message;
}

class PeerServerTest : public nettest::ServiceTest {
  protected:
    void SetUp() override {
        service_ = std::make_unique<testsupport::ServiceDouble>(dir_.path());
        ASSERT_TRUE(service_->ok());
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        core()->SetProperty("CertificatePath", service_->CaFile());
        core()->SetProperty("Version", "1.5.0.7");
        core()->SetProperty("ServerURL", service_->ServerUrl());
        core()->SetProperty("ClientGUID", kSelf);
        core()->SetProperty("PrivateKey", SelfKeys().priv);
        port_ = nettest::StartSoapServerOnFreePort(core());
        ASSERT_NE(port_, 0);
    }

    // This core as a contact of its own: every endpoint is this server unless changed.
    ContactConnectionInfo SelfContact() {
        ContactConnectionInfo c;
        c.internal_address = c.external_address = c.router_host = "127.0.0.1";
        c.internal_port = c.external_port = c.router_port = port_;
        c.public_key = SelfKeys().pub;
        c.alias = "self";
        return c;
    }

    // The service's answer to a look-up of this core: its external address is this server, the
    // internal one a dead port, no router.
    std::string SelfIdentityReply() const {
        return "<?xml version=\"1.0\"?><message><response><GetPeerNetworkIdentityResponse><PeerNetworkIdentity>"
               "<PeerGUID>" +
               kSelf +
               "</PeerGUID><Version>1</Version><Alias>s</Alias><Username>s</Username>"
               "<PublicKey>" +
               SelfKeys().pub +
               "</PublicKey><Speed>1</Speed><Status>0001</Status>"
               "<ISOLanguage>en</ISOLanguage><ISOCountry>us</ISOCountry><AcceptsAdultMaterial>false"
               "</AcceptsAdultMaterial><NetworkInfo><MachineGUID>" +
               kSelf +
               "</MachineGUID><IsFirewalled>false"
               "</IsFirewalled><ExternalIPAddress>127.0.0.1</ExternalIPAddress><ExternalPort>" +
               std::to_string(port_) +
               "</ExternalPort><InternalIPAddress>127.0.0.1</InternalIPAddress>"
               "<InternalPort>1</InternalPort><RouterHostname></RouterHostname><RouterPort>0</RouterPort>"
               "</NetworkInfo></PeerNetworkIdentity></GetPeerNetworkIdentityResponse></response></message>";
    }

    MessageWaiter::Outcome Send(const std::string& peer, peermsg::Message* request, bool relay) {
        auto out = std::make_shared<MessageWaiter::Outcome>();
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        core()->SendClientMessage(peer, request, relay, 10, new MessageWaiter(out, done));
        finished.wait();
        return *out;
    }

    // A raw HTTP exchange with the server; everything it answers until it closes.
    std::string RawExchange(const std::string& bytes) {
        const int fd = ConnectTo(port_);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, n);
        if (n < 0) all += "ERRNO " + std::to_string(errno);
        close(fd);
        return all;
    }
    static int ConnectTo(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    }

    // A public picture of `size` bytes served as kFileA to callers without a signature.
    void ServeLargePublicPicture(long size) {
        const std::string path = dir_.path() + "/large.jpg";
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        events_.AddFile(kFileA, path);
        events_.public_files = true;
    }

    // The server again with other limits, on another port.
    void RestartWith(const SoapServerLimits& limits) {
        ASSERT_EQ(core()->StopSoapServer(), TNC_OK);
        core()->SetSoapServerFactory([limits] { return std::make_unique<SoapServer>(limits); });
        port_ = nettest::StartSoapServerOnFreePort(core());
        ASSERT_NE(port_, 0);
    }

    FakeEvents events_;
    FakeContacts contacts_;
    int port_ = 0;
};

TEST_F(PeerServerTest, SignedRequestIsAnsweredAndAForgedOneReachesTheHandlerAsUnverified) {
    contacts_.Set(kSelf, SelfContact());
    const MessageWaiter::Outcome good = Send(kSelf, ChatRequest("hello"), false);
    ASSERT_EQ(good.result, TNC_OK);
    EXPECT_EQ(good.verification, PeerStanding::kVerified);  // the answer is signed too
    EXPECT_NE(good.reply.find("<SendChatMessageResponse"), std::string::npos) << good.reply;

    // The same sender with a key that is not the one it signs with: its requests do not verify,
    // still reach the handler (status 1), and the handler's refusal goes back.
    ContactConnectionInfo forged = SelfContact();
    forged.public_key = PeerKeys().pub;
    contacts_.Set(kSelf, forged);
    const MessageWaiter::Outcome bad = Send(kSelf, ChatRequest("forged"), false);
    ASSERT_EQ(bad.result, TNC_OK);
    EXPECT_EQ(bad.verification, PeerStanding::kNotVerified);
    EXPECT_NE(bad.reply.find("<ErrorCode>1005</ErrorCode>"), std::string::npos) << bad.reply;

    const auto requests = events_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].verification, PeerStanding::kVerified);
    EXPECT_EQ(requests[0].chat, "hello");
    EXPECT_EQ(requests[1].verification, PeerStanding::kNotVerified);
    EXPECT_EQ(requests[1].sender, kSelf);
}

// Requests no known key vouches for pay from their address's and id's budgets at the server:
// past them the answer is "busy" and the handler never sees the request; a verified sender
// pays nothing and is served meanwhile.
TEST_F(PeerServerTest, PastItsBudgetAStrangersRequestIsAnsweredBusyUnread) {
    CStrangerBudget::Limits limits;
    limits.per_address = 10;
    TEST_ResetStrangerBudget(limits);
    ContactConnectionInfo keyless = SelfContact();
    keyless.public_key.clear();
    contacts_.Set(kSelf, keyless);
    int busy = 0;
    for (int i = 0; i < 15; ++i) {
        const MessageWaiter::Outcome out = Send(kSelf, ChatRequest("flood"), false);
        ASSERT_EQ(out.result, TNC_OK);
        if (out.reply.find("<ErrorDescription>busy</ErrorDescription>") != std::string::npos) ++busy;
    }
    EXPECT_EQ(busy, 5);
    EXPECT_EQ(events_.Requests().size(), 10u) << "only what the budget paid reached the handler";
    contacts_.Set(kSelf, SelfContact());
    const MessageWaiter::Outcome verified = Send(kSelf, ChatRequest("it is me"), false);
    EXPECT_NE(verified.reply.find("<SendChatMessageResponse"), std::string::npos) << verified.reply;
    EXPECT_EQ(events_.Requests().size(), 11u);
    TEST_ResetStrangerBudget();
}

TEST_F(PeerServerTest, TamperedBodyIsJudgedUnverifiedAndWrongDestinationGetsSigned1007) {
    contacts_.Set(kPeer, [] {
        ContactConnectionInfo c;
        c.public_key = PeerKeys().pub;
        return c;
    }());
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message><request><SendChatMessage>"
        "<Message>pay 10</Message></SendChatMessage></request></message>";
    std::string signature;
    ASSERT_TRUE(RsaSignText(PeerKeys().priv, body, &signature));
    body.replace(body.find("pay 10"), 6, "pay 99");

    PeerSoapClient client(ConnectTo(port_));
    PeerSoapMessage reply;
    ASSERT_EQ(client.SendMessage("http://127.0.0.1", kPeer, kSelf, {body, signature, "0001"}, &reply),
              TNC_OK);
    EXPECT_NE(reply.body.find("<ErrorCode>1005</ErrorCode>"), std::string::npos) << reply.body;
    EXPECT_EQ(VerifyMessageSignature(reply.body, SelfKeys().pub, reply.signature), PeerStanding::kVerified);
    ASSERT_EQ(events_.Requests().size(), 1u);
    EXPECT_EQ(events_.Requests()[0].verification, PeerStanding::kNotVerified);

    // Another destination: never the handler, a signed 1007 instead (the GUID differs in case only).
    std::string lower = kSelf;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    ASSERT_EQ(client.SendMessage("http://127.0.0.1", kPeer, lower, {body, signature, "0001"}, &reply),
              TNC_OK);
    EXPECT_NE(reply.body.find("<ErrorCode>1007</ErrorCode>"), std::string::npos) << reply.body;
    EXPECT_EQ(VerifyMessageSignature(reply.body, SelfKeys().pub, reply.signature), PeerStanding::kVerified);
    EXPECT_EQ(events_.Requests().size(), 1u);
}

TEST_F(PeerServerTest, PicturesTravelWholeAsStreamedDimeAndRefusalsComeBackPerItem) {
    contacts_.Set(kSelf, SelfContact());
    std::string picture(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string path = dir_.path() + "/a.jpg";
    std::ofstream(path, std::ios::binary) << picture;
    events_.AddFile(kFileA, path);

    core()->RequestImages(kSelf, {{kFileA, "t1", 0, 0}, {kFileB, "t2", 0, 0}});
    const auto outcomes = events_.WaitOutcomes(2);
    EXPECT_EQ(outcomes.at(kFileA), TNC_OK);
    EXPECT_EQ(outcomes.at(kFileB), TNC_Declined);  // refused by the owner: error 1005 naming B
    std::lock_guard<std::mutex> hold(events_.mutex_);
    ASSERT_EQ(events_.received.count(kFileA), 1u);
    EXPECT_TRUE(events_.received[kFileA] == picture) << events_.received[kFileA].size();
    EXPECT_EQ(events_.live_sources.load(), 0);
    // The file was read in large pieces, not a short message buffer's worth at a time.
    EXPECT_LE(events_.source_reads.load(), static_cast<int>(picture.size() / (32 * 1024)) + 2);
}

TEST_F(PeerServerTest, PicturesThatNeverWentOutAreStillFreed) {
    const std::string path = dir_.path() + "/c.jpg";
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    events_.AddFile(kFileA, path);
    struct Sent : IClientSendImageEventHandler {
        std::shared_ptr<std::promise<int>> done = std::make_shared<std::promise<int>>();
        void OnImagesSent(const std::string&) override { done->set_value(TNC_OK); }
        void OnSendImagesError(const std::string&, int result) override { done->set_value(result); }
    };
    // Nothing listens at any address: every attempt fails before the first byte of the
    // picture is read. The picture is made once for an endpoint's attempts (a size not kept is
    // a decode of its original), not once for each.
    ContactConnectionInfo c = SelfContact();
    c.internal_port = c.external_port = c.router_port = nettest::ClosedPort();
    contacts_.Set(kSelf, c);
    auto* handler = new Sent();
    std::future<int> result = handler->done->get_future();
    core()->SendImages(kSelf, {{kFileA, "t", 0, 0}}, handler);
    EXPECT_NE(result.get(), TNC_OK);
    EXPECT_EQ(events_.live_sources.load(), 0);
    EXPECT_LE(events_.file_requests.load(), 3) << "made once for each of the three endpoints tried";
}

TEST_F(PeerServerTest, PushedPictureCountsOnlyWhenItsRequestVerifies) {
    const std::string path = dir_.path() + "/b.jpg";
    std::ofstream(path, std::ios::binary) << std::string(70000, 'x');
    events_.AddFile(kFileA, path);
    struct Sent : IClientSendImageEventHandler {
        std::shared_ptr<std::promise<int>> done;
        void OnImagesSent(const std::string&) override { done->set_value(TNC_OK); }
        void OnSendImagesError(const std::string&, int result) override { done->set_value(result); }
    };
    for (const bool genuine : {true, false}) {
        ContactConnectionInfo c = SelfContact();
        if (!genuine) c.public_key = PeerKeys().pub;
        contacts_.Set(kSelf, c);
        auto* handler = new Sent();
        handler->done = std::make_shared<std::promise<int>>();
        std::future<int> result = handler->done->get_future();
        core()->SendImages(kSelf, {{kFileA, "t", 0, 0}}, handler);
        EXPECT_EQ(result.get(), TNC_OK);
        std::lock_guard<std::mutex> hold(events_.mutex_);
        EXPECT_EQ(events_.closed[kFileA], genuine) << genuine;
        EXPECT_EQ(events_.received.count(kFileA), genuine ? 1u : 0u) << genuine;
        events_.received.clear();
    }
}

TEST_F(PeerServerTest, SendersRefusalOfAPictureIsToldOnlyWhenItsRequestVerifies) {
    contacts_.Set(kPeer, [] {
        ContactConnectionInfo c;
        c.public_key = PeerKeys().pub;
        return c;
    }());
    peermsg::SoapImageAttachmentDescriptor descriptor;
    descriptor.ClientGUID = kPeer;
    descriptor.PeerGUID = kSelf;
    descriptor.FileGUID = kFileA;
    descriptor.Status = peermsg::kImageStatusNoData;
    descriptor.Token = "t";
    PeerSoapAttachment refused;
    refused.option = SerializeToString(descriptor);
    refused.data = "0001";
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message><request><SendImage/>"
        "</request></message>";
    std::string signature;
    ASSERT_TRUE(RsaSignText(PeerKeys().priv, body, &signature));
    for (const bool genuine : {false, true}) {
        PeerSoapClient client(ConnectTo(port_));
        PeerSoapMessage reply;
        const std::string sent_signature = genuine ? signature : signature.substr(4) + "AAAA";
        ASSERT_EQ(client.SendBinary("http://127.0.0.1", kPeer, kSelf, {body, sent_signature, "0001"},
                                    {refused}, &reply),
                  TNC_OK);
        EXPECT_NE(reply.body.find("<SendImageResponse"), std::string::npos) << reply.body;
        std::lock_guard<std::mutex> hold(events_.mutex_);
        EXPECT_EQ(events_.outcomes.count(kFileA), genuine ? 1u : 0u) << genuine;
    }
    std::lock_guard<std::mutex> hold(events_.mutex_);
    EXPECT_EQ(events_.outcomes[kFileA], TNC_RemoteDelayedDecline);
}

TEST_F(PeerServerTest, UnreachableAddressesFallBackToTheRouterThenToTheRelay) {
    // External address refuses; the router is this server.
    ContactConnectionInfo c = SelfContact();
    c.external_port = nettest::ClosedPort();
    contacts_.Set(kSelf, c);
    ASSERT_EQ(Send(kSelf, ChatRequest("via router"), false).result, TNC_OK);
    EXPECT_TRUE(contacts_.Get(kSelf).firewalled);
    EXPECT_TRUE(log_.Contains(kLogInfo, kSelf + " (self): connection type: (External Interface) failed - "
                                                "now trying: (Tarvo Router)"));

    // Nothing answers at all: the relay through the service carries the request.
    c.firewalled = false;
    c.router_port = nettest::ClosedPort();
    contacts_.Set(kSelf, c);
    const MessageWaiter::Outcome relayed = Send(kSelf, ChatRequest("via relay"), true);
    ASSERT_EQ(relayed.result, TNC_OK);
    EXPECT_NE(relayed.reply.find("<MessageRelayedResponse"), std::string::npos) << relayed.reply;
    EXPECT_TRUE(log_.Contains(kLogInfo, "(Tarvo Router) failed - giving up.. cannot reach any endpoints"));
    const std::vector<std::string> data = service_->RelayedData(kSelf);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_NE(data[0].find("via relay"), std::string::npos) << data[0];

    // Without relay the last endpoint's failure comes back.
    contacts_.Set(kSelf, c);
    EXPECT_EQ(Send(kSelf, ChatRequest("lost"), false).result, TNC_CommFailure);
}

TEST_F(PeerServerTest, PeerWithoutRouterHostIsStillTriedAtItsAddress) {
    ContactConnectionInfo c = SelfContact();
    c.router_host.clear();
    c.router_port = 0;
    contacts_.Set(kSelf, c);  // the contact store answers TNC_NoRecord: the service is asked
    service_->SetRoute("/msh", [this](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.body = SelfIdentityReply();
        return r;
    });
    EXPECT_EQ(Send(kSelf, ChatRequest("direct"), false).result, TNC_OK);
    EXPECT_EQ(contacts_.Get(kSelf).public_key, SelfKeys().pub);
}

// Pictures go out only because a peer asked for them, and a peer without a contact row is only
// the id it claims: requests under made-up ids cost at most the table's few look-ups a minute,
// a sender looked up lately is served from what was found without asking again, and a contact
// is looked up as always.
TEST_F(PeerServerTest, PicturesForSendersWithoutARowCostFewLookUps) {
    TEST_ClearSenderLookups();
    const std::string path = dir_.path() + "/d.jpg";
    std::ofstream(path, std::ios::binary) << std::string(3000, 'x');
    events_.AddFile(kFileA, path);
    auto lookups = std::make_shared<std::atomic<int>>(0);
    service_->SetRoute("/msh", [this, lookups](const testsupport::HttpRequest&) {
        ++*lookups;
        testsupport::HttpResponse r;
        r.body = SelfIdentityReply();  // names only this core: a made-up id is not found
        return r;
    });
    struct Sent : IClientSendImageEventHandler {
        std::shared_ptr<std::promise<int>> done = std::make_shared<std::promise<int>>();
        void OnImagesSent(const std::string&) override { done->set_value(TNC_OK); }
        void OnSendImagesError(const std::string&, int result) override { done->set_value(result); }
    };
    auto send = [this](const std::string& peer) {
        auto* handler = new Sent();
        std::future<int> result = handler->done->get_future();
        core()->SendImages(peer, {{kFileA, "t", 0, 0}}, handler);
        return result.get();
    };

    EXPECT_EQ(send(kSelf), TNC_OK) << "a sender without a row is looked up once and served";
    EXPECT_EQ(lookups->load(), 1);
    for (int i = 0; i < 60; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032X", 0x5000 + i);
        EXPECT_NE(send(id), TNC_OK);
    }
    EXPECT_EQ(lookups->load(), CSenderLookups::Limits{}.per_minute) << "a minute's admissions, no more";
    EXPECT_EQ(send(kSelf), TNC_OK) << "served from what was found";
    EXPECT_NE(send("00000000000000000000000000005000"), TNC_OK);
    EXPECT_EQ(lookups->load(), CSenderLookups::Limits{}.per_minute) << "nobody asked about again";

    ContactConnectionInfo contact = SelfContact();
    contact.router_host.clear();  // incomplete: the contact store sends the core to the service
    contacts_.Set(kPeer, contact);
    send(kPeer);
    EXPECT_EQ(lookups->load(), CSenderLookups::Limits{}.per_minute + 1) << "a contact is looked up as always";
    TEST_ClearSenderLookups();
}

// A peer that reads each request and hangs up without answering.
class SilentPeer {
  public:
    SilentPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 16);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                char buffer[65536];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) ++requests_;
                close(fd);
            }
        });
    }
    ~SilentPeer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST_F(PeerServerTest, ChatIsNotSentAgainOnceThePeerMayHaveIt) {
    SilentPeer peer;
    ContactConnectionInfo c = SelfContact();
    c.external_port = peer.port();
    c.router_port = peer.port();
    contacts_.Set(kSelf, c);
    EXPECT_EQ(Send(kSelf, ChatRequest("once"), true).result, TNC_CommFailure);
    EXPECT_EQ(peer.requests(), 1);
    EXPECT_TRUE(service_->RelayedData(kSelf).empty());

    // A request that may be repeated is tried three times on each endpoint.
    contacts_.Set(kSelf, c);
    auto* status = new peermsg::Message();
    status->request = std::make_unique<peermsg::Request>();
    status->request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    EXPECT_EQ(Send(kSelf, status, false).result, TNC_CommFailure);
    EXPECT_EQ(peer.requests(), 1 + 6);
}

TEST_F(PeerServerTest, MissingMembersGetFaultsAndGetIsRefused) {
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:tarvo=\"urn:tarvo\"><SOAP-ENV:Body>"
        "<tarvo:sendMessage><src-guid>" +
        kPeer +
        "</src-guid><message><body>x</body></message>"
        "</tarvo:sendMessage></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const std::string answer =
        RawExchange("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                    std::to_string(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope);
    EXPECT_NE(answer.find("<SOAP-ENV:Fault"), std::string::npos) << answer;
    EXPECT_NE(answer.find("dest-guid"), std::string::npos) << answer;
    EXPECT_TRUE(events_.Requests().empty());

    const std::string get = RawExchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(get.rfind("HTTP/1.1 200", 0), 0u) << get;
    EXPECT_NE(get.find("HTTP GET not supported"), std::string::npos) << get;
}

TEST_F(PeerServerTest, StopReturnsWhileAWorkerIsBlockedOnASilentCaller) {
    // A caller that sends a picture push without its last bytes and waits: its worker blocks
    // reading them.
    std::ifstream seed(testsupport::FixturePath("../fuzz/net/soap-seeds/send_binary_dime"), std::ios::binary);
    const std::string push((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    ASSERT_GT(push.size(), 100u);
    const int fd = ConnectTo(port_);
    ASSERT_EQ(write(fd, push.data(), push.size() - 8), ssize_t(push.size() - 8));
    // Make sure the worker holds the connection before stopping.
    const MessageWaiter::Outcome probe = [&] {
        contacts_.Set(kSelf, SelfContact());
        return Send(kSelf, ChatRequest("probe"), false);
    }();
    ASSERT_EQ(probe.result, TNC_OK);
    EXPECT_EQ(core()->StopSoapServer(), TNC_OK);
    EXPECT_FALSE(core()->IsSoapServerRunning());
    char byte;
    EXPECT_LE(read(fd, &byte, 1), 0);  // the connection was cut
    close(fd);
    EXPECT_EQ(core()->StopSoapServer(), TNC_NotRunning);
}

// A sendMessage for another client: answered with a signed 1007 without a contact or a key.
std::string WrongTargetRequest() {
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:tarvo=\"urn:tarvo\"><SOAP-ENV:Body><tarvo:sendMessage><src-guid>" +
        kPeer + "</src-guid><dest-guid>" + kPeer +
        "</dest-guid><message><body>x</body></message></tarvo:sendMessage></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope;
}

// A connection from the given loopback address; `window` (when not 0) is its receive buffer.
int ConnectFrom(int port, const char* from, int window = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (window) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
}

// A connection from the given loopback address that sends half a request line and waits.
int SlowCaller(int port, const char* from) {
    const int fd = ConnectFrom(port, from);
    EXPECT_EQ(write(fd, "POST / HT", 9), 9);
    return fd;
}

// A connection from the given loopback address that sends `bytes` and waits.
int CallerSending(int port, const std::string& from, const std::string& bytes) {
    const int fd = SlowCaller(port, from.c_str());  // "POST / HT" so far
    const std::string rest = bytes.substr(9);
    EXPECT_EQ(write(fd, rest.data(), rest.size()), ssize_t(rest.size()));
    return fd;
}

// While callers sit on the server: a first request is answered once the server has taken in
// every caller before it (however long starting that many threads took: under the thread
// sanitizer on a busy machine it passed 10 s), and then a request is answered within 15 s, half
// the 30 s a held worker or a waiting request may last (under the thread sanitizer on two busy
// cores the server may still be starting the callers' workers: 7.7 s was seen).
void ExpectQuickAnswersMeanwhile(const std::function<std::string()>& exchange) {
    for (const int limit_ms : {60000, 15000}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = exchange();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), limit_ms);
    }
}

// Whether the server has closed the connection, waiting up to `ms` for it.
bool ClosedByServer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(PeerServerTest, HostileRequestsAreRefusedBeforeAnyIsBufferedAndServingGoesOn) {
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
    std::string dime_4gb = post + "Content-Type: application/dime\r\nContent-Length: 4294967400\r\n\r\n";
    dime_4gb += std::string("\x0C\x20\0\0\0\0\0\0\xFF\xFF\xFF\xFF", 12);
    const std::pair<std::string, std::string> cases[] = {
        {post + "Content-Length: -5\r\n\r\n<x", "HTTP/1.1 400"},
        {post + "Content-Type: text/xml\r\nContent-Length: 1073741824\r\n\r\n<x", "HTTP/1.1 413"},
        {post + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFF\r\n<x", "HTTP/1.1 413"},
        {dime_4gb, "HTTP/1.1 413"},
    };
    for (const auto& [request, status] : cases) {
        const std::string answer = RawExchange(request);
        EXPECT_EQ(answer.rfind(status, 0), 0u) << request.substr(0, 80) << "\n" << answer;
    }
    EXPECT_TRUE(events_.Requests().empty());
    EXPECT_EQ(RawExchange(WrongTargetRequest()).rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(PeerServerTest, SlowCallersWaitWithoutWorkersWhileQuickRequestsAreAnswered) {
    // Each slow caller from an address of its own, so that none is closed for its address.
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) slow.push_back(SlowCaller(port_, ("127.0.1." + std::to_string(i + 1)).c_str()));
    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < 50; ++i)
        answers.push_back(std::async(std::launch::async, [this] { return RawExchange(WrongTargetRequest()); }));
    for (auto& answer : answers) {
        const std::string text = answer.get();
        EXPECT_EQ(text.rfind("HTTP/1.1 200", 0), 0u) << text;
        EXPECT_NE(text.find("<body>"), std::string::npos);
    }
    for (int fd : slow) {
        EXPECT_FALSE(ClosedByServer(fd, 0));
        close(fd);
    }
}

TEST_F(PeerServerTest, BodiesThatDripHoldNoWorkersAndAQuickRequestIsAnsweredAtOnce) {
    // More requests with dripping bodies than there are workers: 50 hosts, 12 each, every one's
    // head whole and its body begun.
    const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n";
    std::vector<int> dripping;
    for (int host = 1; host <= 50; ++host)
        for (int i = 0; i < 12; ++i)
            dripping.push_back(CallerSending(port_, "127.0.3." + std::to_string(host), head + "<?xml"));
    for (int fd : dripping) EXPECT_EQ(write(fd, " ", 1), 1);  // a drop more
    ExpectQuickAnswersMeanwhile([this] { return RawExchange(WrongTargetRequest()); });
    for (int fd : dripping) EXPECT_FALSE(ClosedByServer(fd, 0)) << "a dripping body waits its time out";
    for (int fd : dripping) close(fd);
}

TEST_F(PeerServerTest, ABodyWithoutALengthIsServedOnceTheCallerCloses) {
    // The body runs to the caller's close: it waits for it without a worker, then is answered.
    std::string request = WrongTargetRequest();
    const std::size_t length = request.find("Content-Length: ");
    request.erase(length, request.find("\r\n", length) + 2 - length);
    const int fd = ConnectTo(port_);
    ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("<body>"), std::string::npos);
}

TEST_F(PeerServerTest, PicturesThatDripTakeOnlySomeWorkers) {
    // A picture push whose envelope has come whole and whose last picture bytes never do: its
    // worker waits for them. More of these than there are workers: 16 hosts, 32 each.
    std::ifstream seed(testsupport::FixturePath("../fuzz/net/soap-seeds/send_binary_dime"), std::ios::binary);
    const std::string push((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    ASSERT_GT(push.size(), 1000u);
    const std::string cut = push.substr(0, push.size() - 8);
    std::vector<int> pushing;
    for (int host = 1; host <= 16; ++host)
        for (int i = 0; i < kMaxBusyConnectionsPerAddress; ++i)
            pushing.push_back(CallerSending(port_, "127.0.4." + std::to_string(host), cut));
    ExpectQuickAnswersMeanwhile([this] { return RawExchange(WrongTargetRequest()); });
    for (int fd : pushing) close(fd);
}

TEST_F(PeerServerTest, OneAddressKeepsOnlyAFewSlowConnections) {
    std::vector<int> slow;
    for (int i = 0; i < kMaxSlowConnectionsPerAddress; ++i) slow.push_back(SlowCaller(port_, "127.0.2.1"));
    // An answer to another address means the server has taken in every caller before it (on a
    // busy machine that can take seconds), so the grace is counted from here on.
    EXPECT_EQ(RawExchange(WrongTargetRequest()).rfind("HTTP/1.1 200", 0), 0u);
    // Past the grace they count as slow; the next from the address closes the oldest.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowConnectionGraceSeconds * 1000 + 300));
    const int newest = SlowCaller(port_, "127.0.2.1");
    EXPECT_TRUE(ClosedByServer(slow.front(), 5000));
    EXPECT_FALSE(ClosedByServer(slow.back(), 0));
    EXPECT_FALSE(ClosedByServer(newest, 0));
    // Another address is not affected.
    const int other = SlowCaller(port_, "127.0.2.2");
    EXPECT_FALSE(ClosedByServer(other, 200));
    for (int fd : slow) close(fd);
    close(newest);
    close(other);
}

// Reads `fd` until the server closes it, waiting at most `seconds` in all (the liveness bound
// of the tests below, far beyond what an answer takes): how many bytes came, or -1 when the
// time ran out first. `kept` (may be null) gets them.
long ReadToClose(int fd, int seconds, std::string* kept = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[65536];
    long total = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += n;
        if (kept) kept->append(buffer, static_cast<std::size_t>(n));
    }
}

// What the server answers on `fd` until it closes.
std::string AnswerWithin(int fd, int seconds) {
    std::string all;
    if (ReadToClose(fd, seconds, &all) < 0) all += "(no answer in time)";
    return all;
}

// A picture push whose envelope has come whole and whose last bytes never do: it holds a worker.
std::string CutPicturePush() {
    std::ifstream seed(testsupport::FixturePath("../fuzz/net/soap-seeds/send_binary_dime"), std::ios::binary);
    const std::string push((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    EXPECT_GT(push.size(), 1000u);
    return push.substr(0, push.size() - 8);
}

TEST_F(PeerServerTest, OneAddressFillingTheRoomWithWholeRequestsNeverKeepsAnotherOut) {
    SoapServerLimits limits;
    limits.max_workers = 8;
    limits.max_streaming_workers = 6;
    limits.max_busy_per_address = 2;
    limits.max_waiting = 12;
    limits.worker_wait = std::chrono::seconds(4);
    RestartWith(limits);
    // One address holds its workers with pushes that never end, then fills the room with whole
    // requests that wait for them.
    std::vector<int> hostile;
    for (int i = 0; i < limits.max_busy_per_address; ++i)
        hostile.push_back(CallerSending(port_, "127.0.7.1", CutPicturePush()));
    // Answered once the server has taken in the pushes before it (seconds on a busy machine).
    EXPECT_EQ(RawExchange(WrongTargetRequest()).rfind("HTTP/1.1 200", 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<int> waiting;
    for (int i = 0; i < limits.max_waiting; ++i) waiting.push_back(CallerSending(port_, "127.0.7.1", WrongTargetRequest()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Another address still gets in and is served.
    const int other = CallerSending(port_, "127.0.7.2", WrongTargetRequest());
    const std::string answer = AnswerWithin(other, 20);
    close(other);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The whole requests waiting for the busy address's workers do not wait without end.
    int closed = 0;
    for (int fd : waiting) {
        closed += ClosedByServer(fd, 20000) ? 1 : 0;
        close(fd);
    }
    EXPECT_EQ(closed, limits.max_waiting);
    for (int fd : hostile) close(fd);
}

// A requestBinary for `file` without a signature, from `from`, with a small receive window and
// nothing read: its answer holds the worker that writes it. The connection ends with the answer.
int SlowReader(int port, const std::string& from, const std::string& file) {
    std::string body;  // the document as the envelope's text
    for (const char c : testsupport::PictureRequestText(file)) {
        if (c == '<') body += "&lt;";
        else if (c == '>') body += "&gt;";
        else if (c == '&') body += "&amp;";
        else body += c;
    }
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:tarvo=\"urn:tarvo\"><SOAP-ENV:Body><tarvo:requestBinary><src-guid>" +
        kPeer + "</src-guid><dest-guid>" + kSelf + "</dest-guid><message><body>" + body +
        "</body><signature></signature><signature-type>0000</signature-type>"
        "</message></tarvo:requestBinary></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const std::string request = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                                std::to_string(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope;
    const int fd = ConnectFrom(port, from.c_str(), 4096);
    EXPECT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    return fd;
}

// Whether the answer on `fd` has begun to come (nothing is read), waiting up to `ms`: the
// server has then taken the request in and a worker writes it, however busy the machine is.
bool AnswerBegan(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

TEST_F(PeerServerTest, SlowReadersOfLargeAnswersNeverHoldEveryWorker) {
    // A large public picture, asked for by callers that do not read its answer, from a few
    // addresses, as many as there are workers.
    const long size = 12 * 1024 * 1024;
    ServeLargePublicPicture(size);
    struct Case {
        int max_slow_answers;
        int cut_at_least;  // of the slow readers, by the server
    };
    // Slow answers beyond their share are cut; within it, one is cut only when a caller needs
    // its worker.
    for (const Case& c : {Case{2, 4}, Case{100, 1}}) {
        SoapServerLimits limits;
        limits.max_workers = 6;
        limits.max_streaming_workers = 4;
        limits.max_busy_per_address = 4;
        limits.max_slow_answers = c.max_slow_answers;
        limits.slow_answer_grace = std::chrono::milliseconds(300);
        RestartWith(limits);
        std::vector<int> readers;
        for (int host = 1; host <= 3; ++host)
            for (int i = 0; i < 2; ++i) readers.push_back(SlowReader(port_, "127.0.8." + std::to_string(host), kFileA));
        for (int fd : readers) EXPECT_TRUE(AnswerBegan(fd, 20000));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));

        const int valid = CallerSending(port_, "127.0.8.9", WrongTargetRequest());
        const std::string answer = AnswerWithin(valid, 20);
        close(valid);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.max_slow_answers << "\n" << answer;
        // The others' answers come whole once they are read.
        int cut = 0;
        for (int fd : readers) {
            const long read = ReadToClose(fd, 20);
            EXPECT_GE(read, 0);
            cut += read >= 0 && read < size ? 1 : 0;
        }
        EXPECT_GE(cut, c.cut_at_least) << c.max_slow_answers;
        for (int fd : readers) close(fd);
    }
    EXPECT_EQ(events_.live_sources.load(), 0);
}

TEST_F(PeerServerTest, AnAddressReadingItsShareOfAnswersSlowlyGetsNoFurtherWorker) {
    ServeLargePublicPicture(12 * 1024 * 1024);
    SoapServerLimits limits;
    limits.max_workers = 16;
    limits.max_streaming_workers = 4;
    limits.max_busy_per_address = 8;
    limits.max_slow_answers_per_address = 2;
    limits.slow_answer_grace = std::chrono::milliseconds(300);
    limits.worker_wait = std::chrono::seconds(1);
    RestartWith(limits);
    std::vector<int> readers;
    for (int i = 0; i < limits.max_slow_answers_per_address; ++i) readers.push_back(SlowReader(port_, "127.0.9.1", kFileA));
    for (int fd : readers) EXPECT_TRUE(AnswerBegan(fd, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Its next request waits for one of them and is closed when its wait is over; another
    // address is served meanwhile.
    const int same = CallerSending(port_, "127.0.9.1", WrongTargetRequest());
    const int other = CallerSending(port_, "127.0.9.2", WrongTargetRequest());
    const std::string answer = AnswerWithin(other, 20);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(AnswerWithin(same, 20), "");
    close(same);
    close(other);
    for (int fd : readers) close(fd);
}

// Every open TCP connection of this process with `port` at either end, and whether it sends
// small writes at once.
struct LoopbackConnection {
    bool server_side = false;
    bool no_delay = false;
};
std::vector<LoopbackConnection> ConnectionsOnPort(int port) {
    std::vector<LoopbackConnection> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        sockaddr_storage local{}, remote{};
        socklen_t local_size = sizeof(local), remote_size = sizeof(remote);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) continue;
        auto port_of = [](const sockaddr_storage& a) {
            if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
            if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
            return uint16_t{0};
        };
        const bool server_side = port_of(local) == port;
        if (!server_side && port_of(remote) != port) continue;
        int on = 0;
        socklen_t size = sizeof(on);
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0) continue;
        found.push_back({server_side, on != 0});
    }
    closedir(dir);
    return found;
}

TEST_F(PeerServerTest, BothEndsOfAPeerConnectionSendSmallWritesAtOnce) {
    // Without it the last writes of every answer wait out the delayed acknowledgement (~40 ms).
    contacts_.Set(kSelf, SelfContact());
    ASSERT_EQ(Send(kSelf, ChatRequest("one"), false).result, TNC_OK);
    // The kept connection is still open at both ends: the caller's pool and the server's worker.
    const std::vector<LoopbackConnection> connections = ConnectionsOnPort(port_);
    int clients = 0, servers = 0;
    for (const LoopbackConnection& c : connections) {
        (c.server_side ? servers : clients) += 1;
        EXPECT_TRUE(c.no_delay) << (c.server_side ? "server side" : "client side");
    }
    EXPECT_GE(clients, 1);
    EXPECT_GE(servers, 1);
}

TEST(ClientConnectionPoolTest, IdleConnectionsAreKeptPerUrlUpToTheCap) {
    ClientConnectionPool pool;
    std::vector<std::unique_ptr<PeerSoapClient>> out;
    for (int i = 0; i < ClientConnectionPool::kMaxIdlePerUrl + 2; ++i)
        out.push_back(pool.Acquire("http://a:1"));
    EXPECT_EQ(pool.Outstanding(), ClientConnectionPool::kMaxIdlePerUrl + 2);
    // Never connected, so none is worth keeping.
    for (auto& client : out) pool.Release("http://a:1", std::move(client));
    EXPECT_EQ(pool.Outstanding(), 0);
    EXPECT_EQ(pool.IdleCount("http://a:1"), 0);
}

// At the end of the program a worker may try its call again, or start a queued one, after the
// live connections were cut: against a peer that takes connections and never answers (a hung
// program: the kernel still accepts), a call without a time-out of its own (as picture requests
// are made) must fail at once instead of holding the shutdown that waits for the workers.
TEST(ClientConnectionPoolTest, AfterAbortFromNowOnACallToAPeerThatNeverAnswersFailsAtOnce) {
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = MakeEndpointURL("127.0.0.1", ntohs(addr.sin_port));

    ClientConnectionPool pool;
    pool.AbortFromNowOn();
    std::unique_ptr<PeerSoapClient> client = pool.Acquire(url);
    client->SetTimeouts(0);
    PeerSoapMessage message;
    message.body = "<Message/>";
    auto call = std::async(std::launch::async, [&] { return client->SendMessage(url, "a", "b", message, nullptr); });
    const bool prompt = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!prompt) pool.AbortAll();  // lets the call end, so that the test does
    EXPECT_TRUE(prompt) << "the call waits on the silent peer";
    EXPECT_NE(call.get(), TNC_OK);
    pool.Release(url, std::move(client));
    close(silent);
}

TEST_F(PeerServerTest, KeptConnectionsAreReusedAndAbortAllCutsThem) {
    contacts_.Set(kSelf, SelfContact());
    // Texts of its own: the replay guard answers a request signed alike within the same second
    // from its record, so another test's "one" just before would not reach the handler here.
    ASSERT_EQ(Send(kSelf, ChatRequest("kept one"), false).result, TNC_OK);
    const std::string url = MakeEndpointURL("127.0.0.1", port_);
    ClientConnectionPool* pool = ClientConnectionPool::Instance();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->IdleCount(url), 1);
    ASSERT_EQ(Send(kSelf, ChatRequest("kept two"), false).result, TNC_OK);
    EXPECT_EQ(pool->IdleCount(url), 1);
    // An idle connection cut by AbortAll is not handed out again.
    core()->AbortConnections();
    ASSERT_EQ(Send(kSelf, ChatRequest("kept three"), false).result, TNC_OK);
    EXPECT_EQ(events_.Requests().size(), 3u);
}

}  // namespace
