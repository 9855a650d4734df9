// What a contact's answers can make this client hold and wait for, over 127.0.0.1 against the
// real calls: a contact whose key verifies answers through ServePeerSoap (an honest peer of
// large albums) or writes whatever bytes it likes (a hostile one).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/data_stream.h"
#include "messages/peermsg_action.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_connection.h"
#include "net/peer_soap.h"
#include "net_test_support.h"
#include "test_support.h"
#include "support/heap_peak.h"

// Named: the test programs are built as one unit per folder.
namespace peer_bounds_test {

const std::string kSelf = "0123456789ABCDEF0123456789ABCDEF";
const std::string kContact = "FEDCBA9876543210FEDCBA9876543210";
const std::string kOther = "00112233445566778899AABBCCDDEEFF";
const std::string kAlbum = "ABCDEFABCDEFABCDEFABCDEFABCDEF01";

struct Keys {
    std::string priv, pub;
    Keys() { GenerateKeyPair(1024, &priv, &pub); }
};
const Keys& SelfKeys() {
    static const Keys keys;
    return keys;
}
const Keys& ContactKeys() {
    static const Keys keys;
    return keys;
}

class Contacts : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* info) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = rows_.find(guid);
        if (it == rows_.end()) return TNC_NoRecord;
        *info = it->second;
        return TNC_OK;
    }
    int UpdateContactConnection(const std::string& guid, int mask, const ContactConnectionInfo& info) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = rows_.find(guid);
        if (it == rows_.end()) return TNC_NoRecord;
        if (mask & kCCI_Firewalled) it->second.firewalled = info.firewalled;
        if (mask & kCCI_LocalNetwork) it->second.local_network = info.local_network;
        return TNC_OK;
    }
    int GetScreenName(std::string* name) override {
        *name = "me";
        return 0;
    }
    // A contact at one port on every address, starting at its external one.
    void Set(const std::string& guid, int port, const std::string& key) {
        ContactConnectionInfo c;
        c.internal_address = c.external_address = c.router_host = "127.0.0.1";
        c.internal_port = c.external_port = c.router_port = port;
        c.public_key = key;
        std::lock_guard<std::mutex> hold(mutex_);
        rows_[guid] = c;
    }
    ContactConnectionInfo Get(const std::string& guid) {
        std::lock_guard<std::mutex> hold(mutex_);
        return rows_[guid];
    }

  private:
    std::mutex mutex_;
    std::map<std::string, ContactConnectionInfo> rows_;
};

// Pictures into memory sinks; every outcome recorded.
class Events : public RefusingEventHandler {
  public:
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor, CLiveDataSink** sink) override {
        auto* memory = new CLiveMemSink();
        std::lock_guard<std::mutex> hold(mutex_);
        ++sinks_opened;
        names_[memory] = descriptor.FileGUID;
        *sink = memory;
        return 0;
    }
    int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) override {
        return sink->WriteData(data, length) == length ? 0 : 1;
    }
    int CloseSink(CLiveDataSink* sink, bool success) override {
        auto* memory = static_cast<CLiveMemSink*>(sink);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            largest_sink = std::max(largest_sink, memory->GetLength());
            if (success) kept[names_[memory]] = memory->GetLength();
        }
        sink->Release();
        return 0;
    }
    int OnAttachmentFailure(const std::string&, const std::string& file_id, const std::string&,
                            int result) override {
        std::lock_guard<std::mutex> hold(mutex_);
        outcomes[file_id] = result;
        changed_.notify_all();
        return 0;
    }
    std::map<std::string, int> WaitOutcomes(std::size_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        EXPECT_TRUE(changed_.wait_for(hold, std::chrono::seconds(120), [&] { return outcomes.size() >= count; }))
            << "waited for the outcome of " << count << " pictures";
        return outcomes;
    }

    std::mutex mutex_;
    int sinks_opened = 0;
    std::size_t largest_sink = 0;
    std::map<std::string, std::size_t> kept;
    std::map<std::string, int> outcomes;

  private:
    std::condition_variable changed_;
    std::map<CLiveDataSink*, std::string> names_;
};

// The handler's one call, kept for the test however long the call takes.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int result = -100;
    std::unique_ptr<peermsg::Message> reply;

    bool Wait(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return done; });
    }
    bool Done() {
        std::lock_guard<std::mutex> hold(mutex);
        return done;
    }
};

class Waiter : public IClientMessageEventHandler {
  public:
    explicit Waiter(std::shared_ptr<Outcome> out) : out_(std::move(out)) {}
    void OnClientResponse(const std::string&, peermsg::Message*, peermsg::Message* reply, PeerStanding) override {
        Finish(TNC_OK, reply);
    }
    void OnClientError(const std::string&, peermsg::Message*, int result) override { Finish(result, nullptr); }

