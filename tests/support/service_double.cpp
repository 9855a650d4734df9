/*
 * Answers the requests that the HTTPS server passes to Handle: a route set by a test comes first,
 * then the built-in paths, while POSTs to "/msh" go on to Post. Post tells messages apart by
 * searching the body for their tags instead of parsing the XML. A sign-in fills a User entry and
 * notes cookie, connection and last GUID; later messages are traced back through Sender and work
 * on the shared maps of users, sessions and queued actions. The public methods lock mutex_ around
 * that state, but Sender and StatusOf expect the caller to hold it already, and it is not
 * recursive.
 */
#include "service_double.h"

#include "service_double_detail.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace testsupport {

namespace double_detail {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// The inner text goes in as it stands, so callers must pass free text through Escape first. An
// empty argument gives a well-formed message with an empty response.
std::string Reply(const std::string& response_inner) {
    return std::string(kXmlHead) + "<message><response>" + response_inner + "</response></message>";
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Apostrophes
// pass unchanged, which element text allows.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Decodes one level in a single pass: text that was escaped twice comes out escaped once. Entities
// other than the five named ones, numeric ones included, stay as written.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // Without a semicolon the entity is empty, matches no name below, and the ampersand is
        // kept as plain text.
        const std::size_t semi = text.find(';', i);
        const std::string entity = semi == std::string::npos ? "" : text.substr(i + 1, semi - i - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else {
            // Writes just the ampersand and moves on by one character, so the rest of an unknown
            // entity is copied by the following rounds.
            out += '&';
            continue;
        }
        // Leaves i on the semicolon; the loop's own step then moves past it.
        i = semi;
    }
    return out;
}

// Joins two 64-bit draws, each padded to 16 hex digits, into 32 characters. Sender cuts exactly 32
// characters from the cookie, so the length must stay the same. The generator is shared by all
// callers and needs its own lock, as not every caller need hold mutex_.
std::string NewGuid() {
    static std::mutex mutex;
    static std::mt19937_64 rng(std::random_device{}());
    std::lock_guard<std::mutex> hold(mutex);
    // 32 digits and the terminating null.
    char text[33];
    std::snprintf(text, sizeof(text), "%016llX%016llX", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned long long>(rng()));
    return text;
}

// Returns the raw text between tags, entities still escaped and inner elements included. Only an
// opening tag without attributes matches, and a block ends at the first closing tag of that name,
// so an element nested in one of the same name is not paired up.
std::vector<std::string> AllElementBlocks(const std::string& xml, const std::string& name) {
    std::vector<std::string> out;
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    for (std::size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos)) {
        const std::size_t start = pos + open.size();
        const std::size_t end = xml.find(close, start);
        // An opening tag that is never closed ends the search; blocks found before it are still
        // returned.
        if (end == std::string::npos) break;
        out.push_back(xml.substr(start, end - start));
        // Goes on from the closing tag, which cannot match the opening one because of its slash.
        pos = end;
    }
    return out;
}

// Unescapes only after the blocks are cut out, so that an escaped angle bracket inside a text is
// not taken for a tag.
std::vector<std::string> AllElementTexts(const std::string& xml, const std::string& name) {
    std::vector<std::string> out = AllElementBlocks(xml, name);
    for (std::string& text : out) text = Unescape(text);
    return out;
}

// Also finds tags with attributes and self-closing ones, which AllElementBlocks does not. The
// character after the name decides: a longer name with the same beginning is passed over and the
// search goes on behind it. A body that ends right after the name does not count.
bool HasElement(const std::string& body, const char* element) {
    const std::string open = std::string("<") + element;
    for (auto at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
        const char next = at + open.size() < body.size() ? body[at + open.size()] : '\0';
        if (next == '>' || next == ' ' || next == '/') return true;
    }
    return false;
}

}  // namespace double_detail

using namespace double_detail;

