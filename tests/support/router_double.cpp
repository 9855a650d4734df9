/*
 * Listens on a loopback port and serves each accepted link on its own thread, which reads a frame,
 * answers it according to the switches the test has set, and records it. The accept loop, the link
 * threads and the test's calls meet in one mutex-guarded state, and a condition variable wakes the
 * waiting calls when a frame has been handled or a link has ended. Frames the test pushes go out
 * under that same mutex, so they cannot mix with an automatic answer. Shutdown wakes the blocked
 * threads through their sockets, then joins them.
 */
#include "router_double.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace testsupport {

namespace {

constexpr std::uint32_t kMagic = 0x4CBEB49A;
constexpr std::uint32_t kAck = 1;
constexpr std::uint32_t kRefusal = 2;
constexpr std::uint32_t kNegotiation = 3;
constexpr std::uint32_t kPing = 11;
constexpr std::uint32_t kMaxPayload = 2 * 1048576;

// recv may hand over fewer bytes than asked, so it loops until the length is filled. A peer that
// closes midway gives false, and the buffer then holds only part of the data.
bool ReadAll(int fd, void* buffer, std::size_t length) {
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t n = ::recv(fd, out, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Most significant byte first: 00 00 01 02 gives 258. The widening to 32 bits unsigned comes
// before the shift, since a top byte of 0x80 or more would overflow a signed int.
std::uint32_t Word(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Three big-endian words (magic, kind, payload length), then the payload: "abc" makes 15 bytes,
// the third word being 00 00 00 03.
std::string RouterDouble::Encode(std::uint32_t kind, const std::string& payload) {
    std::string out;
    for (std::uint32_t word : {kMagic, kind, static_cast<std::uint32_t>(payload.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((word >> shift) & 0xFF));
    }
    return out + payload;
}

RouterDouble::RouterDouble() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero at bind, so the system picks a free one and getsockname tells which.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    // Set before the thread starts, because Run reads it without the lock.
    listen_fd_ = fd;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

RouterDouble::~RouterDouble() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        for (int fd : links_) ::shutdown(fd, SHUT_RDWR);
        if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    }
    // Joined with the mutex released, since ending link threads need it to take themselves off the
    // list. The listening socket is closed only after the join, while nothing can still be
    // accepting on it.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void RouterDouble::SetRefuseNegotiation(bool refuse) {
    std::lock_guard<std::mutex> hold(mutex_);
    refuse_ = refuse;
}

void RouterDouble::SetIgnoreNegotiation(bool ignore) {
    std::lock_guard<std::mutex> hold(mutex_);
    ignore_negotiation_ = ignore;
}

void RouterDouble::SetAnswerPings(bool answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    answer_pings_ = answer;
}

int RouterDouble::Connections() {
    std::lock_guard<std::mutex> hold(mutex_);
    return connections_;
}

std::vector<std::string> RouterDouble::Negotiations() {
    std::lock_guard<std::mutex> hold(mutex_);
    return negotiations_;
}

bool RouterDouble::WaitForNegotiations(std::size_t count, int timeout_seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Refused and ignored negotiations don't count here, though Negotiations() lists them: one
    // refused and one acknowledged give two payloads but a count of one.
    return changed_.wait_for(hold, std::chrono::seconds(timeout_seconds),
                             [&] { return negotiated_ >= count; });
}

bool RouterDouble::WaitForFrame(std::uint32_t kind, Frame* frame, int timeout_seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    bool found = false;
    changed_.wait_for(hold, std::chrono::seconds(timeout_seconds), [&] {
        for (auto it = received_.begin(); it != received_.end(); ++it) {
            if (it->kind == kind) {
                *frame = *it;
                received_.erase(it);
                found = true;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool RouterDouble::WaitForLinkClosed(int timeout_seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    // True at once if no link was ever accepted.
    return changed_.wait_for(hold, std::chrono::seconds(timeout_seconds), [&] { return links_.empty(); });
}

bool RouterDouble::Send(std::uint32_t kind, const std::string& payload) {
    return SendRaw(Encode(kind, payload));
}

bool RouterDouble::SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    return link_fd_ >= 0 && WriteAll(link_fd_, bytes);
}

void RouterDouble::DropLink() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only shuts the socket down; the link's own thread then sees the end of the stream, unlists
    // it and closes it.
    if (link_fd_ >= 0) ::shutdown(link_fd_, SHUT_RDWR);
}

void RouterDouble::Run() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (stopping_) {
                if (fd >= 0) ::close(fd);
                break;
            }
            if (fd < 0) continue;
            link_fd_ = fd;
            links_.push_back(fd);
            ++connections_;
        }
        link_threads_.emplace_back([this, fd] {
            ServeLink(fd);
            std::lock_guard<std::mutex> hold(mutex_);
            std::erase(links_, fd);
            // The newest link still open takes over: with 5 and 7 open, the end of 7 makes 5
            // current, while the end of 5 changes nothing.
            if (link_fd_ == fd) link_fd_ = links_.empty() ? -1 : links_.back();
            ::close(fd);
            changed_.notify_all();
        });
    }
    for (std::thread& t : link_threads_) t.join();
}

void RouterDouble::ServeLink(int fd) {
    for (;;) {
        unsigned char header[12];
        if (!ReadAll(fd, header, sizeof(header)) || Word(header) != kMagic) return;
        const std::uint32_t kind = Word(header + 4);
        const std::uint32_t length = Word(header + 8);
        // Checked before the payload is allocated, so a bad length word cannot ask for gigabytes.
        if (length > kMaxPayload) return;
        std::string payload(length, '\0');
        if (length > 0 && !ReadAll(fd, payload.data(), length)) return;
        // Taken only after the whole frame is read, so a silent client never blocks the test's
        // calls.
        std::lock_guard<std::mutex> hold(mutex_);
        if (kind == kNegotiation) {
            negotiations_.push_back(payload);
            if (ignore_negotiation_) {
                changed_.notify_all();
                continue;
            }
            if (refuse_) {
                WriteAll(fd, Encode(kRefusal, ""));
                changed_.notify_all();
                return;
            }
            WriteAll(fd, Encode(kAck, ""));
            ++negotiated_;
        } else {
            if (kind == kPing && answer_pings_) WriteAll(fd, Encode(kAck, ""));
            received_.push_back(Frame{kind, payload});
        }
        changed_.notify_all();
    }
}

}  // namespace testsupport
