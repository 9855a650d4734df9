// A home router's UPnP port forwarding on the loopback, for tests: it answers an SSDP search
// (M-SEARCH) on a UDP port of its own with the address of its description, serves that
// description over plain HTTP and answers the connection's control calls (GetStatusInfo,
// GetExternalIPAddress, AddPortMapping, DeletePortMapping), keeping the mappings it holds.
// A program finds it when TARVO_UPNP_DISCOVERY names SearchAddress(); nothing is multicast.
// It can stall as a router that does not answer does (Stall), and name a control address on
// another host in its description, where a listener of its own counts what reaches it.
//
// Threading: one thread serves every port (a stalled call holds up the rest, as on a hung
// router); records are read under a lock. The destructor ends a stall, stops and joins it.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class UpnpGatewayDouble {
  public:
    struct Call {
        std::string action;                       // "AddPortMapping", "DeletePortMapping", ...
        std::map<std::string, std::string> args;  // NewExternalPort, NewInternalClient, ...
    };

    // `control_on_another_host`: the description names its control address on 127.0.0.2
    // instead of its own host; calls that reach it there are counted (CallsOnAnotherHost) and
    // answered as faults.
    explicit UpnpGatewayDouble(bool control_on_another_host = false);
    ~UpnpGatewayDouble();
    UpnpGatewayDouble(const UpnpGatewayDouble&) = delete;
    UpnpGatewayDouble& operator=(const UpnpGatewayDouble&) = delete;

    bool ok() const { return udp_fd_ >= 0 && tcp_fd_ >= 0 && (!other_wanted_ || other_fd_ >= 0); }
    // "127.0.0.1:<port>" of the SSDP answerer.
    std::string SearchAddress() const;
    // An AddPortMapping for this external port is refused as already in use (error 718).
    void RefusePort(int external_port);
    // From now on a control call `action` ("AddPortMapping", ...) gets no answer until
    // Unstall(), the caller gives up (closes its connection) or the double ends.
    // WaitUntilStalled tells when one is being held; HoldsAWaitingCaller whether one still is.
    void Stall(const std::string& action);
    void Unstall();
    bool WaitUntilStalled(int timeout_ms);
    bool HoldsAWaitingCaller();
    int CallsOnAnotherHost();
    // From now on a search is counted but not answered (a router that answers late, or never)
    // until AnswerHeldSearches(), which answers the ones held so far and every one after.
    void HoldSearches();
    void AnswerHeldSearches();

    int Searches();
    std::vector<Call> Calls();
    // The external ports mapped now.
    std::vector<int> Mapped();

  private:
    void Serve();
    void AnswerSearch();
    void SendSearchAnswer(const sockaddr_in& to, const std::string& st);
    void AnswerHttp(int fd, bool other_host);
    void HoldIfStalled(const std::string& action, int fd);
    std::string Control(const std::string& action, const std::string& body);

    int udp_fd_ = -1;
    int tcp_fd_ = -1;
    bool other_wanted_ = false;
    int other_fd_ = -1;  // the listener on 127.0.0.2, when asked for
    int udp_port_ = 0;
    int tcp_port_ = 0;
    int other_port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;  // guards the records below
    std::condition_variable stall_changed_;
    int searches_ = 0;
    bool hold_searches_ = false;
    std::vector<std::pair<sockaddr_in, std::string>> held_searches_;  // sender, ST
    std::vector<Call> calls_;
    std::vector<int> refused_;
    std::map<int, std::string> mappings_;  // external port -> internal client
    std::string stalled_action_;
    bool stalled_now_ = false;
    bool ending_ = false;
    int other_calls_ = 0;
};

}  // namespace testsupport