  private:
    void Finish(int result, peermsg::Message* reply) {
        std::lock_guard<std::mutex> hold(out_->mutex);
        out_->result = result;
        if (reply) {
            out_->reply = std::make_unique<peermsg::Message>();
            out_->reply->response = std::move(reply->response);
        }
        out_->done = true;
        out_->changed.notify_all();
    }
    std::shared_ptr<Outcome> out_;
};

peermsg::Message* NewRequest(void (*fill)(peermsg::Request&)) {
    auto* message = new peermsg::Message();
    message->request = std::make_unique<peermsg::Request>();
    fill(*message->request);
    return message;
}
void AskStatus(peermsg::Request& r) {
    r.GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
}
void AskAlbums(peermsg::Request& r) {
    r.GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
}
void AskAlbumFiles(peermsg::Request& r) {
    r.GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
    r.GetAlbumFileInfoList->AlbumGUID = kAlbum;
}

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// The contact's document signed with its key: the members of a message element.
std::string SignedMembers(const std::string& body) {
    std::string signature;
    EXPECT_TRUE(RsaSignText(ContactKeys().priv, body, &signature));
    return "<body>" + Escaped(body) + "</body><signature>" + signature +
           "</signature><signature-type>0001</signature-type>";
}
std::string Envelope(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tarvo=\"urn:tarvo\"><SOAP-ENV:Body>" +
           inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
std::string Answer(const std::string& content_type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
}
// The answer to a sendMessage: the contact's signed document.
std::string MessageAnswer(const std::string& document) {
    return Answer("text/xml; charset=utf-8",
                  Envelope("<tarvo:message xsi:type=\"tarvo:message\">" + SignedMembers(document) +
                           "</tarvo:message>"));
}

void Put16(std::string& out, std::size_t v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}
std::string Padded(std::string field) {
    field.append((4 - field.size() % 4) % 4, '\0');
    return field;
}
// A DIME record's header and its options, id and type; the data follows by itself.
std::string DimeHead(std::uint8_t flags, std::uint8_t type_t, const std::string& options, const std::string& id,
                     const std::string& type, std::uint32_t data_length) {
    std::string record;
    record += char(0x08 | flags);
    record += char(type_t << 4);
    Put16(record, options.size());
    Put16(record, id.size());
    Put16(record, type.size());
    Put16(record, data_length >> 16);
    Put16(record, data_length & 0xFFFF);
    return record + Padded(options) + Padded(id) + Padded(type);
}

// Writes all of it; false once the reader has gone.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// A socket listening on a free port of 127.0.0.1 with `backlog`; the port in `*port`.
int ListenOnLoopback(int backlog, int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    ::listen(fd, backlog);
    return fd;
}

// A contact's program that answers each request with what the test scripts: it reads the
// request whole (our calls send it chunked) and hands the connection to the script.
class ScriptedPeer {
  public:
    using Script = std::function<void(int fd, const std::string& request)>;
    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listener_ = ListenOnLoopback(64, &port_);
        accepting_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                std::lock_guard<std::mutex> hold(mutex_);
                ++connections_;
                fds_.push_back(fd);
                served_.emplace_back([this, fd] { Serve(fd); });
            }
        });
    }
    ~ScriptedPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepting_.join();
        std::vector<std::thread> served;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
            served.swap(served_);
        }
        for (std::thread& t : served) t.join();
        for (int fd : fds_) ::close(fd);
    }
    int port() const { return port_; }
    int connections() {
        std::lock_guard<std::mutex> hold(mutex_);
        return connections_;
    }
    int open_now() const { return open_now_.load(); }
    std::uint64_t sent() const { return sent_.load(); }
    void CountSent(std::size_t n) { sent_ += n; }

  private:
    void Serve(int fd) {
        ++open_now_;
        std::string request;
        char buffer[65536];
        while (request.find("\r\n0\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        if (request.find("\r\n0\r\n\r\n") != std::string::npos) script_(fd, request);
        // Whatever the script left unsaid, the connection stays until the caller closes it.
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        --open_now_;
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread accepting_;
    std::mutex mutex_;
    int connections_ = 0;
    std::vector<int> fds_;
    std::vector<std::thread> served_;
    std::atomic<int> open_now_{0};
    std::atomic<std::uint64_t> sent_{0};
};

// An honest contact's program with large albums: the real service, its answers signed.
class ListingPeer : public IPeerSoapBodies {
  public:
    explicit ListingPeer(std::string answer) : answer_(std::move(answer)) {
        ::signal(SIGPIPE, SIG_IGN);
        RsaSignText(ContactKeys().priv, answer_, &signature_);
        listener_ = ListenOnLoopback(8, &port_);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                // The service closes what it is given; the test keeps its own number of the
                // socket, to cut it at the end.
                const int given = ::dup(fd);
                std::lock_guard<std::mutex> hold(mutex_);
                fds_.push_back(fd);
                served_.emplace_back([this, given] { ServePeerSoap(given, *this); });
            }
        });
    }
    // A kept-alive connection of ours is cut rather than waited for.
    ~ListingPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        std::lock_guard<std::mutex> hold(mutex_);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : served_) t.join();
        for (int fd : fds_) ::close(fd);
    }
    int port() const { return port_; }
    bool SendMessage(const PeerSoapRequest&, PeerSoapMessage* reply) override {
        *reply = {answer_, signature_, "0001"};
        return true;
    }
    bool SendBinary(const PeerSoapRequest&, PeerSoapMessage*) override { return false; }
    bool RequestBinary(const PeerSoapRequest&, PeerSoapBinaryReply*) override { return false; }
    bool LocalQueryAnnounceNotify(const PeerSoapRequest&) override { return false; }

  private:
    std::string answer_, signature_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> fds_;  // the test's own numbers of the served sockets
    std::vector<std::thread> served_;
};

class PeerBoundsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        core()->SetProperty("ClientGUID", kSelf);
        core()->SetProperty("PrivateKey", SelfKeys().priv);
    }
    void TearDown() override { EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK); }
    TarvoNetCore* core() { return TarvoNetCore::Instance(); }

    std::shared_ptr<Outcome> Post(const std::string& peer, peermsg::Message* request, int timeout = 0) {
        auto out = std::make_shared<Outcome>();
        core()->SendClientMessage(peer, request, /*relay_allowed=*/false, timeout, new Waiter(out));
        return out;
    }
    std::shared_ptr<Outcome> Ask(const std::string& peer, peermsg::Message* request, int timeout = 0) {
        auto out = Post(peer, request, timeout);
        EXPECT_TRUE(out->Wait(std::chrono::seconds(300))) << "waited for the call's outcome";
        return out;
    }

    nettest::RecordingLog log_;
    Events events_;
    Contacts contacts_;
};

peermsg::FileInfo Picture(int i) {
    char guid[33];
    std::snprintf(guid, sizeof guid, "%032X", 0x10000000 + i);
    peermsg::FileInfo f;
    f.FileGUID = guid;
    f.Name = "IMG_20240517_123456.jpg";
    f.Size = 2345678;
    f.DateTime = "2024-05-17 12:34:56";
    f.Type = "0005";
    f.ResX = 4000;
    f.ResY = 3000;
    f.MD5 = "0123456789abcdef0123456789abcdef";
    f.ColorDepth = 24;
    f.ContentTypeFlag = "0000";
    f.TypeMap = "0000";
    f.CategoryMap = "0000";
    f.CurrencyFlag = "0000";
    f.Description = "At the lake";
    f.CanDownload = true;
    return f;
}

