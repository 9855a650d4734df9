/*
 * Lets clients on one local network find each other: queries and announcements go out as UDP
 * broadcasts, and a query is answered by a SOAP call over TCP to the asker. The listener thread
 * decodes datagrams, drops the client's own and limits repeats; it queues answers for a second
 * thread, so a slow peer does not hold up reception. An announcement makes this client send a
 * query of its own. mutex_ guards the state both threads share with callers and is released around
 * network calls that may block. Stop wakes both threads through their sockets and the condition
 * variable, then joins them.
 */
#include "net/local_discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "core/os_thread_name.h"
#include "net/net_core.h"
#include "net/peer_soap.h"
#include "net/socket_io.h"

namespace {

constexpr std::size_t kMaxQueuedAnswers = 16;
// Every send uses a new socket and so a port the system picks; the latest 32 are enough to
// recognise broadcasts that come back shortly after.
constexpr std::size_t kOwnPortsKept = 32;
// Sources remembered for the answer limit; beyond this, strangers wait for old entries to age.
constexpr std::size_t kMaxRememberedSources = 1024;

// Holds the core by reference, so the core must outlive it.
class CoreDiscoveryHost : public ILocalDiscoveryHost {
  public:
    explicit CoreDiscoveryHost(TarvoNetCore& core) : core_(core) {}
    int GetSoapPort() override {
        int port = 0;
        core_.GetIntProperty("SoapPort", &port, true);
        return port;
    }
    bool GetAnswerIdentity(std::string* client_guid, std::string* username, std::string* alias) override {
        core_.GetProperty("ClientGUID", client_guid, true);
        core_.GetProperty("Username", username, false);
        // An empty user name means nobody is signed in; the caller then sends no answer, although
        // the GUID has already been filled in.
        if (username->empty()) return false;
        core_.GetDatabase()->GetScreenName(alias);
        return true;
    }
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    void Log(int level, const std::string& text) override { core_.Log(level, "%s", text.c_str()); }

  private:
    TarvoNetCore& core_;
};

std::string DottedAddress(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

bool IsLocalInterfaceAddress(std::uint32_t address) {
    ifaddrs* list = nullptr;
    // The interfaces are read afresh on each call, so an address gained or lost while running is
    // seen. If the list cannot be had, the address counts as foreign.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        // An interface may be listed without an address, so the pointer is tested before its
        // family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        found = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == address;
    }
    ::freeifaddrs(list);
    return found;
}

// The bound holds for each single read or write, not for a whole exchange.
void SetSocketTimeouts(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

}  // namespace

std::unique_ptr<ILocalDiscoveryHost> MakeCoreDiscoveryHost(TarvoNetCore& core) {
    return std::make_unique<CoreDiscoveryHost>(core);
}

LocalDiscovery::LocalDiscovery(ILocalDiscoveryHost& host, LocalDiscoveryConfig config)
    : host_(host), config_(std::move(config)) {}

LocalDiscovery::~LocalDiscovery() {
    // The threads use this object's members, and destroying a std::thread that is still joinable
    // ends the process, so both are joined first.
    Stop();
}

void LocalDiscovery::Log(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters and a terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    host_.Log(level, text);
}

int LocalDiscovery::Start() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (listen_fd_ >= 0 || listener_.joinable()) return TNC_AlreadyRunning;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TNC_StackFailure;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(config_.listen_port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return TNC_CannotBind;
    }
    listen_fd_ = fd;
    // Cleared before the threads exist, or they could see an earlier stop and leave at once.
    stopping_ = false;
    listening_ = true;
    // The descriptor is passed by value, so the listener need not take the lock to read
    // listen_fd_.
    listener_ = std::thread([this, fd] { ListenerMain(fd); });
    answerer_ = std::thread([this] { AnswerMain(); });
    return TNC_OK;
}

int LocalDiscovery::Stop() {
    {
        // This lock must be gone before the joins: both threads take mutex_ on their way out and
        // would otherwise never finish.
        std::lock_guard<std::mutex> hold(mutex_);
        if (!listener_.joinable()) return TNC_OK;
        stopping_ = true;
        // A close alone does not wake a blocked read on Linux; the threads close their own
        // sockets once they are out.
        if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
        if (answer_fd_ >= 0) ::shutdown(answer_fd_, SHUT_RDWR);
        // Answers still waiting are dropped; the one being sent is cut short by the shutdown of
        // its socket.
        answers_.clear();
        answer_ready_.notify_all();
    }
    listener_.join();
    answerer_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    // Closed only after the join, so the system cannot give the number to another file while the
    // listener still reads from it.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    stopping_ = false;
    return TNC_OK;
}

bool LocalDiscovery::IsRunning() {
    std::lock_guard<std::mutex> hold(mutex_);
    return listening_ && !stopping_;
}

