// Peers on 127.0.0.1 for the tests and benchmarks of the peer edge: a connection to a port,
// and an endpoint that takes every connection and byte sent to it and never answers (a
// contact's program whose calls hang).
//
// Threading: SilentEndpoint reads on a thread of its own; port() and connections() from any.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace testsupport {

// A blocking connection to 127.0.0.1:port; -1 when none is made.
inline int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class SilentEndpoint {
  public:
    SilentEndpoint() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(addr);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener_, 64);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~SilentEndpoint() {
        stop_ = true;
        thread_.join();
        for (int fd : connections_) close(fd);
        close(listener_);
    }
    SilentEndpoint(const SilentEndpoint&) = delete;
    SilentEndpoint& operator=(const SilentEndpoint&) = delete;
    int port() const { return port_; }
    int connections() const { return accepted_.load(); }

  private:
    void Loop() {
        char buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            // A connection the user's side closed is let go: it would stay readable for ever.
            std::vector<int> open;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents && read(fds[i].fd, buffer, sizeof buffer) <= 0) {
                    close(fds[i].fd);
                    continue;
                }
                open.push_back(fds[i].fd);
            }
            connections_.swap(open);
            if (fds[0].revents & POLLIN) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    connections_.push_back(fd);
                    ++accepted_;
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> connections_;  // the reading thread's own
    std::thread thread_;
};

}  // namespace testsupport