// The listing as the writer makes it, put together from one picture's text: building a tree of
// this size only to write it would cost the test more than the call it checks.
std::string AlbumListing(int pictures) {
    peermsg::Message reply = peermsg::MakeSuccessReply();
    reply.response->GetAlbumFileInfoListResponse = std::make_unique<peermsg::GetAlbumFileInfoListResponse>();
    reply.response->GetAlbumFileInfoListResponse->AlbumGUID = kAlbum;
    reply.response->GetAlbumFileInfoListResponse->FileInfo.push_back(Picture(0));
    const std::string one = SerializeToString(reply);
    const std::string first_guid = Picture(0).FileGUID;
    const std::size_t begin = one.find("<FileInfo>");
    const std::size_t end = one.find("</FileInfo>") + std::string("</FileInfo>").size();
    const std::string picture = one.substr(begin, end - begin);
    const std::size_t guid_at = picture.find(first_guid);
    std::string text = one.substr(0, begin);
    text.reserve(one.size() * static_cast<std::size_t>(pictures));
    for (int i = 0; i < pictures; ++i) {
        std::string entry = picture;
        entry.replace(guid_at, first_guid.size(), Picture(i).FileGUID);
        text += entry;
    }
    return text + one.substr(end);
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

#if defined(__SANITIZE_THREAD__)
// The thread checker's shadow memory would multiply the gigabyte a listing of 100,000 takes;
// a listing well past the old bound of about 8,700 pictures shows the same there.
constexpr int kListedInTest = 20000;
#else
constexpr int kListedInTest = 100000;
#endif

TEST_F(PeerBoundsTest, AContactListsAnAlbumOfAHundredThousandPictures) {
    const std::string listing = AlbumListing(kListedInTest);
    ListingPeer peer(listing);
    contacts_.Set(kContact, peer.port(), ContactKeys().pub);

    const long before = PeakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    testsupport::HeapPeak heap;
    auto out = Ask(kContact, NewRequest(AskAlbumFiles));
    const std::size_t held = heap.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(out->result, TNC_OK) << log_.All();
    ASSERT_TRUE(out->reply && out->reply->response && out->reply->response->GetAlbumFileInfoListResponse);
    EXPECT_EQ(out->reply->response->GetAlbumFileInfoListResponse->FileInfo.size(),
              static_cast<std::size_t>(kListedInTest));
    std::printf(
        "a listing of %d pictures: %zu bytes of document, %.1f s, heap at its height %zu MB more, "
        "peak %ld MB (was %ld MB)\n",
        kListedInTest, listing.size(), seconds, held >> 20, PeakKilobytes() / 1024, before / 1024);
    // The peer's side of the exchange (its answer going out) is in this process too.
    EXPECT_LT(held, kListingReadCost * listing.size());
    EXPECT_FALSE(contacts_.Get(kContact).firewalled);
}

TEST_F(PeerBoundsTest, AnswersPastWhatWasAskedAreCutOffAndTheEndpointStays) {
    // An answer that never ends, to a question whose answer is a line.
    ScriptedPeer endless([](int fd, const std::string&) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
        const std::string start = Envelope("<tarvo:message xsi:type=\"tarvo:message\"><body>");
        if (!WriteAll(fd, head + "8000\r\n" + start + std::string(0x8000 - start.size(), 'x') + "\r\n")) return;
        const std::string chunk = "8000\r\n" + std::string(0x8000, 'x') + "\r\n";
        while (WriteAll(fd, chunk)) {
        }
    });
    // A well-formed signed list of more albums than any answer may hold.
    peermsg::Message albums = peermsg::MakeSuccessReply();
    albums.response->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    albums.response->GetAlbumInfoListResponse->AlbumInfo.resize(kMaxListedAlbums * 3 / 2);
    for (std::size_t i = 0; i < albums.response->GetAlbumInfoListResponse->AlbumInfo.size(); ++i) {
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032zX", 0x20000000 + i);
        albums.response->GetAlbumInfoListResponse->AlbumInfo[i].AlbumGUID = guid;
    }
    const std::string many_albums = SerializeToString(albums);
    ScriptedPeer too_many([&](int fd, const std::string&) { WriteAll(fd, MessageAnswer(many_albums)); });
    struct Case {
        const char* name;
        ScriptedPeer* peer;
        peermsg::Message* (*request)();
    };
    const Case cases[] = {
        {"endless answer to a status question", &endless, [] { return NewRequest(AskStatus); }},
        {"more albums than a list holds", &too_many, [] { return NewRequest(AskAlbums); }},
    };
    for (const Case& c : cases) {
        contacts_.Set(kContact, c.peer->port(), ContactKeys().pub);
        auto out = Ask(kContact, c.request());
        EXPECT_EQ(out->result, TNC_SerializationError) << c.name;
        EXPECT_EQ(c.peer->connections(), 1) << c.name << ": asked once, on one endpoint";
        EXPECT_FALSE(contacts_.Get(kContact).firewalled) << c.name << ": the endpoint answered";
    }
    // The same list within its bound is read, at a small multiple of its text (the answer going
    // out is in this process too).
    albums.response->GetAlbumInfoListResponse->AlbumInfo.resize(kMaxListedAlbums);
    const std::string enough = SerializeToString(albums);
    const std::string answer = MessageAnswer(enough);
    ScriptedPeer fitting([&](int fd, const std::string&) { WriteAll(fd, answer); });
    contacts_.Set(kContact, fitting.port(), ContactKeys().pub);
    testsupport::HeapPeak heap;
    auto out = Ask(kContact, NewRequest(AskAlbums));
    EXPECT_LT(heap.Stop(), kListingReadCost * enough.size());
    ASSERT_EQ(out->result, TNC_OK) << log_.All();
    EXPECT_EQ(out->reply->response->GetAlbumInfoListResponse->AlbumInfo.size(), kMaxListedAlbums);
}

