/*
 * Acts as a small UPnP gateway that a program under test can find, query and ask for port
 * mappings. One background thread runs Serve, which waits on the UDP socket, one or two TCP
 * listeners and a pipe that tells it to end. A search leads the client to the description over
 * HTTP, the description leads it to the control address, and there AnswerHttp passes a call
 * through HoldIfStalled and then Control. The test's thread and the serving thread share the
 * records under one mutex. Sockets and ports are set before the thread starts and stay unchanged
 * until it is joined, so they are read without the lock.
 */
#include "upnp_gateway_double.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// The description and the control answers both carry this string, so the service type a client
// reads there matches the namespace of the replies it gets.
constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// Returns a socket on a port the kernel picks, or -1 with nothing left open. The zeroed address
// asks for port 0, meaning any free one, and getsockname reads back which it was, so parallel test
// runs do not compete for a fixed number. Close-on-exec keeps the socket out of programs the test
// process starts.
int BoundLoopback(int type, int* port, std::uint32_t host = INADDR_LOOPBACK) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(host);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Takes the first opening marker and the nearest closing one after it. A missing marker and an
// empty value both give an empty string, so a caller that must tell them apart looks for the
// marker itself, as Control does.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t at = text.find(open);
    if (at == std::string::npos) return {};
    const std::size_t from = at + open.size();
    const std::size_t to = text.find(close, from);
    return to == std::string::npos ? std::string() : text.substr(from, to - from);
}

std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           body + "</s:Body></s:Envelope>\r\n";
}

std::string Answer(const std::string& action, const std::string& values = {}) {
    return Envelope("<u:" + action + "Response xmlns:u=\"" + kService + "\">" + values + "</u:" + action +
                    "Response>");
}

// AnswerHttp recognises a failure by the s:Fault element in this text and sends it with status
// 500, so the spelling here and the search there must stay the same.
std::string Fault(int code, const char* text) {
    return Envelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
        std::to_string(code) + "</errorCode><errorDescription>" + text +
        "</errorDescription></UPnPError></detail></s:Fault>");
}

}  // namespace

UpnpGatewayDouble::UpnpGatewayDouble(bool control_on_another_host) : other_wanted_(control_on_another_host) {
    udp_fd_ = BoundLoopback(SOCK_DGRAM, &udp_port_);
    tcp_fd_ = BoundLoopback(SOCK_STREAM, &tcp_port_);
    if (control_on_another_host) other_fd_ = BoundLoopback(SOCK_STREAM, &other_port_, 0x7F000002);
    // The pipe is made once the wanted sockets are open. If either step fails, the sockets are
    // closed and set to -1, which makes ok() false and lets the destructor pass over them; no
    // thread is started then.
    if (!ok() || pipe2(wake_, O_CLOEXEC) != 0) {
        for (int fd : {udp_fd_, tcp_fd_, other_fd_}) {
            if (fd >= 0) close(fd);
        }
        udp_fd_ = tcp_fd_ = other_fd_ = -1;
        return;
    }
    // Started last, because Serve reads the descriptors and ports without a lock.
    thread_ = std::thread([this] { Serve(); });
}

// The serving thread can be waiting in two places, so it gets two signals: ending_ with a notify
// releases a held call, and the byte in the pipe wakes the poll in Serve. The descriptors are
// closed after the join, when nothing uses them any more. A silent client can delay the join by up
// to the ten seconds AnswerHttp waits for data.
UpnpGatewayDouble::~UpnpGatewayDouble() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ending_ = true;
    }
    stall_changed_.notify_all();
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {udp_fd_, tcp_fd_, other_fd_, wake_[0], wake_[1]}) {
        if (fd >= 0) close(fd);
    }
}

// Runs on the serving thread, between reading a control call and carrying it out. A held call is
// therefore absent from Calls() until it is let go. Control still runs after a caller has given
// up, so such a call is recorded and can change the mappings.
void UpnpGatewayDouble::HoldIfStalled(const std::string& action, int fd) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (action != stalled_action_ || ending_) return;
    // A router that does not answer: the caller waits until the test lets it go on, or until it
    // gives up itself (its connection closes).
    stalled_now_ = true;
    stall_changed_.notify_all();
    while (action == stalled_action_ && !ending_) {
        // The wait gives up the mutex, so Stall, Unstall and the destructor can get in. It is kept
        // to 20 ms because a closing connection does not notify the condition variable and has to
        // be looked for.
        stall_changed_.wait_for(hold, std::chrono::milliseconds(20));
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        char byte = 0;
        // A peek that returns 0 means the peer has closed; with nothing to read it returns -1 and
        // the hold goes on. Peeking leaves any bytes in the socket.
        if (poll(&p, 1, 0) > 0 && ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) ||
                                   recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0))
            break;
    }
    stalled_now_ = false;
    stall_changed_.notify_all();
}

