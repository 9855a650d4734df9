#include "net/soap_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/os_thread_name.h"
#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"
#include "net/net_result.h"
#include "net/peer_admission.h"
#include "net/peer_budget.h"
#include "net/peer_internal.h"
#include "net/peer_request_reader.h"
#include "net/peer_signing.h"
#include "net/peer_soap.h"
#include "net/socket_io.h"
#include "net/stranger_budget.h"
#include "platform/ascii.h"

namespace {

constexpr int kMinWorkers = 2;
// Idle workers kept beyond a burst; more end as soon as they are done.
constexpr int kMaxIdleWorkers = 32;
// Up to 500 connections at once: the default 8 MB stack each would reserve gigabytes.
constexpr std::size_t kWorkerStack = 512 * 1024;
using Clock = std::chrono::steady_clock;

// Workers with small stacks: 2 at start, one more per job while none is idle, up to `most`; a
// worker beyond the first two that has waited kWorkerIdleSeconds for a job ends, and so does
// one that finds kMaxIdleWorkers waiting already.
class SmallStackPool {
  public:
    explicit SmallStackPool(int most) : most_(most) {}
    ~SmallStackPool() { Shutdown(); }

    void Start() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (int i = 0; i < kMinWorkers; ++i) StartThreadLocked();
    }

    // False after Shutdown began (the job is then not run).
    bool Post(std::function<void()> job) {
        std::vector<pthread_t> ended;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (stopping_) return false;
            jobs_.push_back(std::move(job));
            if (idle_ < static_cast<int>(jobs_.size()) && static_cast<int>(threads_.size()) < most_)
                StartThreadLocked();
            cv_.notify_one();
            ended.swap(ended_);
        }
        for (pthread_t t : ended) pthread_join(t, nullptr);
        return true;
    }

    // Runs what is queued and waits for every job; the server has shut the connections down
    // first, so each ends at once.
    void Shutdown() {
        std::vector<pthread_t> threads;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
            threads.swap(threads_);
            threads.insert(threads.end(), ended_.begin(), ended_.end());
            ended_.clear();
            cv_.notify_all();
        }
        for (pthread_t t : threads) pthread_join(t, nullptr);
    }

  private:
    void StartThreadLocked() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kWorkerStack);
        pthread_t thread;
        if (pthread_create(&thread, &attr, &SmallStackPool::Main, this) == 0) threads_.push_back(thread);
        pthread_attr_destroy(&attr);
    }

    static void* Main(void* self) {
        core::SetCurrentThreadName("SoapServerThreadPool");
        static_cast<SmallStackPool*>(self)->Loop();
        return nullptr;
    }

    void Loop() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            // Enough workers wait already: this one ends instead, so a burst that is over (or
            // answers that were cut) leaves no crowd of idle threads and their stacks behind.
            if (idle_ >= kMaxIdleWorkers && jobs_.empty() && !stopping_ && LeaveLocked()) return;
            ++idle_;
            const bool woken = cv_.wait_for(hold, std::chrono::seconds(kWorkerIdleSeconds),
                                            [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (!woken) {
                if (LeaveLocked()) return;
                continue;
            }
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
    }

    // Takes the calling worker out of the pool unless only the first two are left; it is joined
    // by the next Post or by Shutdown (a thread never joins itself).
    bool LeaveLocked() {
        if (static_cast<int>(threads_.size()) <= kMinWorkers) return false;
        const pthread_t self = pthread_self();
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (pthread_equal(*it, self)) {
                threads_.erase(it);
                ended_.push_back(self);
                return true;
            }
        }
        return false;
    }

    const int most_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<pthread_t> threads_;
    std::vector<pthread_t> ended_;  // workers that left for idleness, still to be joined
    int idle_ = 0;
    bool stopping_ = false;
};

