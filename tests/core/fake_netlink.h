// A routing socket for tests: messages are built here the way the kernel lays them out,
// and the "kernel" answers table readings from a route table the test edits.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/route_monitor.h"

namespace fakenet {

using Bytes = std::vector<std::uint8_t>;

// The defaults describe an IPv4 default route (prefix length 0) in the main table through
// interface 1. RouteMessage writes no destination attribute, so a larger dst_len changes only the
// header field.
struct Route {
    int family = AF_INET;
    std::uint32_t oif = 1;
    // Raw address bytes in network order, four for IPv4 and sixteen for IPv6. When empty,
    // RouteMessage leaves RTA_GATEWAY out.
    std::string gateway = std::string("\xC0\xA8\x01\x01", 4);  // 192.168.1.1
    std::uint8_t dst_len = 0;
    std::uint8_t type = RTN_UNICAST;
    std::uint32_t table = RT_TABLE_MAIN;
    bool table_as_attribute = false;  // large table numbers only travel as RTA_TABLE
};

// The stored rta_len covers header and payload but not the padding, while the buffer grows by the
// padded size so that the next attribute starts aligned. A 5-byte payload gives rta_len 9 and 12
// bytes of growth, the last three zeroed by resize.
inline void AddAttr(Bytes* msg, std::uint16_t type, const void* data, std::size_t len) {
    rtattr a{};
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
    a.rta_type = type;
    std::size_t at = msg->size();
    msg->resize(at + RTA_SPACE(len));
    std::memcpy(msg->data() + at, &a, sizeof a);
    std::memcpy(msg->data() + at + RTA_LENGTH(0), data, len);
}

// A message: header, fixed part, attributes; the header's length is fixed up at the end.
inline Bytes Message(std::uint16_t type, std::uint16_t flags, std::uint32_t seq, const void* body,
                     std::size_t len) {
    Bytes msg(NLMSG_SPACE(len));
    nlmsghdr h{};
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    h.nlmsg_seq = seq;
    std::memcpy(msg.data(), &h, sizeof h);
    std::memcpy(msg.data() + NLMSG_HDRLEN, body, len);
    return msg;
}

// nlmsg_len is the first header field, hence the copy to offset zero. This must run after the last
// AddAttr, or the length would leave out the attributes added later. The default route comes to 28
// + 3 * 8 = 52 bytes.
inline void Seal(Bytes* msg) {
    auto len = static_cast<std::uint32_t>(msg->size());
    std::memcpy(msg->data(), &len, sizeof len);
}

inline Bytes RouteMessage(std::uint16_t type, const Route& r, std::uint32_t seq = 0,
                          std::uint16_t flags = 0) {
    rtmsg rt{};
    rt.rtm_family = static_cast<unsigned char>(r.family);
    rt.rtm_dst_len = r.dst_len;
    rt.rtm_type = r.type;
    // The header field has eight bits, so table 1000 would be cut to 232. With table_as_attribute
    // it says unspecified, and RTA_TABLE below carries the full number.
    rt.rtm_table = r.table_as_attribute ? static_cast<unsigned char>(RT_TABLE_UNSPEC)
                                        : static_cast<unsigned char>(r.table);
    Bytes msg = Message(type, flags, seq, &rt, sizeof rt);
    AddAttr(&msg, RTA_TABLE, &r.table, sizeof r.table);
    AddAttr(&msg, RTA_OIF, &r.oif, sizeof r.oif);
    if (!r.gateway.empty()) AddAttr(&msg, RTA_GATEWAY, r.gateway.data(), r.gateway.size());
    Seal(&msg);
    return msg;
}

inline Bytes LinkMessage(std::uint16_t type, int index, unsigned flags) {
    ifinfomsg ifi{};
    ifi.ifi_index = index;
    ifi.ifi_flags = flags;
    Bytes msg = Message(type, 0, 0, &ifi, sizeof ifi);
    Seal(&msg);
    return msg;
}

inline Bytes AddressMessage(std::uint16_t type, int index) {
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    ifa.ifa_index = static_cast<unsigned>(index);
    Bytes msg = Message(type, 0, 0, &ifa, sizeof ifa);
    Seal(&msg);
    return msg;
}

inline Bytes DoneMessage(std::uint32_t seq) {
    int zero = 0;
    Bytes msg = Message(NLMSG_DONE, NLM_F_MULTI, seq, &zero, sizeof zero);
    Seal(&msg);
    return msg;
}

// By netlink convention the error is a negative errno, or zero for an acknowledgement; it is
// stored as given. The failed request's header inside nlmsgerr stays zero.
inline Bytes ErrorMessage(std::uint32_t seq, int error) {
    nlmsgerr e{};
    e.error = error;
    Bytes msg = Message(NLMSG_ERROR, 0, seq, &e, sizeof e);
    Seal(&msg);
    return msg;
}

// Packs whole messages into one datagram. The builders above yield multiples of four bytes, so
// their messages need no padding in between.
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What the test and the source share; the test keeps it after the monitor owns the source.
struct Kernel {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Bytes> queue;  // an empty item stands for an overrun
    std::vector<Route> table;
    int readings_asked = 0;
    std::atomic<bool> answer_readings{true};  // false: readings are asked but answered by the test
    std::atomic<std::uint32_t> last_seq{0};
    // Stays set until a Receive reports it, so a wake that comes before the wait is not lost;
    // several wakes in between count as one.
    bool woken = false;
    bool open_fails = false;