bool UpnpGatewayDouble::HoldsAWaitingCaller() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stalled_now_;
}

// One action is stalled at a time. Naming another lets a call held under the old name go at its
// next 20 ms check, since the loop compares the names again.
void UpnpGatewayDouble::Stall(const std::string& action) {
    std::lock_guard<std::mutex> hold(mutex_);
    stalled_action_ = action;
}

void UpnpGatewayDouble::Unstall() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stalled_action_.clear();
    }
    stall_changed_.notify_all();
}

// Returns true at once if a call is already held, and false if none is held by the time the
// timeout runs out.
bool UpnpGatewayDouble::WaitUntilStalled(int timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return stall_changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                   [this] { return stalled_now_; });
}

int UpnpGatewayDouble::CallsOnAnotherHost() {
    std::lock_guard<std::mutex> hold(mutex_);
    return other_calls_;
}

std::string UpnpGatewayDouble::SearchAddress() const {
    return "127.0.0.1:" + std::to_string(udp_port_);
}

void UpnpGatewayDouble::RefusePort(int external_port) {
    std::lock_guard<std::mutex> hold(mutex_);
    refused_.push_back(external_port);
}

int UpnpGatewayDouble::Searches() {
    std::lock_guard<std::mutex> hold(mutex_);
    return searches_;
}

std::vector<UpnpGatewayDouble::Call> UpnpGatewayDouble::Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
}

std::vector<int> UpnpGatewayDouble::Mapped() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<int> ports;
    // The map is ordered by key, so the ports come out in ascending order.
    for (const auto& [port, client] : mappings_) ports.push_back(port);
    return ports;
}

void UpnpGatewayDouble::Serve() {
    for (;;) {
        pollfd fds[4] = {
            {wake_[0], POLLIN, 0}, {udp_fd_, POLLIN, 0}, {tcp_fd_, POLLIN, 0}, {other_fd_, POLLIN, 0}};
        // Without the second listener just three entries are polled; the fourth keeps its zero
        // revents and the loop below skips it.
        if (poll(fds, other_fd_ >= 0 ? 4 : 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the sockets, so ending wins over requests that are waiting.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) AnswerSearch();
        for (int i : {2, 3}) {
            if (!(fds[i].revents & POLLIN)) continue;
            const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                AnswerHttp(fd, i == 3);
                close(fd);
            }
        }
    }
}

// A search is counted whatever it looks for, but SendSearchAnswer replies to gateway searches
// alone. For example, upnp:rootdevice raises Searches() and gets no answer.
void UpnpGatewayDouble::AnswerSearch() {
    char buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = recvfrom(udp_fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return;
    const std::string search(buffer, static_cast<std::size_t>(n));
    if (search.rfind("M-SEARCH", 0) != 0) return;
    const std::string st = Between(search, "\r\nST: ", "\r\n");
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++searches_;
        if (hold_searches_) {
            held_searches_.emplace_back(from, st);
            return;
        }
    }
    SendSearchAnswer(from, st);
}