// The key under which a remote address's connections are counted: an IPv4 address (also when
// mapped into IPv6) as such, an IPv6 address by its /64 network, which one user usually holds.
std::string AddressKey(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
        return text;
    }
    if (addr.ss_family == AF_INET6) {
        in6_addr a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof(text));
            return text;
        }
        std::memset(&a.s6_addr[8], 0, 8);
        inet_ntop(AF_INET6, &a, text, sizeof(text));
        return std::string(text) + "/64";
    }
    return "?";
}

// The four operations on one connection, answered for the core's event handler.
class PeerServerBodies : public IPeerSoapBodies {
  public:
    PeerServerBodies(AttachmentStreams* streams, std::string address)
        : streams_(streams), address_(std::move(address)) {}

    bool SendMessage(const PeerSoapRequest& request, PeerSoapMessage* reply) override {
        streams_->Commit(false);
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return false;
        try {
            std::string text;
            if (!IsForUs(core, request.dest_guid)) {
                text = ErrorReplyText(peermsg::kErrorWrongTarget);
            } else {
                text = AnswerPeerRequest(*core, request.src_guid, request.message.body, request.message.signature,
                                         address_);
            }
            *reply = FillSignedMessage(text);
            return true;
        } catch (const XMLBindingException& e) {
            core->Log(kLogError, "tarvo__sendMessage: %s\n", e.what());
            return false;
        }
    }

    bool SendBinary(const PeerSoapRequest& request, PeerSoapMessage* reply) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return false;
        try {
            std::string text;
            if (!IsForUs(core, request.dest_guid)) {
                streams_->Commit(false);
                text = ErrorReplyText(peermsg::kErrorWrongTarget);
            } else {
                // The pictures were written while the request was read; they count only now
                // that the request is known to come from its sender.
                streams_->Commit(Judge(core, request) == PeerStanding::kVerified);
                text = SuccessReplyText([](peermsg::Response& r) {
                    r.SendImageResponse = std::make_unique<peermsg::SendImageResponse>();
                });
            }
            *reply = FillSignedMessage(text);
            return true;
        } catch (const XMLBindingException& e) {
            streams_->Commit(false);
            core->Log(kLogError, "tarvo__sendBinary: %s\n", e.what());
            return false;
        }
    }

    bool RequestBinary(const PeerSoapRequest& request, PeerSoapBinaryReply* reply) override {
        streams_->Commit(false);
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return false;
        try {
            if (!IsForUs(core, request.dest_guid)) {
                reply->message = FillSignedMessage(ErrorReplyText(peermsg::kErrorWrongTarget));
                reply->picture_list = false;
                return true;
            }
            // The signature first: it decides how much of the body may be read.
            const PeerSender who = JudgePeerSender(core->GetDatabase(), request.src_guid, address_,
                                                   request.message.body, request.message.signature);
            const PeerStanding standing = who.standing;
            // The same admission as every request's; the work it asks (each picture sent) is
            // charged to the same sender while it lives.
            const PeerAdmission admission(who, request.message.body.size());
            if (!admission.admitted()) {
                reply->message = FillSignedMessage(
                    SerializeToString(peermsg::MakeFailureReply(peermsg::kErrorRefused, std::string("busy"))));
                reply->picture_list = false;
                return true;
            }
            peermsg::Message in;
            ParseFromString(request.message.body, in, PeerRequestBudget(standing));
            if (!in.request || !in.request->RequestImage) return false;
            peermsg::Message out = peermsg::MakeSuccessReply();
            out.response->RequestImageResponse = std::make_unique<peermsg::RequestImageResponse>();
            // Each picture is answered once and a few per request, whoever asks (peer_budget.h):
            // each is a file opened and sent.
            RequestItems items(kMaxPicturesPerRequest);
            for (const peermsg::RequestImageInfo& info : in.request->RequestImage->RequestImageInfo) {
                if (items.Exhausted()) break;
                const RequestItems::Verdict verdict =
                    items.Admit(platform::AsciiUpper(info.FileGUID.substr(0, 32)) + ':' +
                                std::to_string(info.ResX) + 'x' + std::to_string(info.ResY));
                if (verdict == RequestItems::Verdict::kCopy ||
                    verdict == RequestItems::Verdict::kRefuseUnnamed)
                    continue;
                // Each picture sent is bytes answered: past the sender's budget the rest is busy.
                if (verdict != RequestItems::Verdict::kTake ||
                    !ChargePeerWork(PeerPictureCost(info.ResX, info.ResY))) {
                    out.response->ACK->AddError(peermsg::kErrorRefused, info.FileGUID.substr(0, 32));
                    continue;
                }
                FileSourceInfo source;
                const int result = core->GetEventHandler()->OnFileRequest(
                    request.src_guid, info.FileGUID, info.ResX, info.ResY, standing, &source);
                if (result != TNC_OK) {
                    out.response->ACK->AddError(result == TNC_SizeTooLarge ? 1008 : peermsg::kErrorRefused,
                                                info.FileGUID);
                    continue;
                }
                reply->pictures.push_back(
                    BuildImageAttachment(request.src_guid, info.FileGUID, info.Token, source));
            }
            reply->message = FillSignedMessage(SerializeToString(out));
            return true;
        } catch (const XMLBindingException& e) {
            core->Log(kLogError, "tarvo__requestBinary: %s\n", e.what());
            return false;
        }
    }

    bool LocalQueryAnnounceNotify(const PeerSoapRequest& request) override {
        streams_->Commit(false);
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return false;
        // Nobody vouches for an announcement: it pays as a stranger's request, from the
        // discovery answers' own share. One refused is asked for again once the share refilled.
        const StrangerWorkScope scope(address_, request.src_guid, false, false, StrangerClaim::kDiscovery);
        if (!ChargeStrangerWork(kCostRequest)) {
            core->QueryLocalNetworkAgain();
            return true;
        }
        core->GetEventHandler()->OnLocalPeerFound(request.src_guid, request.username, request.alias);
        return true;
    }

  private:
    static bool IsForUs(TarvoNetCore* core, const std::string& dest) {
        std::string own;
        core->GetProperty("ClientGUID", &own, /*required=*/true);
        return dest == own;
    }
    static PeerStanding Judge(TarvoNetCore* core, const PeerSoapRequest& request) {
        ITarvoNetDatabase* contacts = core->GetDatabase();
        if (!contacts) return PeerStanding::kNoPublicKey;
        return VerifyPeerSignature(*contacts, request.message.body, request.src_guid,
                                   request.message.signature);
    }

    AttachmentStreams* streams_;
    std::string address_;  // AddressKey of the caller
};

}  // namespace

