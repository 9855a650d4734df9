#include "core/route_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/log_window.h"
#include "core/os_thread_name.h"

namespace core {
namespace {

// Reads a route message's attributes into a DefaultRoute when it is one.
void ReadRoute(const nlmsghdr* h, NetlinkEvent* ev) {
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
    std::uint32_t table = rt->rtm_table;
    std::uint32_t oif = 0;
    std::string gateway;
    int len = static_cast<int>(RTM_PAYLOAD(h));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        const std::size_t payload = RTA_PAYLOAD(a);
        if (a->rta_type == RTA_TABLE && payload >= sizeof(std::uint32_t)) {
            std::memcpy(&table, RTA_DATA(a), sizeof table);
        } else if (a->rta_type == RTA_OIF && payload >= sizeof(std::uint32_t)) {
            std::memcpy(&oif, RTA_DATA(a), sizeof oif);
        } else if (a->rta_type == RTA_GATEWAY && payload <= 16) {
            gateway.assign(static_cast<const char*>(RTA_DATA(a)), payload);
        }
    }
    if ((rt->rtm_family == AF_INET || rt->rtm_family == AF_INET6) && rt->rtm_dst_len == 0 &&
        rt->rtm_type == RTN_UNICAST && table == RT_TABLE_MAIN) {
        ev->is_default_route = true;
        ev->route.family = rt->rtm_family;
        ev->route.oif = oif;
        ev->route.gateway = std::move(gateway);
    }
}

class RouteSocketSource : public INetlinkSource {
  public:
    explicit RouteSocketSource(bool notices) : notices_(notices) {}
    ~RouteSocketSource() override {
        if (fd_ >= 0) close(fd_);
        if (wake_ >= 0) close(wake_);
    }

    bool Open(std::string* err) override {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0 || wake_ < 0) return Fail("cannot open the routing socket", err);
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        if (notices_) {
            addr.nl_groups =
                RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        }
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            return Fail("cannot bind the routing socket", err);
        }
        return true;
    }

    std::uint32_t RequestRouteDump() override {
        struct {
            nlmsghdr h;
            rtmsg rt;
        } req{};
        req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        req.h.nlmsg_type = RTM_GETROUTE;
        req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        if (++seq_ == 0) ++seq_;
        req.h.nlmsg_seq = seq_;
        req.rt.rtm_family = AF_UNSPEC;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        ssize_t n =
            sendto(fd_, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        return n == static_cast<ssize_t>(req.h.nlmsg_len) ? seq_ : 0;
    }

    Result Receive(std::vector<std::uint8_t>* data, int timeout_ms) override {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        int r = poll(fds, 2, timeout_ms);
        if (r < 0) return errno == EINTR ? Result::kTimeout : Result::kError;
        if (r == 0) return Result::kTimeout;
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            [[maybe_unused]] ssize_t ignored = read(wake_, &v, sizeof v);
            return Result::kTimeout;
        }
        data->resize(64 * 1024);
        sockaddr_nl from{};
        iovec iov{data->data(), data->size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == ENOBUFS) return Result::kOverrun;
            if (errno == EAGAIN || errno == EINTR) return Result::kTimeout;
            return Result::kError;
        }
        // A message cut short means lost notices. Only the kernel is listened to.
        if (msg.msg_flags & MSG_TRUNC) return Result::kOverrun;
        data->resize(from.nl_pid == 0 ? static_cast<std::size_t>(n) : 0);
        return Result::kData;
    }

    void Wake() override {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(wake_, &one, sizeof one);
    }

  private:
    bool Fail(const char* what, std::string* err) {
        if (err) *err = std::string(what) + ": " + std::strerror(errno);
        return false;
    }

    bool notices_;
    int fd_ = -1;
    int wake_ = -1;
    std::uint32_t seq_ = 0;
};

std::string InterfaceName(std::uint32_t index) {
    char name[IF_NAMESIZE] = {};
    return index && if_indextoname(index, name) ? std::string(name) : std::string();
}

}  // namespace

bool ParseNetlinkMessages(const std::uint8_t* data, std::size_t size, std::vector<NetlinkEvent>* events) {
    // The kernel aligns messages to 4 bytes; copy when the buffer itself is not aligned.
    std::vector<std::uint8_t> aligned;
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(nlmsghdr) != 0) {
        aligned.assign(data, data + size);
        data = aligned.data();
    }
    int len = static_cast<int>(size);
    const auto* h = reinterpret_cast<const nlmsghdr*>(data);
    for (; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        NetlinkEvent ev;
        ev.seq = h->nlmsg_seq;
        ev.multi = (h->nlmsg_flags & NLM_F_MULTI) != 0;
        switch (h->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
                ev.kind = NetlinkEvent::Kind::kLink;
                ev.added = h->nlmsg_type == RTM_NEWLINK;
                break;
            case RTM_NEWADDR:
            case RTM_DELADDR:
                ev.kind = NetlinkEvent::Kind::kAddress;
                ev.added = h->nlmsg_type == RTM_NEWADDR;
                break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                ev.kind = NetlinkEvent::Kind::kRoute;
                ev.added = h->nlmsg_type == RTM_NEWROUTE;
                ReadRoute(h, &ev);
                break;
            case NLMSG_DONE:
                ev.kind = NetlinkEvent::Kind::kDone;
                break;
            case NLMSG_ERROR:
                ev.kind = NetlinkEvent::Kind::kError;
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    ev.error = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
                }
                break;
            default:
                continue;
        }
        events->push_back(std::move(ev));
    }
    return len == 0;
}

