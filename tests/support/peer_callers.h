// What the tests and benchmarks of the peer edge send as other clients would: a connection to
// a peer server from a loopback address of the caller's choosing (so that each caller counts as
// an address of its own), and the texts of a few peer requests; and a peer's endpoint that takes
// every connection and byte sent to it and never answers (a contact's program whose calls hang).
//
// Threading: no shared state; SilentEndpoint reads on a thread of its own, port() and
// connections() from any.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messages/peermsg_action.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"

namespace testsupport {

// A connection to 127.0.0.1:`port` from the loopback address `from` (dotted); -1 when it
// could not be made.
inline int ConnectFromLoopback(const std::string& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The text of a comment `comment_guid` on the picture `picture`.
inline std::string CommentText(const std::string& comment_guid, const std::string& picture) {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->SendComment = std::make_unique<peermsg::SendComment>();
    message.request->SendComment->CommentGUID = comment_guid;
    message.request->SendComment->ToFileGuid = picture;
    message.request->SendComment->Message = "lovely light";
    return SerializeToString(message);
}

// The text of a question for the online status.
inline std::string StatusQuestionText() {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    return SerializeToString(message);
}

// The text of a request for the picture `picture` at its full size.
inline std::string PictureRequestText(const std::string& picture) {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    peermsg::RequestImageInfo info;
    info.FileGUID = picture;
    info.Token = "t";
    message.request->RequestImage->RequestImageInfo.push_back(info);
    return SerializeToString(message);
}

// A socket listening on 127.0.0.1 at a port the system chose, which goes to `*port`.
inline int ListenOnLoopback(int* port, int backlog = 128) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(fd, backlog);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    *port = ntohs(addr.sin_port);
    return fd;
}

class SilentEndpoint {
  public:
    SilentEndpoint() {
        listener_ = ListenOnLoopback(&port_);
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
