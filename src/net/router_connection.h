// RouterConnection: the one outgoing TCP link of a firewalled client to its routing server.
// The server relays peer requests over it (answered with signed replies) and delivers
// pictures that peers send through it; pings keep it alive and a lost link is tried again
// every RouterReconnectInterval seconds, MaxRouterReconnectAttempt times in a row, before
// ITarvoNetEventHandler::OnRouterError reports the last result. A link that got through the
// negotiation resets that count.
//
// Threading: one thread ("RouterConnectionThread", started by Start) reads and writes the
// socket, runs the event handler's calls and owns the map of open transfers. Stop may come
// from any thread: it shuts the socket down so that a blocked read or connect wakes, and the
// router thread closes it. Start, Stop and Join are called from one thread at a time (the
// core's owner).
//
// Ownership: owned by the core; it reads the core's properties and calls the core's event
// handler and contact database, which outlive it. Sinks of open transfers are the event
// handler's; every one is closed (as failed when unfinished) before the link's end is final.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "net/router_frame.h"

class TarvoNetCore;
class CLiveDataSink;

class RouterConnection {
  public:
    explicit RouterConnection(TarvoNetCore& core);
    ~RouterConnection();
    RouterConnection(const RouterConnection&) = delete;
    RouterConnection& operator=(const RouterConnection&) = delete;

    // Starts the router thread unless one runs already (which then uses the RouterHost and
    // RouterPort properties at its next attempt).
    void Start();
    // TNC_OK when a router thread was running and is now told to end (no retry follows);
    // TNC_NotRunning otherwise.
    int Stop();
    // Waits for the router thread to end.
    void Join();
    bool IsRunning();
    bool IsOpen();

    // One pass: connect, negotiate, serve. TNC_ConnectError, TNC_NegotiateError,
    // TNC_CleanDisconnect or TNC_UncleanDisconnect; *negotiated tells whether the link got
    // through the negotiation.
    int ConnectAndServe(const std::string& host, int port, bool* negotiated);

    // Time-outs in seconds of the connect, the whole negotiation (sending it and waiting for
    // the answer, pings in between included) and every write.
    static constexpr int kConnectTimeout = 30;
    static constexpr int kNegotiateTimeout = 30;
    static constexpr int kWriteTimeout = 30;
    // Test hook: the negotiation's deadline in milliseconds; 0 restores kNegotiateTimeout.
    static void TEST_SetNegotiateDeadline(int milliseconds);

  private:
    class SocketStream;
    struct Transfer {
        CLiveDataSink* sink = nullptr;
        std::int64_t size = 0;
        std::int64_t written = 0;
    };

    void ThreadMain();
    int Connect(const std::string& host, int port);
    int Negotiate();
    int Serve();
    void CloseSocket();
    bool Send(const RawRouterFrame& frame);
    void OnRelayedRequest(const RawRouterFrame& frame);
    void OnTransferStart(const RawRouterFrame& frame);
    void OnTransferData(const RawRouterFrame& frame);
    void OnTransferEnd(const RawRouterFrame& frame);
    void FailTransfer(std::int32_t id, const char* reason);
    void FailOpenTransfers();
    bool Stopping();

    TarvoNetCore& core_;
    std::mutex mutex_;  // guards fd_ (its value; only the router thread uses the socket), stop_, running_
    std::condition_variable wake_;
    int fd_ = -1;
    bool stop_ = false;
    bool running_ = false;
    std::thread thread_;
    std::map<std::int32_t, Transfer> transfers_;  // router thread only
};