namespace {

// Where an endless body gives up, so that no loop of the double is without end.
constexpr std::int64_t kEndlessCap = std::int64_t{64} << 30;

// A gzip stream of `size` zero bytes, made as it is read: about 1 KiB of it per MiB unpacked.
class GzipZeros {
  public:
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    // If the setup fails, ok_ stays false: Produce then gives an empty body and the destructor has
    // nothing to end.
    explicit GzipZeros(std::int64_t size) : left_(size) {
        ok_ = deflateInit2(&z_, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~GzipZeros() {
        if (ok_) deflateEnd(&z_);
    }
    // A copy would share zlib's internal state, and both destructors would end it.
    GzipZeros(const GzipZeros&) = delete;
    GzipZeros& operator=(const GzipZeros&) = delete;

    // Fills up to `capacity` bytes and returns how many were written. It loops until there is some
    // output or the stream is over, so 0 means the end and not a pause. The capacity must be above
    // zero.
    std::size_t Produce(char* out, std::size_t capacity) {
        if (!ok_ || finished_) return 0;
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = static_cast<uInt>(capacity);
        // A flush after every MiB of input keeps the bytes flowing instead of in zlib's blocks.
        while (z_.avail_out == capacity && !finished_) {
            // Hands over the next piece only when zlib has used up the last one. A size of 2.5 MiB
            // goes in as 1 MiB, 1 MiB and 0.5 MiB.
            if (z_.avail_in == 0 && left_ > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left_, kZeros.size()));
                // zlib's input pointer is not const by default, though deflate only reads from it.
                z_.next_in = const_cast<Bytef*>(kZeros.data());
                z_.avail_in = static_cast<uInt>(n);
                left_ -= static_cast<std::int64_t>(n);
            }
            // Finishing starts only when the whole input has been handed over and consumed; the
            // last piece itself still goes in with a sync flush. A size of 0 finishes at once and
            // gives a valid empty gzip stream.
            const int rc = deflate(&z_, left_ == 0 && z_.avail_in == 0 ? Z_FINISH : Z_SYNC_FLUSH);
            // Z_BUF_ERROR only says that this call could make no progress, so it does not end the
            // stream; other errors do.
            if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) finished_ = true;
        }
        return capacity - z_.avail_out;
    }

  private:
    // One block shared by all streams and fed in repeatedly, so memory use does not grow with the
    // size asked for.
    static inline const std::vector<Bytef> kZeros = std::vector<Bytef>(1 << 20, 0);
    z_stream z_{};
    std::int64_t left_;
    bool ok_ = false;
    bool finished_ = false;
};

}  // namespace

// Takes the first match at whatever depth it stands, with its entities decoded. An absent element
// and an empty one look the same to the caller.
std::string XmlElementText(const std::string& xml, const std::string& name) {
    const auto all = AllElementTexts(xml, name);
    return all.empty() ? std::string() : all.front();
}

// The server is created in the body, when the other members are ready for its handler. The handler
// captures this, so the server must not go on serving after the object is gone.
ServiceDouble::ServiceDouble(const std::string& folder, int port) {
    server_ = std::make_unique<HttpsTestServer>(
        folder, [this](const HttpRequest& request) { return Handle(request); }, port);
}

// The order matters: sign-offs waiting in Post are let go first, as they could otherwise wait up
// to two minutes, and the server is then stopped while the maps and mutexes its handler uses still
// exist.
ServiceDouble::~ServiceDouble() {
    HoldLogoffs(false);
    server_->Stop();
}

// The flag changes under the mutex the waiting sign-offs check it with, so a release cannot slip
// in between their check and their sleep. Several may be waiting, hence notify_all.
void ServiceDouble::HoldLogoffs(bool hold) {
    std::lock_guard<std::mutex> lock(logoff_mutex_);
    logoffs_held_ = hold;
    if (!hold) logoff_released_.notify_all();
}

// A request counts once at most, however often the element occurs in it.
int ServiceDouble::CountRequests(const std::string& name) {
    int n = 0;
    for (const auto& r : server_->Requests()) {
        const std::size_t at = r.body.find("<" + name);
        const std::size_t end = at + name.size() + 1;
        // The position is tested before `end` is used, since `end` means nothing when the tag was
        // not found. The cast keeps isalpha within its defined range for bytes above 127.
        n += at != std::string::npos && end < r.body.size() && !std::isalpha(static_cast<unsigned char>(r.body[end]));
    }
    return n;
}