// A requestBinary answer with one picture whose descriptor announces `announced` bytes and
// whose record then carries `carried`, written as they go.
void AnswerOnePicture(int fd, const std::string& request, int announced, std::uint64_t carried) {
    // The file and token asked for, taken from the request's escaped document.
    auto field = [&](const std::string& name) {
        const std::string open = "&lt;" + name + "&gt;";
        const std::size_t at = request.find(open);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + open.size();
        return request.substr(from, request.find("&lt;", from) - from);
    };
    peermsg::SoapImageAttachmentDescriptor descriptor;
    descriptor.ClientGUID = kContact;
    descriptor.PeerGUID = kSelf;
    descriptor.FileGUID = field("FileGUID");
    descriptor.Token = field("Token");
    descriptor.Size = announced;
    descriptor.EndOffset = announced;
    descriptor.Status = peermsg::kImageStatusAttached;
    std::string option("\0\0", 2);
    const std::string text = SerializeToString(descriptor);
    Put16(option, text.size());
    option += text;
    const std::string envelope = Envelope(
        "<tarvo:requestBinaryResponse><bin-array xsi:type=\"tarvo:binaryArray\"><item href=\"cid:p\"/>"
        "</bin-array><message xsi:type=\"tarvo:message\">" +
        SignedMembers(SerializeToString(peermsg::MakeSuccessReply())) + "</message></tarvo:requestBinaryResponse>");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nConnection: close\r\n\r\n";
    const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(carried, 0x7fffffff));
    std::string start = head + DimeHead(0x04, 2, "", "", "http://schemas.xmlsoap.org/soap/envelope/",
                                        static_cast<std::uint32_t>(envelope.size())) +
                        Padded(envelope) + DimeHead(0x02, 1, option, "cid:p", "application/octet-stream", length);
    if (!WriteAll(fd, start)) return;
    const std::string block(64 * 1024, 'J');
    for (std::uint64_t left = carried; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (!WriteAll(fd, block.substr(0, n))) return;
        left -= n;
    }
    WriteAll(fd, std::string((4 - carried % 4) % 4, '\0'));
    ::shutdown(fd, SHUT_WR);  // the answer runs until the close
}

TEST_F(PeerBoundsTest, APictureIsTakenOnlyUpToWhatWasAskedAndWhatItAnnounced) {
    struct Case {
        const char* name;
        int width, height;
        int announced;
        std::uint64_t carried;
        bool kept;
    };
    const Case cases[] = {
        {"a thumbnail as announced", 96, 96, 4096, 4096, true},
        {"a thumbnail carrying more than it announced", 96, 96, 4096, 64ull << 20, false},
        {"a thumbnail announcing more than a thumbnail is", 96, 96, 1 << 30, 1ull << 30, false},
        {"an original carrying more than it announced", 0, 0, 1 << 20, 256ull << 20, false},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer([&](int fd, const std::string& request) {
            AnswerOnePicture(fd, request, c.announced, c.carried);
        });
        contacts_.Set(kContact, peer.port(), ContactKeys().pub);
        {
            std::lock_guard<std::mutex> hold(events_.mutex_);
            events_.outcomes.clear();
            events_.kept.clear();
            events_.largest_sink = 0;
        }
        const std::string file = "CAFE0000CAFE0000CAFE0000CAFE0000";
        core()->RequestImages(kContact, {{file, "BEEF0000BEEF0000BEEF0000BEEF0000", c.width, c.height}});
        const auto outcomes = events_.WaitOutcomes(1);
        std::lock_guard<std::mutex> hold(events_.mutex_);
        EXPECT_EQ(outcomes.at(file) == TNC_OK, c.kept) << c.name << ": " << outcomes.at(file);
        EXPECT_EQ(events_.kept.count(file) == 1, c.kept) << c.name;
        EXPECT_LE(events_.largest_sink, static_cast<std::size_t>(c.announced)) << c.name;
        EXPECT_EQ(peer.connections(), 1) << c.name << ": not asked again";
        EXPECT_FALSE(contacts_.Get(kContact).firewalled) << c.name;
    }
}

// A chat line of the user's: a request no other call can stand in for.
peermsg::Message* ChatLine(int n) {
    auto* message = new peermsg::Message();
    message->request = std::make_unique<peermsg::Request>();
    message->request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    message->request->SendChatMessage->Message = "line " + std::to_string(n);
    return message;
}

