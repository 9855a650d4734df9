// Requests to the central service over HTTPS: the process's pool of HTTP handles (owned by
// TarvoNetCore), the XML POST, the mapping of transfer errors to result codes and the work
// item that runs a queued server request.
//
// Every handle verifies the peer's certificate and host name; the CA bundle is the file the
// CertificatePath property names when that file exists, else the system's store. A transfer
// ends when no byte moved for the stall time (45 s), not after a total time.
//
// What a hostile or broken server can make the client do is bounded: a reply read into
// memory (the service's XML, an upload's answer) stops at ServiceReplyLimit() bytes after
// decoding, and one that announces more is refused before its body is read; only gzip is
// offered as a content encoding; a POST ends after four stall times (180 s) in all, however
// its reply trickles in. A POST (it carries the password and tickets) goes only to
// an https address and follows no redirect; a GET follows at most kMaxGetRedirects, to https
// only.
//
// Threading: any thread may post or transfer; a handle is used by one thread between Acquire
// and Release. ServerConnectionPool::Shutdown aborts running transfers, then waits for every
// handle to come back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_core.h"

struct HttpHandle;

class ServerConnectionPool {
  public:
    // Null when the share object cannot be made.
    static std::unique_ptr<ServerConnectionPool> Create();
    ~ServerConnectionPool();

    // A handle set up for the service, or null (none can be made, or the pool is stopping).
    HttpHandle* Acquire();
    void Release(HttpHandle* handle);
    // Aborts running transfers, waits for every handle, frees them.
    void Shutdown();
    int OutstandingCount();
    bool IsStopping();

  private:
    ServerConnectionPool() = default;
    struct Share;

    std::mutex mutex_;  // guards everything below
    std::condition_variable returned_;
    std::vector<HttpHandle*> idle_;  // most recently returned last
    std::unique_ptr<Share> share_;
    std::string user_agent_;
    std::string ca_path_;
    bool configured_ = false;
    bool stopping_ = false;
    int outstanding_ = 0;
};

// Starts and stops the HTTP library (once per process, by the core).
bool HttpLibraryStartup();
void HttpLibraryCleanup();

// The libcurl result as a TNC_ code, logged when not 0.
int MapCurlResult(int curl_result);

// The most bytes of a reply kept in memory: the largest document the XML reader takes.
std::size_t ServiceReplyLimit();
inline constexpr long kMaxGetRedirects = 5;

// POSTs `body` to `url`; *reply gets the reply body. TNC_OK only for status 200; another
// status (a redirect included) is TNC_ServerError; transfer failures their mapped code; a
// reply over ServiceReplyLimit() TNC_Error; no pool or handle TNC_Error; an address that is
// not https TNC_SecurityError, with nothing sent.
int HttpPostXml(const std::string& url, const std::string& body, std::string* reply);
// Writes `request`, posts it and reads the reply into `reply` (TNC_SerializationError when
// either cannot be written or read).
int PostServerMessage(const std::string& url, const srvmsg::Message& request, srvmsg::Message* reply);
// A good reply: the exchange succeeded, the reply has a response, and it carries neither a
// GeneralErrorResponse nor an error record.
bool IsGoodServerReply(int result, const srvmsg::Message& reply);
// The code of the reply's first error record; false when it has none.
bool GetServerErrorCode(const srvmsg::Message& reply, int* code);
// The required ServerURL property.
std::string GetServerURL();

// Runs one queued server request (TarvoNetCore::SendServerRequest).
class ServerRequestWorkItem : public ThreadWorkItem {
  public:
    ServerRequestWorkItem(srvmsg::Message* request, IServerRequestEventHandler* handler);
    ~ServerRequestWorkItem() override;
    bool Run() override;
    void Abandon() override;

  private:
    void Finish(int result, srvmsg::Message* reply);
    srvmsg::Message* request_;
    IServerRequestEventHandler* handler_;
};

// Test hook: the stall time (seconds without progress that end a transfer), 45 by default.
void TEST_SetHttpStallSeconds(int seconds);
// Test hook: the reply limit in bytes; 0 restores the real one.
void TEST_SetServiceReplyLimit(std::size_t bytes);