void LocalDiscovery::ListenerMain(int fd) {
    core::SetCurrentThreadName("LocalDiscoveryListener");
    for (;;) {
        std::uint8_t buffer[kDiscoveryDatagramSize];
        sockaddr_in from{};
        socklen_t from_length = sizeof(from);
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Tested before the result, because the shutdown in Stop wakes the read and what it
            // returns then is neither a datagram nor an error to log.
            if (stopping_) break;
        }
        if (n < 0) {
            if (error == EINTR) continue;
            Log(kLogError, "LocalDiscoveryListener: A socket error occurred. (%d) %s", error,
                SystemErrorText(error).c_str());
            // Only a socket that is gone ends the listener; a passing error (a refused earlier
            // send, no buffers) must not leave the client deaf until the next sign-in.
            if (error == EBADF || error == ENOTSOCK || error == EINVAL || error == EFAULT) break;
            continue;
        }
        if (from.sin_family != AF_INET) continue;
        // Address and port are turned to host byte order here; the code from here on expects them
        // so.
        HandleDatagram(buffer, static_cast<std::size_t>(n), ntohl(from.sin_addr.s_addr),
                       ntohs(from.sin_port));
    }
    // A listener gone for good reads as stopped, so that the next start makes a new one.
    std::lock_guard<std::mutex> hold(mutex_);
    listening_ = false;
}

bool LocalDiscovery::IsOwnSender(std::uint32_t address, std::uint16_t port) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The port is compared first, which spares most datagrams the walk over the interfaces. A
        // match alone is not enough: another machine may be sending from the same port number.
        if (std::find(own_ports_.begin(), own_ports_.end(), port) == own_ports_.end()) return false;
    }
    return IsLocalInterfaceAddress(address);
}

void LocalDiscovery::HandleDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t address,
                                    std::uint16_t port) {
    DiscoveryDatagram datagram;
    const std::string from = DottedAddress(address);
    if (!DecodeDiscoveryDatagram(data, length, &datagram)) {
        Log(kLogDebug, "LocalDiscoveryListener: a datagram from %s that is not ours was ignored.",
            from.c_str());
        return;
    }
    // A broadcast also reaches the sender's own listener. Without this the client would answer its
    // own queries and react to its own announcements.
    if (IsOwnSender(address, port)) return;
    const Clock::time_point now = Clock::now();
    if (datagram.kind == kDiscoveryQuery) {
        Log(kLogInfo, "UDP Query received from: %s (SOAP listener on %d)", from.c_str(),
            static_cast<int>(datagram.port));
        // The field is 32 bits wide but a port has 16. Unchecked, 65616 would be cut to 80 when
        // the address is built, and the answer would go to a different port.
        if (datagram.port == 0 || datagram.port > 65535) return;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            for (auto it = answered_.begin(); it != answered_.end();) {
                // Entries that reached the quiet period are removed first, so being in the map at
                // all means "answered recently". With a period of 10 s, queries at 0, 4 and 10 s
                // are accepted, ignored and accepted; the ignored one does not extend the wait.
                it = now - it->second >= config_.quiet_period ? answered_.erase(it) : std::next(it);
            }
            // The port is part of the key, so two clients on one machine are each answered.
            const auto source = std::make_pair(address, datagram.port);
            if (answered_.count(source)) {
                Log(kLogDebug, "LocalDiscoveryListener: %s was answered a moment ago.", from.c_str());
                return;
            }
            if (answered_.size() >= kMaxRememberedSources) return;
            answered_[source] = now;
        }
        // Called after the lock is released, because AnswerQuery takes the same non-recursive
        // mutex.
        AnswerQuery(from, static_cast<int>(datagram.port));
    } else {
        Log(kLogInfo, "UDP Announce received from: %s", from.c_str());
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // One timer serves all senders: ten clients announcing within the quiet period cause
            // one query. queried_ lets the first announcement through, when last_query_ holds no
            // time yet.
            if (queried_ && now - last_query_ < config_.quiet_period) return;
            queried_ = true;
            last_query_ = now;
        }
        BroadcastQuery();
    }
}

int LocalDiscovery::SendDatagram(const DiscoveryDatagram& datagram) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TNC_StackFailure;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(any);
    // The port is left at 0, so the system picks a free one; getsockname then tells which, as
    // IsOwnSender needs it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        ::close(fd);
        return TNC_CannotBind;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    {
        // Known before the datagram can come back to our own listener.
        std::lock_guard<std::mutex> hold(mutex_);
        own_ports_.push_back(ntohs(any.sin_port));
        if (own_ports_.size() > kOwnPortsKept) own_ports_.pop_front();
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(config_.broadcast_port));
    // Stays an error unless the broadcast address parses and the whole datagram is sent.
    int result = TNC_Error;
    if (::inet_pton(AF_INET, config_.broadcast_address.c_str(), &to.sin_addr) == 1) {
        const auto bytes = EncodeDiscoveryDatagram(datagram);
        const ssize_t sent =
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent == static_cast<ssize_t>(bytes.size())) result = TNC_OK;
    }
    ::close(fd);
    return result;
}

int LocalDiscovery::BroadcastQuery() {
    DiscoveryDatagram datagram;
    datagram.kind = kDiscoveryQuery;
    // Tells the peers where to connect with their answer. A receiver running this code ignores a
    // query whose port is 0.
    datagram.port = static_cast<std::uint32_t>(host_.GetSoapPort());
    return SendDatagram(datagram);
}

