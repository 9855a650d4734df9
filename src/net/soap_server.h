// SoapServer: the listening side of the peer service. It accepts connections on the peer port
// (HTTPPort), serves each on a worker of its own pool ("SoapServerThreadPool", 2 threads at
// start, at most 500, each with a small stack, idle ones ending) and turns the four operations into calls of
// the core's ITarvoNetEventHandler: every incoming document's signature is judged and the
// verdict handed on, every answer is signed. Pictures are streamed between the connection and
// the handler's sources and sinks; a picture pushed to us counts only once the request that
// carried it is verified (its sink is written first and kept or dropped after the check).
//
// Threading: Bind, then Serve on the core's "SoapServerThread"; Stop, IsRunning and
// AbortConnections from any other thread. Stop never takes the core lock while it waits, so a
// worker that needs the core (properties, log) always finishes; blocked workers are woken by
// shutting their sockets down. The core owns the server (net_core.h's ISoapServer).
#pragma once

#include <cstddef>
#include <memory>

#include "net/net_core.h"

// A connection waits in the accept loop, without a worker, until the head and the SOAP envelope
// of its request have come whole (and again between the requests of a kept-alive connection);
// only then a worker serves it. So slow or idle callers, and callers whose bodies drip, cost a
// socket each, not a thread. The reading limits of a request (idle read, deadlines, sizes) are
// in peer_request_reader.h.
//
// Workers serving one remote address (an IPv6 caller counts by its /64 network) at once; its
// further requests wait in the room until one of them is done. Enough for a peer's parallel
// picture transfers and for many quick requests from one host (the loopback included).
inline constexpr int kMaxBusyConnectionsPerAddress = 32;
// Connections of one address that wait past the grace below without a whole request (idle
// kept-alive ones, or slow ones); a new connection from it closes the oldest beyond this.
// A peer keeps at most 4 idle connections per endpoint.
inline constexpr int kMaxSlowConnectionsPerAddress = 16;
inline constexpr int kSlowConnectionGraceSeconds = 2;
// Waiting connections in all; beyond it the one waiting longest is closed.
inline constexpr int kMaxWaitingConnections = 2048;
// The bytes the waiting connections may hold in all (their heads and envelopes); beyond it the
// unfinished one holding most is closed.
inline constexpr std::size_t kMaxWaitingBytes = 128u << 20;
// Workers serving requests whose pictures are still coming (a DIME body after its envelope):
// these may drip for long, so some workers are always left for requests read whole.
inline constexpr int kMaxStreamingWorkers = 384;
// A worker beyond the first two ends after waiting this long for a job.
inline constexpr int kWorkerIdleSeconds = 30;

class SoapServer : public ISoapServer {
  public:
    SoapServer();
    ~SoapServer() override;

    bool Bind(int port) override;
    void Serve() override;
    // TNC_NotRunning when not serving or already stopping.
    int Stop() override;
    bool IsRunning() override;
    void AbortConnections() override;

    // The port bound; -1 before Bind.
    int port() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The factory the core uses when none is set.
std::unique_ptr<ISoapServer> MakeSoapServer();
