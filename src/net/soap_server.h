// SoapServer: the listening side of the peer service. It accepts connections on the peer port
// (HTTPPort), serves each on a worker of its own pool ("SoapServerThreadPool", 2 threads at
// start, at most kMaxWorkers, each with a small stack, idle ones ending) and turns the four
// operations into calls of the core's ITarvoNetEventHandler: every incoming document's signature is judged and the
// verdict handed on, every answer is signed. Pictures are streamed between the connection and
// the handler's sources and sinks; a picture pushed to us counts only once the request that
// carried it is verified (its sink is written first and kept or dropped after the check).
//
// Threading: Bind, then Serve on the core's "SoapServerThread"; Stop, IsRunning and
// AbortConnections from any other thread. Stop never takes the core lock while it waits, so a
// worker that needs the core (properties, log) always finishes; blocked workers are woken by
// shutting their sockets down. The core owns the server (net_core.h's ISoapServer).
#pragma once

#include <chrono>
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
// further requests wait in the room until one of them is done (kMaxWorkerWaitSeconds at most).
// Enough for a peer's parallel picture transfers and for many quick requests from one host (the
// loopback included). When workers are scarce, the address serving the fewest goes first.
inline constexpr int kMaxBusyConnectionsPerAddress = 32;
// Connections of one address that wait past the grace below without a whole request (idle
// kept-alive ones, or slow ones); a new connection from it closes the oldest beyond this.
// A peer keeps at most 4 idle connections per endpoint.
inline constexpr int kMaxSlowConnectionsPerAddress = 16;
inline constexpr int kSlowConnectionGraceSeconds = 2;
// Waiting connections in all; beyond it the address holding most of them gives up its oldest
// (a slow one before one whose request has come whole), so one address filling the room never
// keeps another out: a newcomer from an address holding the most closes its own oldest.
inline constexpr int kMaxWaitingConnections = 2048;
// A request that has come whole waits this long for a worker at most; then it is closed.
inline constexpr int kMaxWorkerWaitSeconds = 30;
// The bytes the waiting connections may hold in all (their heads and envelopes); beyond it the
// unfinished one holding most is closed.
inline constexpr std::size_t kMaxWaitingBytes = 128u << 20;
// Workers serving requests whose pictures are still coming (a DIME body after its envelope):
// these may drip for long, so some workers are always left for requests read whole.
inline constexpr int kMaxStreamingWorkers = 384;
// Workers in all; requests beyond them wait in the room, never in the pool.
inline constexpr int kMaxWorkers = 500;
// An answer still going out this long after its first byte is slow: its caller reads it slowly.
// Slow answers may take this many workers in all (each holds its thread, its toolkit context
// and a picture's read-ahead); beyond it, and whenever a request waits for a worker while all
// are busy, the address holding most slow answers loses its longest-running one, so the
// callers who read their answers always find workers.
inline constexpr int kSlowAnswerGraceSeconds = 2;
inline constexpr int kMaxSlowAnswerWorkers = 128;
// An address with this many slow answers going out gets no further worker until one is done:
// its requests wait in the room (and may time out there), so a caller that sends the same slow
// requests again and again holds no more workers than this.
inline constexpr int kMaxSlowAnswersPerAddress = 8;
// A worker beyond the first two ends after waiting this long for a job.
inline constexpr int kWorkerIdleSeconds = 30;

// The server's limits; the defaults are the constants above. Tests make them small.
struct SoapServerLimits {
    int max_workers = kMaxWorkers;
    int max_busy_per_address = kMaxBusyConnectionsPerAddress;
    int max_slow_per_address = kMaxSlowConnectionsPerAddress;
    int max_waiting = kMaxWaitingConnections;
    std::size_t max_waiting_bytes = kMaxWaitingBytes;
    int max_streaming_workers = kMaxStreamingWorkers;
    int max_slow_answers = kMaxSlowAnswerWorkers;
    int max_slow_answers_per_address = kMaxSlowAnswersPerAddress;
    std::chrono::milliseconds slow_grace{kSlowConnectionGraceSeconds * 1000};
    std::chrono::milliseconds worker_wait{kMaxWorkerWaitSeconds * 1000};
    std::chrono::milliseconds slow_answer_grace{kSlowAnswerGraceSeconds * 1000};
};

class SoapServer : public ISoapServer {
  public:
    explicit SoapServer(const SoapServerLimits& limits = {});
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
