/*
 * Bounds connects and waits by time and prepares sockets for small writes. ConnectSocketWithin
 * starts a non-blocking connect, leaves the waiting to PollSocket and then asks the socket how the
 * attempt ended. No state is kept between calls.
 */
#include "net/socket_io.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

int PollSocket(int fd, short events, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so a retry after a signal gets only the time left: interrupted
    // 300 ms into a 1000 ms wait, the next poll waits about 700 ms. A negative time-out never
    // reads it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{fd, events, 0};
        int wait = timeout_ms;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool ConnectSocketWithin(int fd, const sockaddr* address, socklen_t length, int timeout_seconds, int* error) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        *error = errno;
        return false;
    }
    if (::connect(fd, address, length) == 0) return true;
    // After EINTR the connect carries on in the background, so it is waited for just like
    // EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) {
        *error = errno;
        return false;
    }
    const int ready = PollSocket(fd, POLLOUT, timeout_seconds * 1000);
    if (ready == 0) {
        *error = ETIMEDOUT;
        return false;
    }
    if (ready < 0) {
        *error = errno;
        return false;
    }
    int result = 0;
    socklen_t size = sizeof(result);
    // Writable only means that the attempt ended; SO_ERROR tells how, for example with
    // ECONNREFUSED.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) < 0) result = errno;
    if (result != 0) {
        *error = result;
        return false;
    }
    // A socket shut down by a stopping thread reports writable without an error.
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) < 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool SetNoDelay(int fd) {
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof(buffer));
    return text ? text : "";
}

bool IsHttpChunkSizeLine(const char* data, std::size_t length) {
    if (length > 24) return false;
    // Skips the CRLF that closes the chunk before. For "\r\n1F4\r\n" (7 bytes) the digits run from
    // 2 to 5, and 5 + 2 equals the length, so it matches; "0\r\n" fails for want of a nonzero
    // digit.
    std::size_t i = length >= 2 && data[0] == '\r' && data[1] == '\n' ? 2 : 0;
    const std::size_t digits = i;
    bool nonzero = false;
    for (; i < length && std::isxdigit(static_cast<unsigned char>(data[i])); ++i) nonzero |= data[i] != '0';
    return i > digits && nonzero && i + 2 == length && data[i] == '\r' && data[i + 1] == '\n';
}