// A contact's program that holds each request until the test lets it answer; each answer
// closes its connection (the scripted peer serves one request on each).
class HeldPeer {
  public:
    HeldPeer()
        : peer_([this](int fd, const std::string& request) {
              std::unique_lock<std::mutex> hold(mutex_);
              requests_.push_back(request);
              changed_.notify_all();
              changed_.wait_for(hold, std::chrono::seconds(120), [&] { return released_; });
              hold.unlock();
              std::string bytes = MessageAnswer(SerializeToString(peermsg::MakeSuccessReply()));
              bytes.replace(bytes.find("keep-alive"), 10, "close");
              WriteAll(fd, bytes);
              ::shutdown(fd, SHUT_WR);
          }) {}
    ~HeldPeer() { Release(); }
    int port() const { return peer_.port(); }
    bool WaitHolding(std::size_t n) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return requests_.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }
    int open_now() const { return peer_.open_now(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::string> requests_;
    ScriptedPeer peer_;  // last: its threads end before the members they use
};

// Counts the outcomes of pushes.
struct Pushes : IClientSendImageEventHandler {
    explicit Pushes(std::atomic<int>* heard) : heard_(heard) {}
    void OnImagesSent(const std::string&) override { ++*heard_; }
    void OnSendImagesError(const std::string&, int) override { ++*heard_; }
    std::atomic<int>* heard_;
};

// A contact who does not answer holds his own calls, never the user's calls to others: a few
// of them run, the rest wait their turn without a worker, however many the user makes (none is
// refused for the calls before it), and each one ends. Only the pushes of pictures he asked
// for are capped while they wait.
TEST_F(PeerBoundsTest, ASilentContactHoldsOnlyItsOwnCallsAndEachOneEnds) {
    HeldPeer held;
    contacts_.Set(kContact, held.port(), ContactKeys().pub);
    ListingPeer other(SerializeToString(peermsg::MakeSuccessReply()));
    contacts_.Set(kOther, other.port(), ContactKeys().pub);

    // Far more of the user's calls than run at once: they all wait.
    constexpr int kCalls = 300;
    std::vector<std::shared_ptr<Outcome>> calls;
    for (int i = 0; i < kCalls; ++i) calls.push_back(Post(kContact, ChatLine(i)));
    ASSERT_TRUE(held.WaitHolding(kPeerCallsAtOnce));
    // Every client worker could be waiting on him by now; the other contact answers.
    EXPECT_EQ(Ask(kOther, NewRequest(AskStatus))->result, TNC_OK) << log_.All();
    EXPECT_EQ(core()->TEST_CallsWaitingFor(kContact), static_cast<std::size_t>(kCalls - kPeerCallsAtOnce));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c->Done(); }), 0)
        << "none of the user's calls is refused for those before it";
    EXPECT_LE(held.open_now(), kPeerCallsAtOnce);

    // The pictures he asks to have pushed to him wait up to their cap; past it the caller hears.
    std::atomic<int> pushes_heard{0};
    const std::vector<ImageTransferItem> picture = {{kAlbum, "BEEF0000BEEF0000BEEF0000BEEF0000", 96, 96}};
    for (int i = 0; i < kMaxWaitingPushesPerPeer; ++i)
        EXPECT_EQ(core()->SendImages(kContact, picture, new Pushes(&pushes_heard)), TNC_OK);
    auto* refused = new Pushes(&pushes_heard);
    EXPECT_EQ(core()->SendImages(kContact, picture, refused), TNC_Declined);
    delete refused;  // left to the caller, unheard

    // He answers: every call of the user's is made, in turn, and each push ends too.
    held.Release();
    for (auto& call : calls) {
        ASSERT_TRUE(call->Wait(std::chrono::seconds(120)));
        EXPECT_EQ(call->result, TNC_OK) << log_.All();
    }
    EXPECT_GE(held.Requests().size(), static_cast<std::size_t>(kCalls));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return pushes_heard == kMaxWaitingPushesPerPeer; }, 120000));

    // A contact who never answers: each of the calls waiting for him ends within a call's bound
    // once it runs, however long it waited.
    ScriptedPeer silent([](int, const std::string&) {});
    const std::string third = "99999999999999999999999999999999";
    contacts_.Set(third, silent.port(), ContactKeys().pub);
    TEST_SetPeerCallSeconds(1);
    std::vector<std::shared_ptr<Outcome>> unanswered;
    for (int i = 0; i < 2 * kPeerCallsAtOnce + 1; ++i) unanswered.push_back(Post(third, ChatLine(i)));
    for (auto& call : unanswered) {
        ASSERT_TRUE(call->Wait(std::chrono::seconds(120)));
        EXPECT_NE(call->result, TNC_OK);
        EXPECT_NE(call->result, TNC_Declined) << "it was made";
    }
    TEST_SetPeerCallSeconds(0);
    EXPECT_LE(silent.open_now(), kPeerCallsAtOnce);

    // A call with a time-out of its own ends with it, tried once on each endpoint.
    ScriptedPeer quiet([](int, const std::string&) {});
    const std::string fourth = "88888888888888888888888888888888";
    contacts_.Set(fourth, quiet.port(), ContactKeys().pub);
    auto timed = Ask(fourth, NewRequest(AskStatus), /*timeout=*/1);
    EXPECT_EQ(timed->result, TNC_CommFailure);
    EXPECT_EQ(quiet.connections(), 2) << "its external address and its router, once each";
}

