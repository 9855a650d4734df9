// LocalDiscovery: finds other clients on the same local network without the central service.
// A client that comes up broadcasts an announce; a client that hears an announce broadcasts a
// query carrying its SOAP port; a client that hears a query answers the querier directly with
// the SOAP call localQueryAnnounceNotify (its client id, user name and alias), and the querier's
// peer server reports the find (ITarvoNetEventHandler::OnLocalPeerFound).
//
// What a datagram says is only a hint from a stranger: nothing is sent to a stranger but that
// one answer, to the datagram's source address, at most once per source address in the quiet
// period, and announces start at most one query per quiet period, so a flood of datagrams
// cannot become a flood of calls. The client's own datagrams are known by their sender: an
// address of one of this machine's interfaces together with a source port one of our own
// sends used, so two profiles on one machine still find each other.
//
// Threading: the listener ("LocalDiscoveryListener") and the answering worker
// ("LocalQueryResponse") are threads of this object; Start and Stop come from one thread at a
// time, the broadcasts from any thread. Stop shuts the sockets down (waking blocked reads and
// a running answer call) and waits for both threads.
//
// Ownership: the host outlives the object; the object owns its sockets and threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "net/discovery_datagram.h"

class TarvoNetCore;

// What discovery needs from the program: who we are, where our peer server listens, and the
// log.
class ILocalDiscoveryHost {
  public:
    virtual ~ILocalDiscoveryHost() = default;
    // The SOAP port a query carries.
    virtual int GetSoapPort() = 0;
    // The answer's client id, user name and alias; false (nothing is sent) without a user name.
    virtual bool GetAnswerIdentity(std::string* client_guid, std::string* username, std::string* alias) = 0;
    virtual void Log(int level, const std::string& text) = 0;
};

// The host of the network core: SoapPort, ClientGUID and Username properties, the contact
// database's screen name, the core's log.
std::unique_ptr<ILocalDiscoveryHost> MakeCoreDiscoveryHost(TarvoNetCore& core);

struct LocalDiscoveryConfig {
    int listen_port = kDiscoveryPort;
    std::string broadcast_address = "255.255.255.255";
    int broadcast_port = kDiscoveryPort;
    // Bounds the answer's connect and each of its reads and writes.
    int answer_timeout_seconds = 5;
    std::chrono::milliseconds quiet_period{10000};
    // A neighbour's answer refused (its share was spent by others) is asked for again by a
    // query this long after: about when the share has refilled.
    std::chrono::milliseconds query_again_after{60000};
};

class LocalDiscovery {
  public:
    LocalDiscovery(ILocalDiscoveryHost& host, LocalDiscoveryConfig config);
    ~LocalDiscovery();
    LocalDiscovery(const LocalDiscovery&) = delete;
    LocalDiscovery& operator=(const LocalDiscovery&) = delete;

    // Binds the listening socket and starts the threads: TNC_OK, TNC_AlreadyRunning,
    // TNC_StackFailure (no socket) or TNC_CannotBind.
    int Start();
    // Ends the threads and closes the sockets; TNC_OK in every case.
    int Stop();
    bool IsRunning();

    // One datagram each: TNC_OK, TNC_StackFailure, TNC_CannotBind or TNC_Error (not all sent).
    int BroadcastQuery();
    int BroadcastAnnounce();
    // Queues the answer to a query from `address` (dotted) whose peer server listens on
    // `port`; dropped when the queue is full or discovery does not run.
    void AnswerQuery(const std::string& address, int port);
    // An answer to our query was refused: one more query goes out query_again_after from now
    // (on the answering thread; one however many were refused meanwhile).
    void QueryAgainLater();

  private:
    void ListenerMain(int fd);
    void AnswerMain();
    void HandleDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t address,
                        std::uint16_t port);
    bool IsOwnSender(std::uint32_t address, std::uint16_t port);
    int SendDatagram(const DiscoveryDatagram& datagram);
    int Answer(const std::string& address, int port);
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    ILocalDiscoveryHost& host_;
    const LocalDiscoveryConfig config_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable answer_ready_;
    int listen_fd_ = -1;
    int answer_fd_ = -1;  // the answer call's socket while one runs
    bool stopping_ = false;
    bool listening_ = false;  // the listener thread is in its loop
    std::thread listener_;
    std::thread answerer_;
    struct PendingAnswer {
        std::string address;
        int port = 0;
    };
    std::deque<PendingAnswer> answers_;
    std::deque<std::uint16_t> own_ports_;  // source ports of our latest sends
    using Clock = std::chrono::steady_clock;
    // By source address and the SOAP port the query names: programs of two users on one
    // machine share the address, and one's query must not silence the answer to the other's.
    std::map<std::pair<std::uint32_t, std::uint32_t>, Clock::time_point> answered_;
    Clock::time_point last_query_{};
    bool queried_ = false;
    std::optional<Clock::time_point> query_again_at_;
};