// Takes no lock, because Handle calls it with mutex_ held. The text is built anew on each call,
// with this server's own address for both business and search.
std::string ServiceDouble::DefaultDirectory() const {
    return std::string(kXmlHead) +
           "<NetworkDirectory>"
           "<ServerLocation><Business>" +
           ServerUrl() + "</Business><Search>" + ServerUrl() +
           "</Search></ServerLocation>"
           "<ClientVersion><Required>1.5.0.7</Required><Current>1.5.0.7</Current>"
           "<UpdateURL>https://127.0.0.1/update</UpdateURL></ClientVersion>"
           "<UpdateFrequency><Ping>60</Ping><PublicAlbum>600</PublicAlbum><RoutingServerPing>30</"
           "RoutingServerPing>"
           "</UpdateFrequency>"
           "<InitialContact><ClientGUID>00000000000000000000000000000001</ClientGUID><Username>tarvo</"
           "Username>"
           "<Alias>Tarvo</Alias></InitialContact>"
           "<RequiredFindAlikeSignatureType>0001</RequiredFindAlikeSignatureType>"
           "<MaxPublicUpload>2000</MaxPublicUpload><PublicSearchEnabled>true</PublicSearchEnabled>"
           "</NetworkDirectory>";
}

// An empty text brings the default directory back, as Handle falls back to it.
void ServiceDouble::SetDirectory(const std::string& xml) {
    std::lock_guard<std::mutex> hold(mutex_);
    directory_ = xml;
}

// Applies to answers made from now on; a program that has already signed in keeps the port it was
// told.
void ServiceDouble::SetRouterPort(int port) {
    std::lock_guard<std::mutex> hold(mutex_);
    router_port_ = port;
}

// Holds one name at a time: a second call replaces the first, and an empty name refuses nobody.
void ServiceDouble::RefuseUser(const std::string& username) {
    std::lock_guard<std::mutex> hold(mutex_);
    refused_ = username;
}

// The path is compared without its query and after "/Qarn" has been taken off, so a route for
// "/msh" serves both addresses. It goes before the built-in answers; an empty handler gives those
// back.
void ServiceDouble::SetRoute(const std::string& path, HttpsTestServer::Handler handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    routes_[path] = std::move(handler);
}

// Ids run "A1", "A2" and so on from one counter for all users, so PurgeActions can name an action
// without doubt. The GUID need not belong to a known user yet: its queue is made on first use.
void ServiceDouble::AddPendingAction(const std::string& client_guid, int type, const std::string& peer_guid,
                                     const std::string& data) {
    std::lock_guard<std::mutex> hold(mutex_);
    actions_[client_guid].push_back({"A" + std::to_string(next_action_++), peer_guid, data, type});
}

// Kept by user name and not by GUID, so a hold can be set before the user has signed in.
void ServiceDouble::HoldActions(const std::string& username, bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hold) {
        held_.insert(username);
    } else {
        held_.erase(username);
    }
}

// Each call makes a new account, even for a name already in use. With no address or port, StatusOf
// reports the member as present without trying to connect. No session is added and last_guid_
// stays as it was, so Sender does not fall back to this member.
std::string ServiceDouble::AddSignedInMember(const std::string& username, const std::string& public_key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string guid = NewGuid();
    User& user = users_[guid];
    user.guid = user.machine = guid;
    user.username = username;
    user.public_key = public_key;
    user.signed_in = true;
    return guid;
}

// Searches by value, as the map is keyed by GUID. Gives an empty string for an unknown name, and
// the lowest GUID if several accounts share it.
std::string ServiceDouble::GuidOf(const std::string& username) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [guid, user] : users_) {
        if (user.username == username) return guid;
    }
    return {};
}

// Has no effect on a name that already has an account, as Post looks there first. The id should
// have 32 characters, because Sender reads that many from the cookie.
void ServiceDouble::PresetGuid(const std::string& username, const std::string& guid) {
    std::lock_guard<std::mutex> hold(mutex_);
    preset_guids_[username] = guid;
}

// Type 3 is what Post queues for a ClientRelay; an action of that type added by AddPendingAction
// is listed too. Looking up with find avoids creating an empty queue for an unknown peer.
std::vector<std::string> ServiceDouble::RelayedData(const std::string& peer_guid) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> data;
    auto it = actions_.find(peer_guid);
    if (it == actions_.end()) return data;
    for (const Action& action : it->second) {
        if (action.type == 3) data.push_back(action.data);
    }
    return data;
}

// Gives -1 until the first upload, which sets it apart from an upload of 0 bytes.
std::int64_t ServiceDouble::LastUploadSize() {
    std::lock_guard<std::mutex> hold(mutex_);
    return last_upload_;
}

