// IPv4 socket addresses and sockets for the network code: discovery broadcasts, the
// routing-server connection and peers. Results are the layer's small codes (OsResult);
// Bind, Connect, SetBroadcast and SetReuseAddress answer 0 on success and 1 on failure.
//
// A COsSocket holds no socket as -1 (0 is a valid descriptor on POSIX). Sends never raise
// SIGPIPE when the peer has gone; waits use poll, so any descriptor number works.
//
// Ownership: a COsSocket owns its descriptor and closes it when destroyed.
// Threading: sockets and addresses are not shared between threads by their users.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

enum OsResult : int {
    kOsOk = 0,
    kOsFailed = 1,    // error, select failure, peer closed, time-out while sending
    kOsNoSocket = 2,  // no socket was created
    kOsHostNotFound = 3,
    kOsRecvTimeout = 4,  // time-out while receiving
};

class COsSockAddr {
  public:
    // Address 0.0.0.0, port 0, family AF_INET.
    COsSockAddr();
    virtual ~COsSockAddr() = default;

    // The first IPv4 address the resolver gives for `host` (the port is kept);
    // kOsHostNotFound when there is none.
    int Resolve(const std::string& host);
    int SetAnyAddress();
    int SetBroadcastAddress();
    int SetPort(std::uint16_t port);               // host byte order in, network order kept
    int GetAddress(std::uint32_t* address) const;  // host byte order
    std::uint16_t GetPort() const;                 // host byte order
    // "a.b.c.d", most significant byte first.
    int ToString(std::string* text) const;

    const sockaddr_in& Raw() const { return addr_; }
    sockaddr_in* MutableRaw() { return &addr_; }

  private:
    sockaddr_in addr_;
};

class COsSocket {
  public:
    COsSocket() = default;
    virtual ~COsSocket();
    COsSocket(const COsSocket&) = delete;
    COsSocket& operator=(const COsSocket&) = delete;

    // A stream (TCP) or datagram (UDP) socket, replacing one held before; kOsNoSocket when
    // the system refuses.
    int CreateTcp();
    int CreateUdp();
    int Close();
    bool IsOpen() const { return fd_ >= 0; }
    int GetHandle() const { return fd_; }

    int Bind(const COsSockAddr& address);
    int Connect(const COsSockAddr& address);
    // The socket's pending error (SO_ERROR).
    int GetError() const;
    // The byte count, or -1 on error.
    long RecvFrom(void* buffer, std::size_t size, COsSockAddr* from);
    long SendTo(const void* data, std::size_t length, const COsSockAddr& to);
    // Sends every byte; with `seconds` > 0 each wait for the socket to become writable is
    // bounded by it. kOsOk or kOsFailed.
    int SendAll(const void* data, std::size_t length, int seconds);
    // Receives exactly `length` bytes; with `seconds` > 0 each wait for data is bounded by
    // it. kOsOk, kOsRecvTimeout, or kOsFailed (error, or the peer closed).
    int RecvAll(void* buffer, std::size_t length, int seconds);
    int SetBroadcast(bool on);
    int SetReuseAddress(bool on);

  private:
    int Create(int type);
    int SetFlag(int option, bool on);

    int fd_ = -1;
};