std::unique_ptr<INetlinkSource> MakeRouteSocketSource(bool notices) {
    return std::make_unique<RouteSocketSource>(notices);
}

bool ReadDefaultRoute(int timeout_ms, bool* found) {
    *found = false;
    RouteSocketSource source(false);
    if (!source.Open(nullptr)) return false;
    std::uint32_t seq = source.RequestRouteDump();
    if (seq == 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::uint8_t> buf;
    std::vector<NetlinkEvent> events;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (source.Receive(&buf, static_cast<int>(left.count())) != INetlinkSource::Result::kData) continue;
        events.clear();
        ParseNetlinkMessages(buf.data(), buf.size(), &events);
        for (const auto& ev : events) {
            if (ev.seq != seq) continue;
            if (ev.kind == NetlinkEvent::Kind::kRoute && ev.is_default_route) *found = true;
            if (ev.kind == NetlinkEvent::Kind::kDone) return true;
            if (ev.kind == NetlinkEvent::Kind::kError) return false;
        }
    }
}

bool HasDefaultRoute(int timeout_ms) {
    bool found = false;
    return ReadDefaultRoute(timeout_ms, &found) && found;
}

ConnectivityMonitor::ConnectivityMonitor(std::unique_ptr<INetlinkSource> source, Callback callback)
    : source_(std::move(source)), callback_(std::move(callback)) {}

ConnectivityMonitor::~ConnectivityMonitor() {
    Stop();
}

bool ConnectivityMonitor::Start(std::string* err) {
    if (thread_.joinable()) return true;
    if (!source_->Open(err)) return false;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ConnectivityMonitor::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    source_->Wake();
    thread_.join();
}

void ConnectivityMonitor::RequestReading() {
    collecting_.clear();
    reading_seq_ = source_->RequestRouteDump();
    reading_ = reading_seq_ != 0;
    again_ = !reading_;  // could not be asked: try again after a pause
}

void ConnectivityMonitor::FinishReading() {
    reading_ = false;
    std::set<DefaultRoute> before = std::move(current_);
    current_ = std::move(collecting_);
    collecting_.clear();
    online_ = !current_.empty();
    const bool first = !have_state_;
    have_state_ = true;
    if (!first) Report(before);
    // Counted only once its notices are out, so whoever waits for a reading sees them.
    ++readings_;
}

void ConnectivityMonitor::Report(const std::set<DefaultRoute>& before) {
    if (current_.empty()) {
        if (!before.empty()) {
            LogPrintf("Network: the last default route is gone.\n");
            callback_(ConnectivityChange::kWideAreaLost, "");
        }
        return;
    }
    for (const DefaultRoute& r : current_) {
        if (before.count(r)) continue;
        std::string name = InterfaceName(r.oif);
        LogPrintf("Network: new default route via %s.\n", name.empty() ? "?" : name.c_str());
        callback_(ConnectivityChange::kConnectionMade, name);
        return;  // one notice per reading, however many routes came
    }
}

void ConnectivityMonitor::Run() {
    SetCurrentThreadName("NetMonitor");
    std::vector<std::uint8_t> buf;
    std::vector<NetlinkEvent> events;
    int failures = 0;
    RequestReading();
    while (!stop_) {
        // A reading that could not be asked for is asked again after a pause.
        auto result = source_->Receive(&buf, reading_ ? 5000 : (have_state_ && !again_ ? -1 : 1000));
        if (stop_) break;
        if (result == INetlinkSource::Result::kError) {
            if (++failures == 1) LogPrintf("Network: the routing socket failed.\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (result == INetlinkSource::Result::kOverrun) {
            RequestReading();
            continue;
        }
        if (result == INetlinkSource::Result::kTimeout) {
            // A reading with no answer for a long time, or one that could not be asked.
            if (reading_ || !have_state_ || again_) RequestReading();
            continue;
        }
        failures = 0;
        events.clear();
        ParseNetlinkMessages(buf.data(), buf.size(), &events);
        bool refused = false;
        for (const NetlinkEvent& ev : events) {
            if (reading_ && ev.seq == reading_seq_) {
                if (ev.kind == NetlinkEvent::Kind::kRoute && ev.is_default_route)
                    collecting_.insert(ev.route);
                if (ev.kind == NetlinkEvent::Kind::kDone) FinishReading();
                if (ev.kind == NetlinkEvent::Kind::kError) {
                    // Refused (an earlier reading still runs, say): ask again later.
                    reading_ = false;
                    again_ = refused = true;
                }
                continue;
            }
            if (ev.multi) continue;  // the rest of an abandoned reading
            if (ev.kind == NetlinkEvent::Kind::kLink || ev.kind == NetlinkEvent::Kind::kAddress ||
                ev.kind == NetlinkEvent::Kind::kRoute) {
                again_ = true;
            }
        }
        if (!reading_ && again_ && !refused) RequestReading();
    }
}

}  // namespace core