// A connection between accept and the end: waiting in the accept loop's room (no worker) for
// its request's head, or out on a worker being served.
struct Connection {
    PeerIncoming incoming;
    std::string address;            // AddressKey of the caller
    Clock::time_point waiting_since;  // when it came into the room (accepted or back from a worker)
    Clock::time_point last_byte;      // the last read that brought bytes, or waiting_since
    Clock::time_point ready_since;    // when `ready` became true
    bool ready = false;               // its request's message has come; it waits for a worker
    bool closed_by_caller = false;    // the caller has closed its side (a body read until then)
    bool streaming = false;           // served while the rest of its request is still coming
    std::size_t served_bytes = 0;     // its request's text, counted while a worker serves it
    // On a worker: its slow answer was cut to free the worker (guarded by the server's mutex).
    bool cut = false;
};

// A connection a worker is done with: back to the room (null: closed) with what it counted in.
struct Finished {
    std::unique_ptr<Connection> connection;
    std::string address;
    bool streaming = false;
    std::size_t served_bytes = 0;
    bool cut = false;
};

struct SoapServer::State {
    explicit State(const SoapServerLimits& l) : limits(l), pool(l.max_workers) {}

    const SoapServerLimits limits;
    int port = -1;
    int listener = -1;
    int wake = -1;  // an eventfd that Stop and the workers write, so the accept loop looks at once
    SmallStackPool pool;