int LocalDiscovery::BroadcastAnnounce() {
    DiscoveryDatagram datagram;
    // No port is set, since HandleDatagram does not look at it for an announcement.
    datagram.kind = kDiscoveryAnnounce;
    return SendDatagram(datagram);
}

void LocalDiscovery::AnswerQuery(const std::string& address, int port) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Without running threads nothing would take the entry from the queue.
    if (!listener_.joinable() || stopping_) return;
    if (answers_.size() >= kMaxQueuedAnswers) {
        // Runs with mutex_ held, so a host's Log must not call back into a method here that locks
        // it.
        Log(kLogWarning, "LocalDiscoveryListener: too many queries; the one from %s was not answered.",
            address.c_str());
        return;
    }
    answers_.push_back(PendingAnswer{address, port});
    answer_ready_.notify_all();
}

void LocalDiscovery::QueryAgainLater() {
    std::lock_guard<std::mutex> hold(mutex_);
    // A time already set is kept, so several requests lead to one query: with a delay of 5 s,
    // calls at 0 and 3 s give a single query at 5 s.
    if (!listener_.joinable() || stopping_ || query_again_at_) return;
    query_again_at_ = Clock::now() + config_.query_again_after;
    answer_ready_.notify_all();
}

void LocalDiscovery::AnswerMain() {
    core::SetCurrentThreadName("LocalQueryResponse");
    for (;;) {
        PendingAnswer next;
        bool query = false;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            if (query_again_at_) {
                // The time can be read again in the predicate because only this thread clears it,
                // and QueryAgainLater does not replace one that is set.
                answer_ready_.wait_until(hold, *query_again_at_, [this] {
                    return stopping_ || !answers_.empty() || Clock::now() >= *query_again_at_;
                });
            } else {
                // A query asked for meanwhile wakes this too, to wait for its time.
                answer_ready_.wait(hold,
                                   [this] { return stopping_ || !answers_.empty() || query_again_at_; });
            }
            if (stopping_) return;
            // A query that is due goes ahead of waiting answers; those stay queued for the next
            // rounds.
            if (query_again_at_ && Clock::now() >= *query_again_at_) {
                query_again_at_.reset();
                query = true;
            } else if (!answers_.empty()) {
                next = answers_.front();
                answers_.pop_front();
            } else {
                // Reached when the wait ended only because a query time was set; the next round
                // waits with that deadline.
                continue;
            }
        }
        // From here the lock is released: sending and answering take it themselves, and Stop needs
        // it to interrupt a connection in progress.
        if (query) {
            Log(kLogInfo, "Asking the local network again: an answer to the last query was refused.");
            BroadcastQuery();
        } else {
            Answer(next.address, next.port);
        }
    }
}

int LocalDiscovery::Answer(const std::string& address, int port) {
    std::string guid;
    std::string username;
    std::string alias;
    // Asked when the answer is sent, not when it was queued, so a user who signed out in between
    // is not reported.
    if (!host_.GetAnswerIdentity(&guid, &username, &alias)) {
        Log(kLogDebug, "The local query from %s is not answered: no user is signed in.", address.c_str());
        return TNC_Error;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return TNC_Error;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TNC_StackFailure;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Testing for a stop and publishing the descriptor under one lock leaves no gap: either
        // Stop finds the socket and shuts it down, or this thread sees the stop and does not
        // connect.
        if (stopping_) {
            ::close(fd);
            return TNC_Error;
        }
        answer_fd_ = fd;
    }
    int error = 0;
    // Holds for a failed connection and for a descriptor that cannot be duplicated; only the call
    // itself replaces it.
    int result = TNC_CommFailure;
    if (ConnectSocketWithin(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to),
                            config_.answer_timeout_seconds, &error)) {
        // The toolkit reads and writes blocking: back to blocking with the answer's bounds.
        const int flags = ::fcntl(fd, F_GETFL, 0);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        SetSocketTimeouts(fd, config_.answer_timeout_seconds);
        // The call gets its own descriptor of the socket, so ours stays valid for Stop's
        // shutdown whatever the toolkit does with its copy.
        const int call_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        // Both descriptors name the same connection, so a shutdown through ours also interrupts
        // the call that uses the copy.
        if (call_fd >= 0) {
            char endpoint[64];
            std::snprintf(endpoint, sizeof(endpoint), "http://%s:%d", address.c_str(), port);
            PeerSoapClient client(call_fd);
            // The toolkit's reads wait on the socket themselves: the answer's bound is theirs too.
            client.SetTimeouts(config_.answer_timeout_seconds);
            client.SetCallSeconds(config_.answer_timeout_seconds);
            result = client.LocalQueryAnnounceNotify(endpoint, guid, username, alias);
        }
    }
    if (result != TNC_OK) Log(kLogWarning, "The local query from %s could not be answered.", address.c_str());
    std::lock_guard<std::mutex> hold(mutex_);
    // Cleared under the same lock as the close, so Stop cannot shut down a number the system has
    // since given to something else.
    answer_fd_ = -1;
    ::close(fd);
    return result == TNC_OK ? TNC_OK : TNC_Error;
}