    void Push(Bytes b) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(b));
        cv.notify_all();
    }
    void PushOverrun() { Push(Bytes()); }
    void SetTable(std::vector<Route> routes) {
        std::lock_guard<std::mutex> lock(mutex);
        table = std::move(routes);
    }
    int ReadingsAsked() {
        std::lock_guard<std::mutex> lock(mutex);
        return readings_asked;
    }
};

class Source : public core::INetlinkSource {
  public:
    explicit Source(std::shared_ptr<Kernel> k) : k_(std::move(k)) {}

    bool Open(std::string* err) override {
        if (k_->open_fails && err) *err = "refused";
        return !k_->open_fails;
    }

    // Holding the mutex throughout makes the answer a snapshot of the table. Numbers start at 1,
    // which sets answers apart from notifications built with the default seq 0. An empty table
    // still answers with a lone done message.
    std::uint32_t RequestRouteDump() override {
        std::lock_guard<std::mutex> lock(k_->mutex);
        ++k_->readings_asked;
        std::uint32_t seq = ++k_->last_seq;
        if (k_->answer_readings) {
            Bytes answer;
            for (const Route& r : k_->table) {
                Bytes m = RouteMessage(RTM_NEWROUTE, r, seq, NLM_F_MULTI);
                answer.insert(answer.end(), m.begin(), m.end());
            }
            Bytes done = DoneMessage(seq);
            answer.insert(answer.end(), done.begin(), done.end());
            k_->queue.push_back(std::move(answer));
            k_->cv.notify_all();
        }
        return seq;
    }

    // Hands out one queue item per call, which may hold several messages. A negative timeout waits
    // without limit, zero only polls.
    Result Receive(std::vector<std::uint8_t>* data, int timeout_ms) override {
        std::unique_lock<std::mutex> lock(k_->mutex);
        auto ready = [&] { return !k_->queue.empty() || k_->woken; };
        if (timeout_ms < 0) {
            k_->cv.wait(lock, ready);
        } else if (!k_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
            return Result::kTimeout;
        }
        // A wake wins over queued data and is reported as a timeout; the data stays queued for the
        // next call.
        if (k_->woken) {
            k_->woken = false;
            return Result::kTimeout;
        }
        *data = std::move(k_->queue.front());
        k_->queue.pop_front();
        return data->empty() ? Result::kOverrun : Result::kData;
    }

    void Wake() override {
        std::lock_guard<std::mutex> lock(k_->mutex);
        k_->woken = true;
        k_->cv.notify_all();
    }

  private:
    std::shared_ptr<Kernel> k_;
};

// Waits up to two seconds for `done`.
template <typename F>
bool WaitFor(F done) {
    // The steady clock keeps a change of wall time from shortening or stretching the ten seconds.
    // The condition is tried before the deadline, so it runs at least once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace fakenet