    std::mutex mutex;  // guards the flags, the socket set and `finished`
    bool stop_requested = false;
    bool running = false;
    bool served = false;  // Serve has begun; a second Serve is refused
    // The connections on a worker, by socket. A worker keeps its socket open until it has taken
    // it out of the map, so a number in it is never one the system has reused; the connection
    // lives while it is in the map.
    std::map<int, Connection*> active;
    // Connections a worker is done with: back to the room (waiting for their next request) or
    // closed.
    std::vector<Finished> finished;

    // The accept loop's own: the connections waiting without a worker, how many workers serve
    // each address and in all, how many serve requests whose pictures are still coming, and how
    // many were cut and have not ended yet.
    std::vector<std::unique_ptr<Connection>> room;
    std::map<std::string, int> busy;
    std::map<std::string, std::size_t> served_bytes;  // request text on workers, per address
    std::map<std::string, int> slow_answers;  // per address, as last counted
    int serving = 0;
    int streaming = 0;
    int cut_pending = 0;
    Clock::time_point accept_paused_until{};

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wake, &one, sizeof(one));
    }

    void ServeTurn(Connection* connection) {
        std::unique_ptr<Connection> owned(connection);
        bool idle = false;
        try {
            TarvoNetCore* core = TarvoNetCore::Instance();
            AttachmentStreams streams(core ? core->GetEventHandler() : nullptr, nullptr);
            PeerServerBodies bodies(&streams, owned->address);
            idle = ServePeerSoapTurn(owned->incoming, bodies, &streams).idle;
        } catch (const std::exception& e) {
            NetLog(kLogError, "A peer connection failed: %s", e.what());
        } catch (...) {
            NetLog(kLogError, "A peer connection failed.");
        }
        const int socket = owned->incoming.socket;
        Finished done;
        done.address = owned->address;
        done.streaming = owned->streaming;
        done.served_bytes = owned->served_bytes;
        owned->streaming = false;
        owned->served_bytes = 0;
        {
            std::lock_guard<std::mutex> hold(mutex);
            done.cut = owned->cut;
            active.erase(socket);
            if (!idle) ::close(socket);
            if (idle) done.connection = std::move(owned);
            finished.push_back(std::move(done));
        }
        Wake();
    }

    // Closes what the workers handed back; after the accept loop has ended.
    void CloseFinished() {
        std::lock_guard<std::mutex> hold(mutex);
        for (Finished& done : finished)
            if (done.connection) ::close(done.connection->incoming.socket);
        finished.clear();
    }

    // A request that no worker has served yet has come far enough to be served: its head and
    // its envelope, or its body up to the caller's close. Nothing beyond a request's end is
    // ever read, so the one waiting is the newest.
    static bool MessageWaiting(const Connection& c) {
        const PeerRequestFramer& framer = c.incoming.framer;
        return framer.heads() > c.incoming.served && (framer.MessageRead() || c.closed_by_caller);
    }

    static void Drop(std::unique_ptr<Connection>& connection) {
        ::close(connection->incoming.socket);
        connection.reset();
    }

    static void MarkReady(Connection& c, Clock::time_point now) {
        const bool was = c.ready;
        c.ready = MessageWaiting(c);
        if (c.ready && !was) c.ready_since = now;
    }

    // The waiting connection without a whole request that has waited longest among those
    // `which` picks.
    template <typename Pick>
    std::unique_ptr<Connection>* Oldest(Pick which) {
        std::unique_ptr<Connection>* oldest = nullptr;
        for (auto& c : room) {
            if (!c || c->ready || !which(*c)) continue;
            if (!oldest || c->waiting_since < (*oldest)->waiting_since) oldest = &c;
        }
        return oldest;
    }

    // The connection that gives up its place in a full room: the oldest of the address holding
    // most places (`newcomer`'s counted with the one it brings), one still coming before one
    // whose request is whole. Null when the room is empty.
    std::unique_ptr<Connection>* RoomVictim(const std::string* newcomer) {
        std::map<std::string, int> places;
        if (newcomer) ++places[*newcomer];
        for (const auto& c : room)
            if (c) ++places[c->address];
        int most = 0;
        for (const auto& [address, count] : places) most = std::max(most, count);
        std::unique_ptr<Connection>* victim = nullptr;
        for (auto& c : room) {
            if (!c || places[c->address] != most) continue;
            if (!victim || c->ready < (*victim)->ready ||
                (c->ready == (*victim)->ready && c->waiting_since < (*victim)->waiting_since))
                victim = &c;
        }
        return victim;
    }

    void Admit(std::unique_ptr<Connection> connection, Clock::time_point now) {
        // A caller's connections that have waited past the grace without a whole request are
        // idle or slow; beyond the cap its oldest such one makes room. A fresh connection is
        // never counted, so many quick requests from one address all get in.
        int waiting = 0;
        std::size_t places = 0;
        const auto slow = [&](const Connection& c) {
            return c.address == connection->address && now - c.waiting_since >= limits.slow_grace;
        };
        for (const auto& c : room) {
            if (!c) continue;
            ++places;
            if (!c->ready && slow(*c)) ++waiting;
        }
        if (waiting >= limits.max_slow_per_address) {
            if (auto* oldest = Oldest(slow)) {
                Drop(*oldest);
                --places;
            }
        }
        if (places >= static_cast<std::size_t>(limits.max_waiting)) {
            auto* victim = RoomVictim(&connection->address);
            if (!victim) {
                ::close(connection->incoming.socket);
                return;
            }
            Drop(*victim);
        }
        connection->waiting_since = connection->last_byte = now;
        connection->ready = false;
        MarkReady(*connection, now);
        room.push_back(std::move(connection));
    }

    void Accept(Clock::time_point now) {
        for (int i = 0; i < 256; ++i) {
            sockaddr_storage addr{};
            socklen_t size = sizeof(addr);
            const int socket =
                ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: a waiting connection gives its up, as in a full
                    // room, else accepting pauses for a moment instead of spinning.
                    if (auto* victim = RoomVictim(nullptr)) {
                        Drop(*victim);
                    } else {
                        accept_paused_until = now + std::chrono::milliseconds(100);
                        return;
                    }
                    continue;
                }
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            // The room reads without blocking; a worker waits with poll and its own limits.
            const int flags = ::fcntl(socket, F_GETFL);
            if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
            SetNoDelay(socket);  // an answer's last small writes go out at once
            auto connection = std::make_unique<Connection>();
            connection->incoming.socket = socket;
            connection->incoming.may_park = true;
            connection->address = AddressKey(addr);
            Admit(std::move(connection), now);
        }
    }

    // Reads what a waiting connection has sent, up to the end of its request at most.
    void ReadWaiting(std::unique_ptr<Connection>& c, Clock::time_point now, std::vector<char>* buffer) {
        PeerIncoming& in = c->incoming;
        const std::size_t n = ReadUpToRequestEnd(in.socket, in.framer, buffer->data(), buffer->size());
        if (n == kReadAgain) return;
        if (n == 0) {
            if (in.framer.refused()) {
                const std::string refusal = PeerRefusalResponse(in.framer.status());
                [[maybe_unused]] const ssize_t sent =
                    ::send(in.socket, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(in.socket, SHUT_WR);
            } else if (in.framer.EndOfInput()) {
                // A body without a length ends with the caller's close: the request is whole.
                c->closed_by_caller = true;
                MarkReady(*c, now);
                return;
            }
            Drop(c);
            return;
        }
        c->last_byte = now;
        in.pending.append(buffer->data(), n);
        MarkReady(*c, now);
    }

    // Keeps what the waiting connections hold within the limit: the unfinished ones holding
    // most go first.
    void BoundWaitingBytes() {
        std::size_t held = 0;
        for (const auto& c : room)
            if (c) held += c->incoming.pending.size();
        while (held > limits.max_waiting_bytes) {
            std::unique_ptr<Connection>* largest = nullptr;
            for (auto& c : room) {
                if (!c || c->ready) continue;
                if (!largest || c->incoming.pending.size() > (*largest)->incoming.pending.size()) largest = &c;
            }
            if (!largest) return;
            held -= (*largest)->incoming.pending.size();
            Drop(*largest);
        }
    }

    // Ends the waiting connections past their limits; the time until the next limit.
    Clock::duration Expire(Clock::time_point now) {
        Clock::duration next = std::chrono::seconds(1);
        for (auto& c : room) {
            if (!c) continue;
            Clock::time_point limit = c->last_byte + std::chrono::seconds(kPeerReadIdleSeconds);
            if (!c->ready) limit = std::min(limit, c->incoming.framer.Deadline());
            else limit = std::min(c->incoming.framer.Deadline(), c->ready_since + limits.worker_wait);
            if (now >= limit) {
                Drop(c);
                continue;
            }
            next = std::min<Clock::duration>(next, limit - now);
        }
        return next;
    }

    // Whether a waiting connection may have a worker now, apart from the workers in all.
    bool MayServe(const Connection& c) {
        if (!c.ready) return false;
        const auto it = busy.find(c.address);
        if (it != busy.end() && it->second >= limits.max_busy_per_address) return false;
        const auto slow = slow_answers.find(c.address);
        if (slow != slow_answers.end() && slow->second >= limits.max_slow_answers_per_address) return false;
        // An address's large requests are parsed a few at a time: the next waits here, read but
        // unparsed, until the text its workers hold leaves room for it.
        const auto served = served_bytes.find(c.address);
        if (served != served_bytes.end() && served->second > 0 &&
            served->second + c.incoming.pending.size() > limits.max_served_bytes_per_address)
            return false;
        // The rest of the request (pictures) is still to come and may drip: such requests never
        // take the workers the others need.
        return !Drips(c) || streaming < limits.max_streaming_workers;
    }
    static bool Drips(const Connection& c) {
        return !c.incoming.framer.AtBoundary() && !c.closed_by_caller;
    }
    int Busy(const std::string& address) const {
        const auto it = busy.find(address);
        return it == busy.end() ? 0 : it->second;
    }

    // Hands the waiting requests to workers: while workers are to be had, the caller's address
    // serving the fewest first, then the one waiting longest, so an address with many requests
    // waiting never keeps another's out. With every worker busy, a slow answer of the address
    // holding most of them is cut for the next in turn.
    void Dispatch(Clock::time_point now) {
        std::vector<std::unique_ptr<Connection>*> waiting;
        for (auto& c : room)
            if (c && MayServe(*c)) waiting.push_back(&c);
        while (!waiting.empty()) {
            auto next = waiting.begin();
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                const Connection& c = ***it;
                const Connection& best = ***next;
                const int a = Busy(c.address), b = Busy(best.address);
                if (a < b || (a == b && c.ready_since < best.ready_since)) next = it;
            }
            std::unique_ptr<Connection>& c = **next;
            if (serving >= limits.max_workers) {
                if (cut_pending == 0) CutSlowAnswer(now, Busy(c->address));
                return;
            }
            waiting.erase(next);
            Post(c);
            // Its address may have reached its share; the others stay as they were.
            waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                         [this](std::unique_ptr<Connection>* w) { return !MayServe(**w); }),
                          waiting.end());
        }
    }

    void Post(std::unique_ptr<Connection>& c) {
        const bool drips = Drips(*c);
        Connection* connection = c.release();
        connection->streaming = drips;
        {
            std::lock_guard<std::mutex> hold(mutex);
            active[connection->incoming.socket] = connection;
        }
        ++busy[connection->address];
        ++serving;
        if (drips) ++streaming;
        connection->served_bytes = connection->incoming.pending.size();
        served_bytes[connection->address] += connection->served_bytes;
        if (!pool.Post([this, connection] { ServeTurn(connection); })) {
            std::lock_guard<std::mutex> hold(mutex);
            active.erase(connection->incoming.socket);
            ::close(connection->incoming.socket);
            if (connection->streaming) --streaming;
            Unserve(connection->address, connection->served_bytes);
            if (--busy[connection->address] <= 0) busy.erase(connection->address);
            --serving;
            delete connection;
        }
    }

    // The answers going out for longer than the grace, not cut yet; under the mutex.
    std::vector<Connection*> SlowAnswersLocked(Clock::time_point now) {
        std::vector<Connection*> slow;
        const Clock::rep before = (now - limits.slow_answer_grace).time_since_epoch().count();
        for (const auto& [socket, c] : active) {
            const Clock::rep began = c->incoming.answer_began.load();
            if (began != 0 && began <= before && !c->cut) slow.push_back(c);
        }
        return slow;
    }

    // Cuts the longest-running slow answer of the address holding most slow answers, when that
    // address serves more than `than` workers (the address of the request that needs one):
    // shutting the socket down ends the worker's write at once. False when there is none.
    bool CutSlowAnswer(Clock::time_point now, int than) {
        std::lock_guard<std::mutex> hold(mutex);
        return CutSlowAnswerLocked(SlowAnswersLocked(now), than);
    }
    bool CutSlowAnswerLocked(std::vector<Connection*> slow, int than) {
        std::map<std::string, int> per_address;
        for (const Connection* c : slow) ++per_address[c->address];
        Connection* victim = nullptr;
        for (Connection* c : slow) {
            if (Busy(c->address) <= than) continue;
            if (!victim || per_address[c->address] > per_address[victim->address] ||
                (per_address[c->address] == per_address[victim->address] &&
                 c->incoming.answer_began.load() < victim->incoming.answer_began.load()))
                victim = c;
        }
        if (!victim) return false;
        victim->cut = true;
        ++cut_pending;
        ::shutdown(victim->incoming.socket, SHUT_RDWR);
        return true;
    }

    // Keeps the workers that slow answers hold within the limit, and counts what each address
    // holds of them.
    void BoundSlowAnswers(Clock::time_point now) {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<Connection*> slow = SlowAnswersLocked(now);
        while (static_cast<int>(slow.size()) > limits.max_slow_answers) {
            if (!CutSlowAnswerLocked(slow, -1)) break;
            slow.erase(std::remove_if(slow.begin(), slow.end(), [](const Connection* c) { return c->cut; }),
                       slow.end());
        }
        slow_answers.clear();
        for (const Connection* c : slow) ++slow_answers[c->address];
    }

    void TakeFinished(Clock::time_point now) {
        std::vector<Finished> done;
        {
            std::lock_guard<std::mutex> hold(mutex);
            done.swap(finished);
        }
        for (Finished& f : done) {
            auto it = busy.find(f.address);
            if (it != busy.end() && --it->second <= 0) busy.erase(it);
            Unserve(f.address, f.served_bytes);
            --serving;
            if (f.streaming) --streaming;
            if (f.cut) --cut_pending;
            if (f.connection) Admit(std::move(f.connection), now);
        }
    }

    void Unserve(const std::string& address, std::size_t bytes) {
        auto it = served_bytes.find(address);
        if (it == served_bytes.end()) return;
        it->second -= std::min(it->second, bytes);
        if (it->second == 0) served_bytes.erase(it);
    }

    void CloseRoom() {
        for (auto& c : room)
            if (c) Drop(c);
        room.clear();
    }
};

