// Small POSIX socket steps shared by the routing-server link and local discovery: waiting on
// one descriptor with a time-out, a connect bounded in time, and an error's system text.
//
// Threading: stateless; each call works on the descriptor it is given.
#pragma once

#include <sys/socket.h>

#include <string>

// poll() on one descriptor, retried on EINTR: >0 ready, 0 timed out, <0 failed. A negative
// time-out waits without end.
int PollSocket(int fd, short events, int timeout_ms);

// Connects `fd` (made non-blocking here and left so) within `timeout_seconds`; on failure
// false with the errno value in *error (ETIMEDOUT when the time ran out).
bool ConnectSocketWithin(int fd, const sockaddr* address, socklen_t length, int timeout_seconds, int* error);

// The system's text for an errno value.
std::string SystemErrorText(int error);