// What waits for a busy contact is never made twice over: a request that only says how things
// stand takes the place of the same kind waiting before it (the newest is what he hears), and a
// notice of what the user did joins a waiting notice while it has room, so the user's 20
// downloads of his pictures while he is busy become three notices; the user's other calls each
// wait their turn. A call left out hears TNC_Declined; the one in its place is made.
TEST_F(PeerBoundsTest, ACallWaitingForABusyContactIsNotMadeTwice) {
    HeldPeer held;
    contacts_.Set(kContact, held.port(), ContactKeys().pub);
    // His line is full of running calls.
    std::vector<std::shared_ptr<Outcome>> running;
    for (int i = 0; i < kPeerCallsAtOnce; ++i) running.push_back(Post(kContact, ChatLine(i)));
    ASSERT_TRUE(held.WaitHolding(kPeerCallsAtOnce));

    auto status = [](const char* code) {
        auto* message = new peermsg::Message();
        message->request = std::make_unique<peermsg::Request>();
        message->request->OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
        message->request->OnlineStatusUpdate->StatusCode = code;
        return message;
    };
    auto downloaded = [](int n) {
        auto* message = new peermsg::Message();
        message->request = std::make_unique<peermsg::Request>();
        message->request->NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
        peermsg::UserAction action;
        action.ContentType = "0009";
        char guid[33];
        std::snprintf(guid, sizeof guid, "D0D0%028X", n);
        action.ContentGUID = guid;
        action.ActionCode = "0002";
        message->request->NotifyUserAction->UserAction.push_back(action);
        return message;
    };
    std::vector<std::shared_ptr<Outcome>> statuses, notices, chats;
    for (const char* code : {"0001", "0002", "0003"}) statuses.push_back(Post(kContact, status(code)));
    for (int n = 0; n < 20; ++n) notices.push_back(Post(kContact, downloaded(n)));
    for (int n = 0; n < 3; ++n) chats.push_back(Post(kContact, ChatLine(100 + n)));
    // One status, three notices (8, 8 and 4 actions) and the three chat lines wait.
    EXPECT_EQ(core()->TEST_CallsWaitingFor(kContact), 7u);
    for (std::size_t i = 0; i + 1 < statuses.size(); ++i) {
        ASSERT_TRUE(statuses[i]->Done()) << "status " << i;
        EXPECT_EQ(statuses[i]->result, TNC_Declined);
    }
    int left_out = 0;
    for (auto& notice : notices) left_out += notice->Done() && notice->result == TNC_Declined;
    EXPECT_EQ(left_out, 17);

    held.Release();
    for (auto* group : {&running, &chats}) {
        for (auto& call : *group) {
            ASSERT_TRUE(call->Wait(std::chrono::seconds(120)));
            EXPECT_EQ(call->result, TNC_OK) << log_.All();
        }
    }
    ASSERT_TRUE(statuses.back()->Wait(std::chrono::seconds(120)));
    EXPECT_EQ(statuses.back()->result, TNC_OK);
    for (auto& notice : notices) ASSERT_TRUE(notice->Wait(std::chrono::seconds(120)));
    // He heard the newest status once, and each of the 20 downloads once.
    int status_calls = 0, notice_calls = 0, downloads_heard = 0;
    std::string status_heard;
    std::set<std::string> pictures;
    for (const std::string& request : held.Requests()) {
        if (request.find("OnlineStatusUpdate") != std::string::npos) {
            ++status_calls;
            const std::string tag = "StatusCode&gt;";
            const std::size_t at = request.find(tag);
            if (at != std::string::npos) status_heard = request.substr(at + tag.size(), 4);
        }
        if (request.find("NotifyUserAction") == std::string::npos) continue;
        ++notice_calls;
        for (std::size_t at = request.find("D0D0"); at != std::string::npos; at = request.find("D0D0", at + 32)) {
            pictures.insert(request.substr(at, 32));
            ++downloads_heard;
        }
    }
    EXPECT_EQ(status_calls, 1);
    EXPECT_EQ(status_heard, "0003");
    EXPECT_EQ(notice_calls, 3);
    EXPECT_EQ(downloads_heard, 20);
    EXPECT_EQ(pictures.size(), 20u);
}