// Holds the lock throughout, so the lines describe one moment. Accounts come in GUID order, not in
// order of sign-in; only the heard requests keep the order of arrival.
std::vector<std::string> ServiceDouble::Records() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> lines;
    // Falls back to the GUID itself, as an action may be queued for someone who has no account
    // here.
    auto name_of = [this](const std::string& guid) {
        auto it = users_.find(guid);
        return it == users_.end() ? guid : it->second.username;
    };
    for (const auto& [guid, user] : users_) {
        lines.push_back("user " + user.username + " " + guid);
        if (!user.alias.empty()) lines.push_back("alias " + user.username + " " + user.alias);
        // The network identity a sign-in gave: where peers reach the user, and its key.
        if (!user.address.empty() && user.port > 0 && !user.public_key.empty())
            lines.push_back("identity " + user.username + " " + user.address + ":" + std::to_string(user.port));
    }
    // One line per connection, so a user signed in on two connections appears twice.
    for (const auto& [connection, guid] : sessions_) lines.push_back("session " + name_of(guid));
    lines.insert(lines.end(), heard_.begin(), heard_.end());
    for (const auto& [guid, queue] : actions_) {
        for (const Action& action : queue) lines.push_back("pending " + name_of(guid) + " " + std::to_string(action.type));
    }
    return lines;
}

HttpResponse ServiceDouble::Handle(const HttpRequest& request) {
    // Without a question mark, find gives npos and substr keeps the whole target.
    std::string path = request.target.substr(0, request.target.find('?'));
    // The program's default addresses put both under "/Qarn".
    if (path == "/Qarn/nd" || path == "/Qarn/msh") path.erase(0, 5);
    // The handler is copied under the lock but run after it is released, so a test's handler may
    // call the public methods, which lock mutex_ themselves.
    HttpsTestServer::Handler route;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = routes_.find(path);
        if (it != routes_.end()) route = it->second;
    }
    if (route) return route(request);
    HttpResponse response;
    if (path == "/nd" && request.method == "GET") {
        std::lock_guard<std::mutex> hold(mutex_);
        response.body = directory_.empty() ? DefaultDirectory() : directory_;
        response.headers.push_back({"Content-Type", "text/xml"});
    } else if (path == "/msh" && request.method == "POST") {
        // Post locks mutex_ itself, so it must not be held here.
        return Post(request);
    } else if (path.rfind("/download/", 0) == 0) {
        // 10 is the length of "/download/": "/download/5000" announces 5000 bytes, and a path
        // without digits announces 0.
        response.stream_size = std::strtoll(path.c_str() + 10, nullptr, 10);
        // Each byte depends only on its place in the whole body (byte 250 is 250, byte 251 is 0
        // again), so a part read from any offset can be checked by itself.
        response.stream = [](std::int64_t offset, char* buffer, std::size_t length) {
            for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>((offset + i) % 251);
        };
    } else if (path == "/upload" && request.method == "PUT") {
        std::lock_guard<std::mutex> hold(mutex_);
        last_upload_ = static_cast<std::int64_t>(request.body.size());
        response.status = 201;
        response.body = "stored";
    } else if (path.rfind("/status/", 0) == 0) {
        // 8 is the length of "/status/", so "/status/503" answers 503.
        response.status = std::atoi(path.c_str() + 8);
        response.body = "status page";
    } else if (path == "/garbage") {
        response.body = "this is not a reply";
    } else if (path == "/hostile/endless") {
        // The count must outlive this call and be common to all copies of the callback, hence the
        // shared pointer.
        auto sent = std::make_shared<std::int64_t>(0);
        response.headers.push_back({"Content-Type", "text/xml"});
        response.produce = [sent](char* buffer, std::size_t capacity) -> std::size_t {
            // Tested before a block is written, so the body can pass the cap by less than one
            // block.
            if (*sent >= kEndlessCap) return 0;
            std::memset(buffer, 'x', capacity);
            *sent += static_cast<std::int64_t>(capacity);
            return capacity;
        };
    } else if (path.rfind("/hostile/gzip/", 0) == 0) {
        // std::function needs a callable that can be copied, which GzipZeros cannot be, so the
        // callback holds it by shared pointer. 14 is the length of "/hostile/gzip/".
        auto gzip = std::make_shared<GzipZeros>(std::strtoll(path.c_str() + 14, nullptr, 10));
        response.headers.push_back({"Content-Type", "text/xml"});
        response.headers.push_back({"Content-Encoding", "gzip"});
        response.produce = [gzip](char* buffer, std::size_t capacity) {
            return gzip->Produce(buffer, capacity);
        };
    } else if (path == "/hostile/stall") {
        response.delay_ms = 10 * 60 * 1000;  // no answer at all for ten minutes
    } else if (path == "/hostile/drip") {
        // One byte every 200 ms for ten minutes: never still long enough to count as stalled.
        auto sent = std::make_shared<int>(0);
        // 3000 bytes at 200 ms each make 600 seconds. The wait happens without mutex_, so other
        // requests are still answered.
        response.produce = [sent](char* buffer, std::size_t) -> std::size_t {
            if (++*sent > 3000) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            buffer[0] = ' ';
            return 1;
        };
    } else if (path == "/hostile/redirect-loop") {
        // A 307 asks the client to repeat the same method and body, so a POST stays a POST at each
        // turn.
        response.status = 307;
        response.headers.push_back({"Location", server_->BaseUrl() + path});
    } else if (path == "/hostile/redirect-other-host") {
        response.status = 307;
        response.headers.push_back(
            {"Location", "https://localhost:" + std::to_string(server_->port()) + "/msh"});
    } else if (path == "/redirect-http") {
        response.status = 307;
        response.headers.push_back(
            {"Location", "http://127.0.0.1:" + std::to_string(server_->port()) + "/msh"});
    } else {
        response.status = 404;
        response.body = "not found";
    }
    return response;
}