void UpnpGatewayDouble::SendSearchAnswer(const sockaddr_in& to, const std::string& st) {
    if (st.find("InternetGatewayDevice") == std::string::npos) return;
    const std::string answer =
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st +
        "\r\nUSN: uuid:00000000-0000-0000-0000-00000000a11a::" + st +
        "\r\nEXT:\r\nSERVER: Test/1.0 UPnP/1.0 Gateway/1.0\r\nLOCATION: http://127.0.0.1:" +
        std::to_string(tcp_port_) + "/rootDesc.xml\r\n\r\n";
    sendto(udp_fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void UpnpGatewayDouble::HoldSearches() {
    std::lock_guard<std::mutex> hold(mutex_);
    hold_searches_ = true;
}

// Clearing the flag and taking the list under one lock leaves no gap: a search is either in this
// list or answered directly by the serving thread. The sending is done after the lock is released.
void UpnpGatewayDouble::AnswerHeldSearches() {
    std::vector<std::pair<sockaddr_in, std::string>> held;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        hold_searches_ = false;
        held.swap(held_searches_);
    }
    for (const auto& [to, st] : held) SendSearchAnswer(to, st);
}

void UpnpGatewayDouble::AnswerHttp(int fd, bool other_host) {
    std::string request;
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    char buffer[4096];
    for (;;) {
        // Complete when the head, its four-byte blank line and the body are in: with head_end at
        // 120 and a length of 300, that takes 424 bytes. Without a Content-Length the body counts
        // as empty.
        if (head_end != std::string::npos && request.size() >= head_end + 4 + length) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;  // a client that stalls is dropped
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
            std::string head = request.substr(0, head_end);
            std::transform(head.begin(), head.end(), head.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // The head was cut before its final line break, so one is added back; otherwise
            // Between would find no end when Content-Length is the last header.
            const std::string given = Between(head + "\r\n", "content-length:", "\r\n");
            length = given.empty() ? 0 : static_cast<std::size_t>(std::strtoul(given.c_str(), nullptr, 10));
        }
    }
    const std::string head = request.substr(0, head_end);
    const std::string body = request.substr(head_end + 4);
    int status = 200;
    std::string reply;
    if (other_host) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++other_calls_;
        status = 500;
        reply = Fault(401, "Invalid Action");
    } else if (head.rfind("GET /rootDesc.xml", 0) == 0) {
        // An absolute URL sends the client to the second listener, while the bare path keeps it on
        // the host that served the description.
        const std::string control = other_fd_ >= 0
                                        ? "http://127.0.0.2:" + std::to_string(other_port_) + "/ctl/IPConn"
                                        : "/ctl/IPConn";
        reply =
            std::string(
                "<?xml version=\"1.0\"?>\r\n<root "
                "xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1"
                "</major><minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:"
                "InternetGatewayDevice:1</deviceType><friendlyName>Test gateway</friendlyName><UDN>uuid:"
                "00000000-0000-0000-0000-00000000a11a</UDN><deviceList><device><deviceType>urn:schemas-upnp-"
                "org:device:WANDevice:1</deviceType><serviceList><service><serviceType>urn:schemas-upnp-org:"
                "service:WANCommonInterfaceConfig:1</serviceType><serviceId>urn:upnp-org:serviceId:"
                "WANCommonIFC1</serviceId><controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg"
                "</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList><deviceList><device>"
                "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>"
                "<service><serviceType>") +
            kService + "</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>" +
            control +
            "</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service>"
            "</serviceList></device></deviceList></device></deviceList></device></root>\r\n";
    } else if (head.rfind("POST /ctl/IPConn", 0) == 0) {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // Lowering the case keeps every offset, so a position found in the copy holds in the
        // original, where the action keeps its spelling. A header ending in
        // WANIPConnection:1#AddPortMapping and a quote gives AddPortMapping; an unquoted value
        // ends at the carriage return.
        const std::size_t at = lower.find("soapaction:");
        const std::size_t hash = at == std::string::npos ? at : head.find('#', at);
        const std::size_t end = hash == std::string::npos ? hash : head.find_first_of("\"\r", hash);
        const std::string action =
            end == std::string::npos ? std::string() : head.substr(hash + 1, end - hash - 1);
        HoldIfStalled(action, fd);
        reply = Control(action, body);
        if (reply.find("<s:Fault>") != std::string::npos) status = 500;
    } else {
        status = 404;
    }
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\nContent-Length: " +
        std::to_string(reply.size()) + "\r\n\r\n" + reply;
    for (std::size_t sent = 0; sent < answer.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the test process, for instance after a stalled caller has left. A partial send
        // continues from where it stopped.
        const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string UpnpGatewayDouble::Control(const std::string& action, const std::string& body) {
    Call call{action, {}};
    for (const char* name :
         {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
          "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"}) {
        const std::string open = std::string("<") + name + ">";
        // An argument that was not sent gets no entry, so a test can tell it from one sent empty.
        if (body.find(open) != std::string::npos)
            call.args[name] = Between(body, open, std::string("</") + name + ">");
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Recorded before the outcome is known, so refused and unknown calls show up in Calls() too.
    calls_.push_back(call);
    if (action == "GetStatusInfo") {
        return Answer(action,
                      "<NewConnectionStatus>Connected</NewConnectionStatus><NewLastConnectionError>"
                      "ERROR_NONE</NewLastConnectionError><NewUptime>100</NewUptime>");
    }
    if (action == "GetExternalIPAddress") {
        return Answer(action, "<NewExternalIPAddress>11.22.33.44</NewExternalIPAddress>");
    }
    // The lookup may add an empty entry, but to the local call and not to the copy already
    // recorded. A missing port reads as 0.
    const int port = std::atoi(call.args["NewExternalPort"].c_str());
    if (action == "AddPortMapping") {
        if (std::find(refused_.begin(), refused_.end(), port) != refused_.end())
            return Fault(718, "ConflictInMappingEntry");
        // Adding a port that is already mapped replaces its client and succeeds; a conflict comes
        // from RefusePort alone.
        mappings_[port] = call.args["NewInternalClient"];
        return Answer(action);
    }
    if (action == "DeletePortMapping") {
        if (mappings_.erase(port) == 0) return Fault(714, "NoSuchEntryInArray");
        return Answer(action);
    }
    return Fault(401, "Invalid Action");
}

}  // namespace testsupport
