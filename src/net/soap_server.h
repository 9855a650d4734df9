// SoapServer: the listening side of the peer service. It accepts connections on the peer port
// (HTTPPort), serves each on a worker of its own pool ("SoapServerThreadPool", 2 threads at
// start, at most 500, each with a small stack) and turns the four operations into calls of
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

#include <memory>

#include "net/net_core.h"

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
