// Watches the kernel's routing socket and tells when the machine gains a way to the outside
// ("connection made") or loses its last one ("wide-area connection lost"). Online means a
// default route exists: a unicast route to 0.0.0.0/0 or ::/0 in the main table.
//
// The monitor does not trust single notices (the kernel removes routes without a notice
// when a link goes down): every link, address or route notice makes it read the whole route
// table again, and it compares the default routes it finds with the previous reading.
// Notices that arrive while a reading runs are answered by one more reading afterwards.
//
// Threading: ConnectivityMonitor runs one thread ("NetMonitor") between Start and Stop; the
// callback runs on that thread. IsOnline may be asked from any thread. INetlinkSource is
// used by the monitor's thread only, except Wake, which Stop calls from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace core {

// A default route, as far as telling one from another matters.
struct DefaultRoute {
    int family = 0;         // AF_INET or AF_INET6
    std::uint32_t oif = 0;  // outgoing interface index
    std::string gateway;    // raw address bytes, may be empty
    bool operator<(const DefaultRoute& o) const {
        return std::tie(family, oif, gateway) < std::tie(o.family, o.oif, o.gateway);
    }
    bool operator==(const DefaultRoute& o) const = default;
};

// One message of the routing socket, reduced to what the monitor needs.
struct NetlinkEvent {
    enum class Kind { kLink, kAddress, kRoute, kDone, kError };
    Kind kind = Kind::kDone;
    bool added = true;      // a new or changed object (false: deleted)
    std::uint32_t seq = 0;  // the request it answers
    bool multi = false;     // part of a multi-part answer (a table reading)
    bool is_default_route = false;
    DefaultRoute route;  // set when is_default_route
    int error = 0;       // kError: the kernel's error number (negative)
};

// Splits a buffer of routing messages into events. Messages of other types are skipped;
// false when the buffer is malformed (the events read before the fault are kept).
bool ParseNetlinkMessages(const std::uint8_t* data, std::size_t size, std::vector<NetlinkEvent>* events);

// The routing socket, behind an interface so that tests can feed messages.
class INetlinkSource {
  public:
    enum class Result { kData, kTimeout, kOverrun, kError };
    virtual ~INetlinkSource() = default;
    virtual bool Open(std::string* err) = 0;
    // Asks for the whole route table; the answer arrives through Receive with the returned
    // sequence number, ended by a kDone event. 0 when the request could not be sent.
    virtual std::uint32_t RequestRouteDump() = 0;
    // Waits up to `timeout_ms` (-1: no limit) for messages. kOverrun: notices were lost
    // (the reader must read the table again). kTimeout also after Wake.
    virtual Result Receive(std::vector<std::uint8_t>* data, int timeout_ms) = 0;
    // Makes a waiting Receive return. Any thread.
    virtual void Wake() = 0;
};

// The kernel's routing socket. With `notices`, it joins the link, address and route groups.
std::unique_ptr<INetlinkSource> MakeRouteSocketSource(bool notices = true);

// A one-time reading of the route table: true when a default route exists. False also when
// the table cannot be read within `timeout_ms`.
bool HasDefaultRoute(int timeout_ms = 2000);
// The same reading, telling an unreadable table apart: true when the table was read within
// `timeout_ms`, `*found` then saying whether it holds a default route.
bool ReadDefaultRoute(int timeout_ms, bool* found);

enum class ConnectivityChange { kConnectionMade, kWideAreaLost };

class ConnectivityMonitor {
  public:
    // `connection` names the interface of a new default route ("" when lost or unknown).
    using Callback = std::function<void(ConnectivityChange change, const std::string& connection)>;

    ConnectivityMonitor(std::unique_ptr<INetlinkSource> source, Callback callback);
    ~ConnectivityMonitor();
    ConnectivityMonitor(const ConnectivityMonitor&) = delete;
    ConnectivityMonitor& operator=(const ConnectivityMonitor&) = delete;

    // Opens the source and starts the thread. The first reading of the table sets the
    // starting state without a callback.
    bool Start(std::string* err);
    void Stop();

    // Whether the last reading found a default route; false before the first reading.
    bool IsOnline() const { return online_.load(); }
    // How many readings of the table have finished (tests wait on it).
    int ReadingsDone() const { return readings_.load(); }

  private:
    void Run();
    void RequestReading();
    void FinishReading();
    void Report(const std::set<DefaultRoute>& before);

    std::unique_ptr<INetlinkSource> source_;
    Callback callback_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> online_{false};
    std::atomic<int> readings_{0};
    // Used by the monitor's thread only.
    bool have_state_ = false;
    bool reading_ = false;
    bool again_ = false;
    std::uint32_t reading_seq_ = 0;
    std::set<DefaultRoute> current_;
    std::set<DefaultRoute> collecting_;
};

}  // namespace core
