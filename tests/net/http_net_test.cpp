// Posting XML to the service double over HTTPS: the bytes sent, the reply read, and every way
// an exchange fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "messages/srvmsg.h"
#include "net/http_pool.h"
#include "net/http_transfer.h"
#include "net/service_failure.h"
#include "service_test_support.h"

namespace {

using nettest::ServiceTest;

// Every message carries the same password and version, so the tests can look for the literal
// "secret pw" in the body sent and in the log. Only the username varies, and the double derives
// the GUID it answers with from that.
srvmsg::Message LoginRequest(const std::string& username) {
    srvmsg::Message m;
    m.request = std::make_unique<srvmsg::Request>();
    m.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();
    m.request->ClientLogin->Username = username;
    m.request->ClientLogin->Password = "secret pw";
    m.request->ClientLogin->Version = "1.5.0.7";
    return m;
}

TEST_F(ServiceTest, PostSendsTheDocumentAndReadsTheReply) {
    const srvmsg::Message request = LoginRequest("ann");
    srvmsg::Message reply;
    ASSERT_EQ(PostServerMessage(service_->ServerUrl(), request, &reply), TNC_OK) << log_.All();
    ASSERT_TRUE(reply.response && reply.response->ClientLoginResponse);
    EXPECT_EQ(reply.response->ClientLoginResponse->ClientGUID, service_->GuidOf("ann"));
    EXPECT_EQ(reply.response->ClientLoginResponse->RouterHostname, "127.0.0.1");

    const auto requests = service_->server().Requests();
    // Exactly one request means the post was neither retried nor preceded by a probe; the assert
    // also guards the index below.
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/msh");
    EXPECT_EQ(sent.Header("user-agent"), "Tarvo/1.5.0.7");
    EXPECT_EQ(sent.Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.Header("accept-encoding"), "gzip");
    // The body is the serialized XML as it stands, although the content type names a form. Form
    // encoding would have turned the space in the password into "+" or "%20", which the literal
    // search on the next line would catch.
    EXPECT_EQ(sent.body, SerializeToString(request));
    EXPECT_NE(sent.body.find("<Password>secret pw</Password>"), std::string::npos);
    // Nothing of the exchange that may hold a secret reaches the log.
    EXPECT_EQ(log_.All().find("secret pw"), std::string::npos);
}

// An HTTP error status gives TNC_ServerError before the body matters. A reply whose body cannot be
// read as a message, the empty one included, gives TNC_SerializationError.
TEST_F(ServiceTest, FailuresMapToTheirCodes) {
    service_->SetRoute("/empty", [](const testsupport::HttpRequest&) { return testsupport::HttpResponse{}; });
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"/status/404", TNC_ServerError},
        {"/status/500", TNC_ServerError},
        {"/garbage", TNC_SerializationError},
        {"/empty", TNC_SerializationError},
    };
    for (const Case& c : cases) {
        srvmsg::Message reply;
        EXPECT_EQ(PostServerMessage(Url(c.path), LoginRequest("ann"), &reply), c.result) << c.path;
    }
    // The status number may be logged, but text from the reply's body may not, since a body can
    // echo what was sent.
    EXPECT_TRUE(log_.Contains(kLogInfo, "Server error 404")) << log_.All();
    EXPECT_EQ(log_.All().find("status page"), std::string::npos);
    EXPECT_EQ(log_.All().find("this is not a reply"), std::string::npos);

    srvmsg::Message reply;
    // Nothing listens on this port, so the connection itself fails. There is no HTTP status to
    // map, hence TNC_CommFailure rather than TNC_ServerError.
    const std::string closed = "https://127.0.0.1:" + std::to_string(nettest::ClosedPort()) + "/msh";
    EXPECT_EQ(PostServerMessage(closed, LoginRequest("ann"), &reply), TNC_CommFailure);
}

TEST_F(ServiceTest, CertificateFromAnotherAuthorityIsASecurityError) {
    // The core already runs with the authority that signed the double's certificate, so it has to
    // go down before it can start with a different one.
    ASSERT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
    StartCore(service_->server().OtherCaFile());
    srvmsg::Message reply;
    EXPECT_EQ(PostServerMessage(service_->ServerUrl(), LoginRequest("ann"), &reply), TNC_SecurityError);
    // The handshake fails before any HTTP is written, so the double sees no request and the
    // password never leaves the client.
    EXPECT_TRUE(service_->server().Requests().empty());
}

