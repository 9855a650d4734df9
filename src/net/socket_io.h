// Small POSIX socket steps shared by the routing-server link, the peer calls and local
// discovery: waiting on one descriptor with a time-out, a connect bounded in time, sending small
// writes at once, and an error's system text.
//
// Threading: stateless; each call works on the descriptor it is given.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>

// poll() on one descriptor, retried on EINTR: >0 ready, 0 timed out, <0 failed. A negative
// time-out waits without end.
int PollSocket(int fd, short events, int timeout_ms);

// Connects `fd` (made non-blocking here and left so) within `timeout_seconds`; on failure
// false with the errno value in *error (ETIMEDOUT when the time ran out).
bool ConnectSocketWithin(int fd, const sockaddr* address, socklen_t length, int timeout_seconds, int* error);

// Turns Nagle's algorithm off on a connected TCP socket. A peer message ends in small writes
// (the last chunk, the DIME record's end); held back behind an unacknowledged segment, they
// wait out the other side's delayed acknowledgement (~40 ms) at the end of every exchange.
// False when the option cannot be set (not a TCP socket).
bool SetNoDelay(int fd);

// Whether a write is an HTTP chunk's size line as a chunked writer sends it ahead of the
// chunk: hexadecimal digits and CRLF, with the CRLF that ends the chunk before them after the
// first. The closing zero-size line is not one: nothing follows it. A size line may then wait
// for its chunk (MSG_MORE) instead of going out as a packet of its own.
bool IsHttpChunkSizeLine(const char* data, std::size_t length);

// The system's text for an errno value.
std::string SystemErrorText(int error);
