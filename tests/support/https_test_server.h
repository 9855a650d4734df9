// A small HTTPS server on 127.0.0.1 for tests: it makes a CA and a server certificate (for
// 127.0.0.1 and localhost) when it starts, writes the CA to a file the client can trust,
// answers each request through a handler and records the exact bytes of every request.
// Keep-alive connections are kept, so a client's pooled connection is seen as one.
//
// Threading: one accept thread and one thread per connection; the handler runs on the
// connection's thread and must be thread-safe. Records are read under a lock. Stop (or the
// destructor) closes every connection and joins every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string raw;  // the request exactly as received (head and body)
    int connection = 0;
    std::string Header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is `stream_size` bytes made by `stream` (offset, buffer, length).
    std::int64_t stream_size = -1;
    std::function<void(std::int64_t offset, char* buffer, std::size_t length)> stream;
    // When set, the body has no announced length: `produce` fills the buffer and returns how
    // many bytes it made (0 ends the body), and the connection is closed after it. Made piece
    // by piece, so an endless or huge body never sits in memory; the loop also ends when the
    // client goes away or the server stops.
    std::function<std::size_t(char* buffer, std::size_t capacity)> produce;
    // Milliseconds to wait before answering (for stall tests).
    int delay_ms = 0;
};

class HttpsTestServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Makes the certificates in `folder` ("ca.pem", "other-ca.pem": a CA that did not sign
    // the server) and listens on 127.0.0.1 at `port` (0: any free port).
    HttpsTestServer(const std::string& folder, Handler handler, int port = 0);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::string& CaFile() const { return ca_file_; }
    const std::string& OtherCaFile() const { return other_ca_file_; }

    std::vector<HttpRequest> Requests();
    int ConnectionCount() const { return connections_.load(); }
    void Stop();

  private:
    void AcceptLoop();
    void Serve(int fd, int id);

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::string ca_file_;
    std::string other_ca_file_;
    void* ctx_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread accept_thread_;
    std::mutex mutex_;  // guards requests_, threads_, fds_
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
};

}  // namespace testsupport