TEST_F(ServiceTest, RedirectToPlainHttpIsNotFollowed) {
    // A plain listener stands where the redirect points; the password must never reach it.
    const int plain = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // Zeroing the address leaves the port at 0, which makes bind pick a free one; getsockname then
    // reads back which port it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(plain, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(plain, 4), 0);
    socklen_t len = sizeof(addr);
    getsockname(plain, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string target = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/msh";
    service_->SetRoute("/moved", [target](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        // Status 307 keeps the method and the body, so a client that followed it would post the
        // password again, in the clear.
        r.status = 307;
        r.headers.push_back({"Location", target});
        return r;
    });
    srvmsg::Message reply;
    EXPECT_NE(PostServerMessage(Url("/moved"), LoginRequest("ann"), &reply), TNC_OK);
    // No accept is needed: a finished connection waits in the backlog and makes the listener
    // readable. With a zero timeout, 0 means that nobody had connected by the time the post
    // returned.
    pollfd p{plain, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the request was resent over http";
    close(plain);
}

// A plain TCP listener on 127.0.0.1 that nothing answers; Touched tells whether anyone came.
class PlainListener {
  public:
    // Binds to port 0, so the system chooses a free port, and keeps that port in host byte order
    // for Url.
    PlainListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(fd_, 4);
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~PlainListener() { close(fd_); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // A connection left in the backlog counts as a touch, though nothing accepts it. A poll that
    // fails returns -1 and counts as well, so an error here fails the test instead of passing it.
    bool Touched() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) != 0;
    }

  private:
    int fd_;
    int port_ = 0;
};

// Both ways in are tried, the raw post and the message post with the configured address. The
// listener is checked once after both, so a connection from either would show.
TEST_F(ServiceTest, APostToAPlainHttpAddressIsRefusedBeforeAnythingIsSent) {
    PlainListener plain;
    std::string reply;
    EXPECT_EQ(HttpPostXml(plain.Url("/msh"), "<Password>secret pw</Password>", &reply), TNC_SecurityError);
    // The sign-in path: a ServerURL set by hand in the settings.
    core()->SetProperty("ServerURL", plain.Url("/msh"));
    srvmsg::Message answer;
    // The address goes through GetServerURL, as set in the property above, so the refusal has to
    // hold for a configured address and not just for one handed in directly.
    EXPECT_EQ(PostServerMessage(GetServerURL(), LoginRequest("ann"), &answer), TNC_SecurityError);
    EXPECT_FALSE(plain.Touched());
    EXPECT_TRUE(log_.Contains(kLogError, "not https")) << log_.All();
}

// What a message needs to name the server and the cause: recorded by each failed post, cleared
// by a good one.
TEST_F(ServiceTest, AFailedPostRecordsTheServerAndTheCause) {
    using Cause = net::ServiceFailure::Cause;
    srvmsg::Message reply;
    // Host and port without a scheme, since this is also the form in which the failure record is
    // expected to name the server.
    const std::string closed = "127.0.0.1:" + std::to_string(nettest::ClosedPort());
    const struct {
        std::string url;
        Cause cause;
        std::string host;
    } cases[] = {
        {"https://" + closed + "/msh", Cause::kRefused, closed},
        {"https://tarvo-no-such-host.invalid/Qarn/msh", Cause::kNameNotResolved, "tarvo-no-such-host.invalid"},
        {Url("/status/503"), Cause::kHttpStatus, service_->server().BaseUrl().substr(8)},
        {"http://user:pw@" + closed + "/msh", Cause::kNotSecureAddress, closed},
    };
    for (const auto& c : cases) {
        EXPECT_NE(PostServerMessage(c.url, LoginRequest("ann"), &reply), TNC_OK) << c.url;
        // Read before the next post, which replaces or clears the record.
        const net::ServiceFailure failure = net::LastServiceFailure();
        EXPECT_EQ(failure.cause, c.cause) << c.url;
        EXPECT_EQ(failure.host, c.host) << c.url;
    }
    // The last case was refused before any HTTP exchange, so the 503 recorded by the case before
    // it must not linger.
    EXPECT_EQ(net::LastServiceFailure().http_status, 0);
    ASSERT_EQ(PostServerMessage(Url("/status/503"), LoginRequest("ann"), &reply), TNC_ServerError);
    EXPECT_EQ(net::LastServiceFailure().http_status, 503);
    ASSERT_EQ(PostServerMessage(service_->ServerUrl(), LoginRequest("ann"), &reply), TNC_OK);
    EXPECT_EQ(net::LastServiceFailure().cause, Cause::kNone);

    // The certificate case needs a core that trusts a different authority, so it stands apart from
    // the table and comes last.
    ASSERT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
    StartCore(service_->server().OtherCaFile());
    EXPECT_EQ(PostServerMessage(service_->ServerUrl(), LoginRequest("ann"), &reply), TNC_SecurityError);
    EXPECT_EQ(net::LastServiceFailure().cause, Cause::kCertificate);
}

// Redirects: a post (the password) follows none, to another host least of all; a PUT (the
// session's tokens) neither; a GET a few.
TEST_F(ServiceTest, RedirectsAreNotFollowedWithSecretsAndAreBoundedForGets) {
    // One request per post is the proof: a followed redirect would add a second, either here or at
    // the other host.
    for (const char* path : {"/hostile/redirect-other-host", "/hostile/redirect-loop"}) {
        const std::size_t before = service_->server().Requests().size();
        srvmsg::Message reply;
        EXPECT_EQ(PostServerMessage(Url(path), LoginRequest("ann"), &reply), TNC_ServerError) << path;
        EXPECT_EQ(service_->server().Requests().size(), before + 1) << path;
    }
    const std::string data(1000, 'p');
    MemoryDataSource source(data.data(), data.size(), false);
    EXPECT_EQ(HttpPut(Url("/hostile/redirect-other-host"), &source, nullptr, nullptr, nullptr, nullptr),
              TNC_ServerError);
    // rfind with position 0 matches only at the start, so this looks for a Host header that begins
    // with "localhost". The list holds everything since the test began and so covers the posts and
    // the PUT together.
    for (const auto& request : service_->server().Requests()) {
        EXPECT_EQ(request.Header("host").rfind("localhost", 0), std::string::npos) << request.target;
    }

    const std::size_t before = service_->server().Requests().size();
    EXPECT_EQ(HttpGet(Url("/hostile/redirect-loop"), nullptr, nullptr), TNC_Error);
    // The first request plus kMaxGetRedirects followed ones; the next redirect is not taken and
    // the GET ends with TNC_Error.
    EXPECT_EQ(service_->server().Requests().size(), before + 1 + kMaxGetRedirects);
}

// `text` packed as gzip.
std::string Gzip(const std::string& text) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer in place of
    // its own.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
    // the stream without a loop. The resize below trims the buffer to the bytes written.
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Restores the real reply limit when a test ends.
struct ReplyLimit {
    explicit ReplyLimit(std::size_t bytes) { TEST_SetServiceReplyLimit(bytes); }
    // Zero stands for the built-in limit. Being in a destructor, the reset also happens when a
    // failed ASSERT leaves the test early.
    ~ReplyLimit() { TEST_SetServiceReplyLimit(0); }
};

TEST_F(ServiceTest, AReplyIsKeptUpToTheLimitAndNoFurther) {
    constexpr std::size_t kLimit = 1 << 20;
    const ReplyLimit limit(kLimit);
    // A complete reply on its own. XML allows white space after the root element, so trailing
    // spaces bring it to an exact size without changing what it says.
    const std::string head =
        "<?xml version=\"1.0\"?><message><response><ClientLoginResponse><ClientGUID>G</ClientGUID>"
        "<RouterHostname>r</RouterHostname><RouterPort>1</RouterPort><IsFirewalled>false"
        "</IsFirewalled></ClientLoginResponse></response></message>";
    // The size must be at least that of head; a smaller one would wrap the unsigned subtraction
    // into a huge count.
    auto padded = [&](std::size_t size) { return head + std::string(size - head.size(), ' '); };
    service_->SetRoute("/at-limit", [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.body = padded(kLimit);
        return r;
    });
    service_->SetRoute("/over-limit", [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.body = padded(kLimit + 1);
        return r;
    });
    // The service may pack its replies: that still reads, at the limit too.
    service_->SetRoute("/packed", [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.headers.push_back({"Content-Encoding", "gzip"});
        // The limit counts unpacked bytes: this body is tiny on the wire and unpacks to exactly
        // kLimit, which must still pass.
        r.body = Gzip(padded(kLimit));
        return r;
    });
    std::string reply;
    EXPECT_EQ(HttpPostXml(Url("/at-limit"), "<message/>", &reply), TNC_OK);
    EXPECT_EQ(reply.size(), kLimit);
    // One byte more than the limit fails the whole post; the reply is not cut short and handed on
    // as if it were complete.
    EXPECT_EQ(HttpPostXml(Url("/over-limit"), "<message/>", &reply), TNC_Error);
    srvmsg::Message message;
    ASSERT_EQ(PostServerMessage(Url("/packed"), LoginRequest("ann"), &message), TNC_OK) << log_.All();
    ASSERT_TRUE(message.response && message.response->ClientLoginResponse);
    EXPECT_EQ(message.response->ClientLoginResponse->ClientGUID, "G");
}

// Replies made to exhaust the client's memory end at the limit: one without end, one that
// announces 2 GiB, a small gzip body that unpacks to 4 GiB. Each stops within a few times the
// limit of bytes sent, so the run stays short.
TEST_F(ServiceTest, HostileRepliesEndAtTheLimit) {
    constexpr std::size_t kLimit = 1 << 20;
    const ReplyLimit limit(kLimit);
    for (const char* path : {"/hostile/endless", "/download/2147483648", "/hostile/gzip/4294967296"}) {
        srvmsg::Message reply;
        EXPECT_EQ(PostServerMessage(Url(path), LoginRequest("ann"), &reply), TNC_Error) << path;
    }
    // 1 << 20 is the 1048576 in the message, so the refusal is known to come from the limit set
    // here and not from a timeout or a parse error.
    EXPECT_TRUE(log_.Contains(kLogWarning, "Server reply refused: longer than 1048576 bytes.")) << log_.All();
}

// A reply dripped a byte at a time never stalls; the post still ends, at its total time (four
// stall times).
TEST_F(ServiceTest, ADrippedReplyEndsAtThePostsTotalTime) {
    // One stall second makes the total four, which keeps the test short.
    TEST_SetHttpStallSeconds(1);
    std::string reply;
    EXPECT_EQ(HttpPostXml(Url("/hostile/drip"), "<message/>", &reply), TNC_Error);
    // The setting outlives the test, so it is put back by hand. The check above is an EXPECT, so a
    // failure there still reaches this line.
    TEST_SetHttpStallSeconds(45);
    // 28 is libcurl's CURLE_OPERATION_TIMEDOUT, which shows that the clock ended the post and not
    // the server.
    EXPECT_TRUE(log_.Contains(kLogInfo, "(CURLE: 28)")) << log_.All();
}

// Posts run one after another, so each finds the connection of the one before it idle. A
// connection opened per post would count 20.
TEST_F(ServiceTest, PostsReuseOnePooledConnection) {
    for (int i = 0; i < 20; ++i) {
        srvmsg::Message reply;
        ASSERT_EQ(PostServerMessage(service_->ServerUrl(), LoginRequest("ann"), &reply), TNC_OK);
    }
    EXPECT_EQ(service_->server().ConnectionCount(), 1);
}

// The service knows a signed-in session by the cookie its sign-in reply set: every later post
// carries it, also one the pool sends on a second connection while the first is busy.
TEST_F(ServiceTest, TheSignInCookieGoesWithEveryLaterPostOnEveryConnection) {
    srvmsg::Message reply;
    ASSERT_EQ(PostServerMessage(service_->ServerUrl(), LoginRequest("ann"), &reply), TNC_OK) << log_.All();
    std::mutex mutex;
    std::vector<std::string> cookies;
    service_->SetRoute("/slow", [&](const testsupport::HttpRequest& request) {
        {
            // The two posts overlap, so this handler can run on two threads at once. The lock is
            // dropped before the sleep; holding it would make the handlers take turns.
            std::lock_guard<std::mutex> hold(mutex);
            cookies.push_back(request.Header("cookie"));
        }
        // Keeps the first connection busy long enough for the second post to find none idle and
        // open its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return testsupport::HttpResponse{};
    });
    auto post = [this] {
        srvmsg::Message ignored;
        // The result does not matter: the empty reply cannot be read as a message, and only the
        // cookie the server saw is of interest.
        PostServerMessage(Url("/slow"), LoginRequest("ann"), &ignored);
    };
    std::thread first(post), second(post);
    first.join();
    second.join();
    // One post reuses the connection the sign-in opened, the other opens a new one: two in all.
    // Without the second, the cookie check would say nothing about fresh connections.
    EXPECT_EQ(service_->server().ConnectionCount(), 2) << "the two posts overlapped";
    ASSERT_EQ(cookies.size(), 2u);
    for (const std::string& cookie : cookies) EXPECT_EQ(cookie, "TarvoSession=" + service_->GuidOf("ann"));
}

// Records its one call; counts its destruction.
class RecordingServerHandler : public IServerRequestEventHandler {
  public:
    RecordingServerHandler(std::promise<int>* done, bool own) : done_(done), own_(own) {}
    // The promise is fulfilled here and not in the callbacks, so a ready future means the handler
    // has both been called and been deleted. A second deletion would not pass quietly.
    ~RecordingServerHandler() override { done_->set_value(result_); }
    void OnServerResponse(srvmsg::Message* request, srvmsg::Message* reply) override {
        result_ = reply->response && reply->response->ClientLoginResponse ? TNC_OK : TNC_Error;
        if (own_) {
            delete request;
            delete reply;
        }
    }
    // An error brings no reply, so the request is the only message to free.
    void OnServerError(srvmsg::Message* request, int result) override {
        result_ = result;
        if (own_) delete request;
    }

  private:
    // Borrowed: the promise belongs to the test and must outlive the handler.
    std::promise<int>* done_;
    bool own_;
    // Not an expected result, so a handler destroyed without being called shows up as 99.
    int result_ = 99;
};

TEST_F(ServiceTest, QueuedRequestsCallTheirHandlerOnceUnderEitherOwnershipPolicy) {
    for (int policy : {1, 0}) {
        // Under policy 0 the handler frees the messages; under 1 it leaves them alone, as they are
        // then not its own. A wrong match would free them twice or leak them.
        core()->SetIntProperty("DeleteRequestResponseObjectPolicy", policy);
        std::promise<int> ok, failed;
        core()->SendServerRequest(new srvmsg::Message(LoginRequest("ann")),
                                  new RecordingServerHandler(&ok, policy == 0));
        // Waits until the first handler is gone, so the change of ServerURL below cannot reach a
        // request still in flight.
        ASSERT_EQ(ok.get_future().get(), TNC_OK) << policy;
        core()->SetProperty("ServerURL", Url("/status/500"));
        core()->SendServerRequest(new srvmsg::Message(LoginRequest("ann")),
                                  new RecordingServerHandler(&failed, policy == 0));
        EXPECT_EQ(failed.get_future().get(), TNC_ServerError) << policy;
        // Restores the address for the second round, whose first request has to succeed again.
        core()->SetProperty("ServerURL", service_->ServerUrl());
    }
}

TEST_F(ServiceTest, ShutdownAbortsARunningPostInsteadOfWaitingForIt) {
    service_->SetRoute("/slow", [](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        // Far longer than the test should take; a shutdown that waited for the reply would be
        // plain to see.
        r.delay_ms = 30000;
        return r;
    });
    auto post = std::async(std::launch::async, [this] {
        std::string reply;
        return HttpPostXml(Url("/slow"), "<message/>", &reply);
    });
    while (service_->server().Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above waits until the double has the request, so the shutdown meets a post waiting
    // for its reply and not one that has yet to start.
    ASSERT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
    EXPECT_EQ(post.get(), TNC_Aborted);
}

}  // namespace