// The caller must hold mutex_. The result may be empty when nobody has signed in yet, so callers
// look it up before using it as a user.
std::string ServiceDouble::Sender(const HttpRequest& request) {
    // Two programs may each use more than one connection: the cookie tells them apart.
    const std::string cookies = request.Header("cookie");
    const std::string name = "TarvoSession=";
    const std::size_t at = cookies.find(name);
    if (at != std::string::npos) {
        // A cookie that names no known user is ignored, and the connection decides instead.
        const std::string guid = cookies.substr(at + name.size(), 32);
        if (users_.count(guid)) return guid;
    }
    auto it = sessions_.find(request.connection);
    return it != sessions_.end() ? it->second : last_guid_;
}

namespace {

// Whether a program takes connections on 127.0.0.1-style `address`:`port` within a moment.
bool Answers(const std::string& address, int port) {
    if (address.empty() || port <= 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    // Accepts numeric IPv4 addresses only; a host name fails here without a lookup.
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    // Non-blocking, so that connect returns at once and the wait below has a limit.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    // The connection is still being made. The socket becomes writable on failure as well as on
    // success, so SO_ERROR has to tell which it was. No outcome within 500 ms counts as not
    // answering.
    if (!up && errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        up = poll(&wait, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    close(fd);
    return up;
}

}  // namespace

std::string ServiceDouble::StatusOf(const std::string& guid) {
    auto it = users_.find(guid);
    if (it == users_.end() || !it->second.signed_in) return "0000";
    // A program killed or cut off never signed off: the service sees it gone. (A sign-in that
    // named no peer address cannot be looked at.)
    const User& user = it->second;
    if (user.address.empty() || user.port <= 0) return "0001";
    return Answers(user.address, user.port) ? "0001" : "0000";
}

// Waits if sign-offs are held, records the request, then answers by the first tag that matches.
// The order of the branches decides for a body that holds more than one of them.
HttpResponse ServiceDouble::Post(const HttpRequest& request) {
    const std::string& body = request.body;
    if (body.find("<ClientLogoff") != std::string::npos) {
        // Waits before mutex_ is taken, so other requests are served during a hold. After two
        // minutes the sign-off is answered even if the hold is still on.
        std::unique_lock<std::mutex> held(logoff_mutex_);
        logoff_released_.wait_for(held, std::chrono::minutes(2), [this] { return !logoffs_held_; });
    }
    HttpResponse response;
    response.headers.push_back({"Content-Type", "text/xml"});
    // Held until the reply is complete; Sender, StatusOf and the Answer methods below rely on it.
    std::lock_guard<std::mutex> hold(mutex_);
    // Heard before it is answered (a sign-off forgets its connection), named after sign-in.
    static const char* const kRecordedRequests[] = {"CreateAccount", "ValidateAccount", "ClientLogin",
                                                    "UpdateNetworkIdentity", "FindPeer", "InviteUpload",
                                                    "UploadSessionStart", "UploadSessionEnd", "ClientLogoff"};
    std::string recorded;
    for (const char* element : kRecordedRequests) {
        const std::string open = std::string("<") + element;
        const std::size_t at = body.find(open);
        // The null stands for a tag that is absent or cut off at the end of the body. Checking the
        // next character keeps a longer name with the same beginning from being recorded.
        const char next = at == std::string::npos || at + open.size() >= body.size() ? '\0' : body[at + open.size()];
        if (next == '>' || next == '/' || next == ' ') recorded = element;
        if (!recorded.empty()) break;
    }
    // These come before the sender has a session, so the name is read from the body; Sender could
    // give the user who signed in last.
    if (recorded == "CreateAccount" || recorded == "ValidateAccount" || recorded == "ClientLogin") {
        heard_.push_back(recorded + " " + XmlElementText(body, "Username"));
    } else if (!recorded.empty()) {
        auto user = users_.find(Sender(request));
        heard_.push_back(recorded + " " + (user == users_.end() ? std::string("?") : user->second.username));
    }
    if (body.find("<ClientLogin>") != std::string::npos) {
        const std::string username = XmlElementText(body, "Username");
        // Returns before an account or session is touched, though the attempt is already among the
        // records.
        if (!refused_.empty() && username == refused_) {
            response.body = Reply(
                "<GeneralErrorResponse/><ACK><ACKCode>1</ACKCode><Error><ErrorCode>4002</ErrorCode>"
                "<ErrorContext>ClientLogin</ErrorContext><ErrorDescription>The user name or password is not "
                "known."
                "</ErrorDescription></Error></ACK>");
            return response;
        }
        std::string guid;
        // An account with this name keeps its GUID over repeated sign-ins; failing that a preset
        // one is used, then a new one.
        for (const auto& [g, user] : users_) {
            if (user.username == username) guid = g;
        }
        if (guid.empty() && preset_guids_.count(username)) guid = preset_guids_[username];
        if (guid.empty()) guid = NewGuid();
        // Creates the entry or updates the old one. The alias is not set here, so a screen name
        // survives a new sign-in.
        User& user = users_[guid];
        user.guid = guid;
        // Peers learn the machine a user signed in from: its albums and pictures name it.
        user.machine = XmlElementText(body, "MachineGUID");
        if (user.machine.empty()) user.machine = guid;
        user.username = username;
        user.public_key = XmlElementText(body, "PublicKey");
        user.address = XmlElementText(body, "InternalIPAddress");
        // A missing port becomes 0, which StatusOf takes as no peer address.
        user.port = std::atoi(XmlElementText(body, "InternalPort").c_str());
        user.signed_in = true;
        // The session, last_guid_ and the cookie below are the three traces by which Sender finds
        // this user again.
        sessions_[request.connection] = guid;
        last_guid_ = guid;
        response.headers.push_back({"Set-Cookie", "TarvoSession=" + guid + "; Path=/; Secure; HttpOnly"});
        response.body =
            Reply("<ClientLoginResponse><ClientGUID>" + guid +
                  "</ClientGUID><RouterHostname>127.0.0.1</RouterHostname><RouterPort>" +
                  std::to_string(router_port_) +
                  "</RouterPort><IsFirewalled>false</IsFirewalled></ClientLoginResponse>");
    } else if (body.find("<GetPendingActions") != std::string::npos) {
        std::string inner;
        const std::string sender = Sender(request);
        auto user = users_.find(sender);
        const bool held = user != users_.end() && held_.count(user->second.username) > 0;
        // A held user gets the same answer as one with an empty queue. Nothing is removed by
        // reading: the same actions come again until the program purges them.
        if (!held) {
            for (const Action& a : actions_[sender]) {
                inner += "<Action><ID>" + a.id + "</ID>";
                if (!a.peer_guid.empty()) inner += "<PeerGUID>" + a.peer_guid + "</PeerGUID>";
                // Length counts the data before escaping: "a<b" is given as 3, although it takes
                // six characters in the XML.
                inner += "<ActionType>" + std::to_string(a.type) + "</ActionType><Length>" +
                         std::to_string(a.data.size()) + "</Length><Data>" + Escape(a.data) + "</Data></Action>";
            }
        }
        response.body = Reply("<GetPendingActionsResponse>" + inner + "</GetPendingActionsResponse>");
    } else if (body.find("<PurgeActions>") != std::string::npos) {
        auto& queue = actions_[Sender(request)];
        for (const std::string& id : AllElementTexts(body, "ActionID")) {
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->id == id) {
                    // Erasing invalidates the iterator, so the loop must end here. An id that is
                    // not in the queue is passed over.
                    queue.erase(it);
                    break;
                }
            }
        }
        response.body = Reply("<PurgeActionsResponse/>");
    } else if (body.find("<GetPeerNetworkIdentity>") != std::string::npos) {
        std::string inner;
        std::string asked;  // the names (or unknown ids) asked about, as one record
        // The first pass only records who was asked about; the second builds the answer.
        for (const std::string& guid : AllElementTexts(body, "PeerGUID")) {
            auto known = users_.find(guid);
            asked += (asked.empty() ? "" : ",") + (known == users_.end() ? guid : known->second.username);
        }
        auto sender = users_.find(Sender(request));
        heard_.push_back("GetPeerNetworkIdentity " + (sender == users_.end() ? std::string("?") : sender->second.username) +
                         " " + asked);
        for (const std::string& guid : AllElementTexts(body, "PeerGUID")) {
            auto it = users_.find(guid);
            // Unknown ids are left out, so the answer can hold fewer entries than were asked for.
            if (it == users_.end()) continue;
            const User& u = it->second;
            inner += "<PeerNetworkIdentity><PeerGUID>" + u.guid +
                     "</PeerGUID><Version>1.5.0.7</Version><Alias>" + Escape(u.alias.empty() ? u.username : u.alias) +
                     "</Alias><Username>" + Escape(u.username) + "</Username><PublicKey>" + u.public_key +
                     "</PublicKey><Speed>0003</Speed><Status>" + StatusOf(u.guid) + "</Status>"
                     "<ISOLanguage>en</ISOLanguage><ISOCountry>us</ISOCountry>"
                     "<AcceptsAdultMaterial>false</AcceptsAdultMaterial><NetworkInfo><MachineGUID>" +
                     u.machine + "</MachineGUID><IsFirewalled>false</IsFirewalled><ExternalIPAddress>" +
                     u.address + "</ExternalIPAddress><ExternalPort>" + std::to_string(u.port) +
                     "</ExternalPort><InternalIPAddress>" + u.address + "</InternalIPAddress><InternalPort>" +
                     std::to_string(u.port) +
                     "</InternalPort><RouterHostname>127.0.0.1</RouterHostname>"
                     "<RouterPort>" + std::to_string(router_port_) + "</RouterPort></NetworkInfo></PeerNetworkIdentity>";
        }
        response.body =
            Reply("<GetPeerNetworkIdentityResponse>" + inner + "</GetPeerNetworkIdentityResponse>");
    } else if (body.find("<UpdateNetworkIdentity>") != std::string::npos) {
        // The screen name is the member's from now on, as others see it.
        auto user = users_.find(Sender(request));
        // An update without an alias clears the screen name, and peers then see the user name.
        if (user != users_.end()) user->second.alias = XmlElementText(body, "Alias");
        response.body = Reply("<UpdateNetworkIdentityResponse/>");
    } else if (body.find("<ClientRelay>") != std::string::npos) {
        // The action goes into the peer's queue with the sender as its PeerGUID, so the receiver
        // learns who wrote. The data is stored unescaped and escaped again when it is fetched.
        const std::string peer = XmlElementText(body, "PeerGUID");
        actions_[peer].push_back({"A" + std::to_string(next_action_++), Sender(request),
                                  XmlElementText(body, "Data"), 3});
        response.body = Reply("<ClientRelayResponse/>");
    } else if (body.find("<ClientLogoff") != std::string::npos) {
        // The sender is found before the session goes. The account stays, merely marked as signed
        // out, so the next sign-in gets the same GUID.
        auto user = users_.find(Sender(request));
        if (user != users_.end()) user->second.signed_in = false;
        sessions_.erase(request.connection);
        response.body = Reply("<ClientLogoffResponse/>");
    } else if (AnswerAccount(request, &response) || AnswerContacts(request, &response) ||
               AnswerSharing(request, &response) || AnswerPublic(request, &response)) {
    } else {
        // Reached only when none of the four Answer methods took the request; they are tried in
        // order, and the first that returns true has set the response.
        response.body = Reply("");
    }
    return response;
}

}  // namespace testsupport
