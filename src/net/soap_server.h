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
#include "net/peer_limits.h"

// A connection waits in the accept loop, without a worker, until the head and the SOAP envelope
// of its request have come whole (and again between the requests of a kept-alive connection);
// only then a worker serves it. So slow or idle callers, and callers whose bodies drip, cost a
// socket each, not a thread. The reading limits of a request (idle read, deadlines, sizes) are
// in peer_request_reader.h.
//

// The server's limits; the defaults are the constants above. Tests make them small.
struct SoapServerLimits {
    int max_workers = kMaxWorkers;
    int max_busy_per_address = kMaxBusyConnectionsPerAddress;
    std::size_t max_served_bytes_per_address = kMaxServedBytesPerAddress;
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