// A call ends within its one bound, whatever endpoints it tries: a contact who keeps each of
// them busy with an answer that never ends holds the call no longer.
TEST_F(PeerBoundsTest, AWholeCallEndsWithinItsBoundAcrossItsEndpoints) {
    std::atomic<bool> over{false};
    ScriptedPeer trickling([&](int fd, const std::string&) {
        if (!WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        while (!over && WriteAll(fd, "1\r\n \r\n"))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    contacts_.Set(kContact, trickling.port(), ContactKeys().pub);
    TEST_SetPeerCallSeconds(2);
    auto out = Ask(kContact, NewRequest(AskStatus));
    TEST_SetPeerCallSeconds(0);
    over = true;
    EXPECT_NE(out->result, TNC_OK);
    EXPECT_EQ(trickling.connections(), 1) << "its time was spent on the first endpoint" << log_.All();
}

// A contact's listings are read one at a time, each being the largest answer a peer sends; his
// other calls go on meanwhile.
TEST_F(PeerBoundsTest, AContactsListingsAreReadOneAtATime) {
    std::mutex mutex;
    std::condition_variable changed;
    int lists_open = 0, most_open = 0;
    bool release = false;
    const std::string listing = AlbumListing(3);
    // Each answer closes its connection: the scripted peer serves one request on each.
    const auto answer = [](int fd, const std::string& document) {
        std::string bytes = MessageAnswer(document);
        bytes.replace(bytes.find("keep-alive"), 10, "close");
        WriteAll(fd, bytes);
        ::shutdown(fd, SHUT_WR);
    };
    ScriptedPeer peer([&](int fd, const std::string& request) {
        if (request.find("GetAlbumFileInfoList") == std::string::npos) {
            answer(fd, SerializeToString(peermsg::MakeSuccessReply()));
            return;
        }
        std::unique_lock<std::mutex> hold(mutex);
        most_open = std::max(most_open, ++lists_open);
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(60), [&] { return release; });
        --lists_open;
        hold.unlock();
        answer(fd, listing);
    });
    contacts_.Set(kContact, peer.port(), ContactKeys().pub);

    std::vector<std::shared_ptr<Outcome>> lists;
    for (int i = 0; i < 3; ++i) lists.push_back(Post(kContact, NewRequest(AskAlbumFiles)));
    // His status is asked after the three and answered while the first listing is held.
    EXPECT_EQ(Ask(kContact, NewRequest(AskStatus))->result, TNC_OK);
    {
        std::unique_lock<std::mutex> hold(mutex);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return lists_open == 1; }));
    }
    EXPECT_EQ(core()->TEST_CallsWaitingFor(kContact), 2u) << "the other listings wait in his line";
    // Another contact is answered meanwhile too.
    ListingPeer other(SerializeToString(peermsg::MakeSuccessReply()));
    contacts_.Set(kOther, other.port(), ContactKeys().pub);
    EXPECT_EQ(Ask(kOther, NewRequest(AskStatus))->result, TNC_OK);
    {
        std::lock_guard<std::mutex> hold(mutex);
        release = true;
        changed.notify_all();
    }
    for (auto& list : lists) {
        ASSERT_TRUE(list->Wait(std::chrono::seconds(120)));
        EXPECT_EQ(list->result, TNC_OK) << log_.All();
    }
    EXPECT_EQ(most_open, 1);
}

}  // namespace peer_bounds_test

namespace peer_bounds_test {

// Four contacts answer a listing at once with its weight outside the entries (empty elements,
// comments, processing instructions between them): what stands outside the entries has a bound
// of its own, so reading the four holds a small multiple of their text, and each is refused.
TEST_F(PeerBoundsTest, FourContactsListingsOfFillerHoldAMultipleOfTheirText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr std::size_t kFillerBytes = 1u << 20;
#else
    constexpr std::size_t kFillerBytes = 9200u << 10;  // as a hostile program sent it
#endif
    const char* const kinds[] = {"<a/>", "<!---->", "<?p?>"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::string listing = AlbumListing(3);
        std::string filler;
        filler.reserve(kFillerBytes + 16);
        while (filler.size() < kFillerBytes) filler += kind;
        listing.insert(listing.find("<FileInfo>", listing.find("<FileInfo>") + 1), filler);
        std::vector<std::unique_ptr<ListingPeer>> peers;
        std::vector<std::string> ids;
        for (int i = 0; i < 4; ++i) {
            char id[33];
            std::snprintf(id, sizeof id, "%032X", 0xF111E0 + i);
            ids.push_back(id);
            peers.push_back(std::make_unique<ListingPeer>(listing));
            contacts_.Set(id, peers.back()->port(), ContactKeys().pub);
        }
        testsupport::HeapPeak heap;
        std::vector<std::shared_ptr<Outcome>> outs;
        for (const std::string& id : ids) outs.push_back(Post(id, NewRequest(AskAlbumFiles)));
        for (auto& out : outs) {
            ASSERT_TRUE(out->Wait(std::chrono::seconds(300)));
            EXPECT_EQ(out->result, TNC_SerializationError) << log_.All();
        }
        const std::size_t held = heap.Stop();
        std::printf(
            "four listings of %zu bytes with %s between the entries: heap at its height %zu MB more\n",
            listing.size(), kind, held >> 20);
        // The peers' side of the exchanges (their answers going out) is in this process too.
        EXPECT_LT(held, kListingReadCost * 4 * listing.size());
    }
}

}  // namespace peer_bounds_test
