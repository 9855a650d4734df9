// ClientConnectionPool: the SOAP client connections to peers, kept per endpoint URL so that a
// connection a peer left open serves the next call to that endpoint, and every connected
// client socket known so that all peer connections can be cut at once (AbortAll). One pool
// exists while the core runs (Create at start, Destroy at shutdown).
//
// Threading: Acquire and Release from the client workers, AbortAll and Shutdown from any other
// thread; everything is guarded by the pool's mutex. A client is used by one thread at a time:
// from Acquire to Release it belongs to its caller.
//
// Ownership: the pool owns the idle clients; Acquire hands one over, Release takes it back.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "net/peer_soap.h"

class ClientConnectionPool : public IPeerSoapSocketWatch {
  public:
    // Idle connections kept under one URL; more are closed as they come back.
    static constexpr int kMaxIdlePerUrl = 4;

    static void Create();
    static ClientConnectionPool* Instance();
    static void Destroy();

    ClientConnectionPool() = default;
    ~ClientConnectionPool() override;

    // An idle client for the URL whose connection is still good, else a new one; time-outs 30 s.
    std::unique_ptr<PeerSoapClient> Acquire(const std::string& url);
    // Keeps the client for the URL when its connection is reusable and fewer than
    // kMaxIdlePerUrl wait there; otherwise closes it.
    void Release(const std::string& url, std::unique_ptr<PeerSoapClient> client);
    // Shuts every live client socket down, so that a call blocked on one fails at once; its
    // owner closes it when the call returns.
    void AbortAll();
    // AbortAll for good: a connection opened from now on is cut as soon as it is made. For the
    // end of the program, when a worker that retries its call (or starts a queued one) must
    // not wait on a peer again: a peer that takes connections and never answers would
    // otherwise hold the shutdown that waits for the workers.
    void AbortFromNowOn();
    // AbortFromNowOn, then waits for every client handed out to come back, then closes the idle ones.
    // Once: later calls do nothing.
    void Shutdown();

    int IdleCount(const std::string& url);
    int Outstanding();

    void OnOpen(int socket) override;
    void OnClose(int socket) override;

  private:
    std::mutex mutex_;  // guards everything below
    std::condition_variable returned_;
    std::multimap<std::string, std::unique_ptr<PeerSoapClient>> idle_;
    int outstanding_ = 0;
    std::set<int> live_;
    bool shut_down_ = false;
    bool aborting_ = false;  // every socket is cut as it opens
};