SoapServer::SoapServer(const SoapServerLimits& limits) : state_(std::make_unique<State>(limits)) {}

SoapServer::~SoapServer() {
    state_->pool.Shutdown();
    state_->CloseFinished();
    state_->CloseRoom();
    if (state_->listener >= 0) ::close(state_->listener);
    if (state_->wake >= 0) ::close(state_->wake);
}

int SoapServer::port() const {
    return state_->port;
}

bool SoapServer::Bind(int port) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->listener >= 0) return false;
    // Non-blocking: the accept loop takes every waiting connection until there is none.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool v6 = fd >= 0;
    const int listener = v6 ? fd : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return false;
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    int bound;
    if (v6) {
        const int off = 0;
        setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (bound != 0 || ::listen(listener, SOMAXCONN) != 0) {
        NetLog(kLogError, "SOAP FAULT: %s\n\"%s\"\n", "SOAP-ENV:Server", "Cannot bind the peer port");
        ::close(listener);
        return false;
    }
    state_->listener = listener;
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state_->port = port;
    return state_->wake >= 0;
}

void SoapServer::Serve() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        // A stop that came before the loop began ends it before it starts.
        if (s.listener < 0 || s.served || s.stop_requested) return;
        s.served = true;
        s.running = true;
    }
    s.pool.Start();
    NetLog(kLogInfo, "SOAP Server started on port: %d", s.port);
    std::vector<pollfd> fds;
    std::vector<std::size_t> polled;  // the room index of each waiting connection in fds
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        Clock::time_point now = Clock::now();
        const Clock::duration next = s.Expire(now);
        s.room.erase(std::remove(s.room.begin(), s.room.end(), nullptr), s.room.end());
        const bool accepting = now >= s.accept_paused_until;
        fds.assign({{s.listener, static_cast<short>(accepting ? POLLIN : 0), 0}, {s.wake, POLLIN, 0}});
        polled.clear();
        for (std::size_t i = 0; i < s.room.size(); ++i) {
            if (s.room[i]->ready || s.room[i]->closed_by_caller) continue;
            fds.push_back({s.room[i]->incoming.socket, POLLIN, 0});
            polled.push_back(i);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next).count() + 1;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait, 1000)));
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            if (s.stop_requested) break;
        }
        if (ready < 0) continue;
        now = Clock::now();
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t r = ::read(s.wake, &count, sizeof(count));
        }
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (fds[k + 2].revents) s.ReadWaiting(s.room[polled[k]], now, &buffer);
        }
        s.BoundWaitingBytes();
        s.room.erase(std::remove(s.room.begin(), s.room.end(), nullptr), s.room.end());
        s.TakeFinished(now);
        if (fds[0].revents & POLLIN) s.Accept(now);
        s.BoundSlowAnswers(now);
        s.Dispatch(now);
        s.room.erase(std::remove(s.room.begin(), s.room.end(), nullptr), s.room.end());
    }
    s.CloseRoom();
    s.CloseFinished();
    std::lock_guard<std::mutex> hold(s.mutex);
    ::close(s.listener);
    s.listener = -1;
    s.running = false;
}

int SoapServer::Stop() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        // Bound but not yet looping counts as running: the core's thread is about to loop.
        const bool started = s.running || (s.listener >= 0 && !s.served);
        if (!started || s.stop_requested) return TNC_NotRunning;
        s.stop_requested = true;
    }
    s.Wake();
    AbortConnections();
    s.pool.Shutdown();
    s.CloseFinished();
    NetLog(kLogInfo, "SOAP server shutting down");
    return TNC_OK;
}

bool SoapServer::IsRunning() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->running;
}

void SoapServer::AbortConnections() {
    // Shutting down (not closing) wakes a worker blocked on the socket; the worker closes it.
    std::lock_guard<std::mutex> hold(state_->mutex);
    for (const auto& [socket, connection] : state_->active) ::shutdown(socket, SHUT_RDWR);
}

std::unique_ptr<ISoapServer> MakeSoapServer() {
    return std::make_unique<SoapServer>();
}
