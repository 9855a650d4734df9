#include "net/soap_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "core/os_thread_name.h"
#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"
#include "net/net_result.h"
#include "net/peer_internal.h"
#include "net/peer_signing.h"
#include "net/socket_io.h"

namespace {

constexpr int kMinWorkers = 2;
constexpr int kMaxWorkers = 500;
// Up to 500 connections at once: the default 8 MB stack each would reserve gigabytes.
constexpr std::size_t kWorkerStack = 512 * 1024;
constexpr int kConnectionTimeoutSeconds = 30;

// Workers with small stacks: 2 at start, one more per job while none is idle, up to 500.
class SmallStackPool {
  public:
    ~SmallStackPool() { Shutdown(); }

    void Start() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (int i = 0; i < kMinWorkers; ++i) StartThreadLocked();
    }

    // False after Shutdown began (the job is then not run).
    bool Post(std::function<void()> job) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        if (idle_ < static_cast<int>(jobs_.size()) && static_cast<int>(threads_.size()) < kMaxWorkers)
            StartThreadLocked();
        cv_.notify_one();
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
            ++idle_;
            cv_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
    }

    std::mutex mutex_;  // guards everything below
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<pthread_t> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

// The four operations on one connection, answered for the core's event handler.
class PeerServerBodies : public IPeerSoapBodies {
  public:
    explicit PeerServerBodies(AttachmentStreams* streams) : streams_(streams) {}

    bool SendMessage(const PeerSoapRequest& request, PeerSoapMessage* reply) override {
        streams_->Commit(false);
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return false;
        try {
            std::string text;
            if (!IsForUs(core, request.dest_guid)) {
                text = ErrorReplyText(peermsg::kErrorWrongTarget);
            } else {
                peermsg::Message in;
                ParseFromString(request.message.body, in);
                const int verification = Judge(core, request);
                peermsg::Message out;
                core->GetEventHandler()->OnPeerRequest(request.src_guid, &in, verification, &out);
                text = SerializeToString(out);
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
                streams_->Commit(Judge(core, request) == kSignatureVerified);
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
                return true;
            }
            peermsg::Message in;
            ParseFromString(request.message.body, in);
            if (!in.request || !in.request->RequestImage) return false;
            const int verification = Judge(core, request);
            peermsg::Message out = peermsg::MakeSuccessReply();
            out.response->RequestImageResponse = std::make_unique<peermsg::RequestImageResponse>();
            for (const peermsg::RequestImageInfo& info : in.request->RequestImage->RequestImageInfo) {
                FileSourceInfo source;
                const int result = core->GetEventHandler()->OnFileRequest(
                    request.src_guid, info.FileGUID, info.ResX, info.ResY, verification, &source);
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
        core->GetEventHandler()->OnLocalPeerFound(request.src_guid, request.username, request.alias);
        return true;
    }

  private:
    static bool IsForUs(TarvoNetCore* core, const std::string& dest) {
        std::string own;
        core->GetProperty("ClientGUID", &own, /*required=*/true);
        return dest == own;
    }
    static int Judge(TarvoNetCore* core, const PeerSoapRequest& request) {
        ITarvoNetDatabase* contacts = core->GetDatabase();
        if (!contacts) return kNoPublicKey;
        return VerifyPeerSignature(*contacts, request.message.body, request.src_guid,
                                   request.message.signature);
    }

    AttachmentStreams* streams_;
};

}  // namespace

struct SoapServer::State {
    int port = -1;
    int listener = -1;
    int wake = -1;  // an eventfd that Stop writes, so the accept loop leaves at once
    SmallStackPool pool;

    std::mutex mutex;  // guards the flags and the socket set
    bool stop_requested = false;
    bool running = false;
    bool served = false;  // Serve has begun; a second Serve is refused
    // The connections being served. A worker keeps its socket open until it has taken it out
    // of the set, so a number in the set is never one the system has reused.
    std::set<int> active;

    void ServeConnection(int socket) {
        timeval timeout{kConnectionTimeoutSeconds, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        SetNoDelay(socket);  // the answer's last small writes go out at once
        const int copy = ::dup(socket);
        if (copy >= 0) {
            try {
                TarvoNetCore* core = TarvoNetCore::Instance();
                AttachmentStreams streams(core ? core->GetEventHandler() : nullptr, nullptr);
                PeerServerBodies bodies(&streams);
                ServePeerSoap(copy, bodies, &streams);
            } catch (const std::exception& e) {
                NetLog(kLogError, "A peer connection failed: %s", e.what());
            } catch (...) {
                NetLog(kLogError, "A peer connection failed.");
            }
        }
        {
            std::lock_guard<std::mutex> hold(mutex);
            active.erase(socket);
        }
        ::close(socket);
    }
};

SoapServer::SoapServer() : state_(std::make_unique<State>()) {}

SoapServer::~SoapServer() {
    state_->pool.Shutdown();
    if (state_->listener >= 0) ::close(state_->listener);
    if (state_->wake >= 0) ::close(state_->wake);
}

int SoapServer::port() const {
    return state_->port;
}

bool SoapServer::Bind(int port) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->listener >= 0) return false;
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool v6 = fd >= 0;
    const int listener = v6 ? fd : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    for (;;) {
        pollfd fds[2] = {{s.listener, POLLIN, 0}, {s.wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 1000);
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            if (s.stop_requested) break;
        }
        if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
        const int socket = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            if (s.stop_requested) {
                ::close(socket);
                break;
            }
            s.active.insert(socket);
        }
        State* state = &s;
        if (!s.pool.Post([state, socket] { state->ServeConnection(socket); })) {
            std::lock_guard<std::mutex> hold(s.mutex);
            s.active.erase(socket);
            ::close(socket);
        }
    }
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
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(s.wake, &one, sizeof(one));
    AbortConnections();
    s.pool.Shutdown();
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
    for (int socket : state_->active) ::shutdown(socket, SHUT_RDWR);
}

std::unique_ptr<ISoapServer> MakeSoapServer() {
    return std::make_unique<SoapServer>();
}
