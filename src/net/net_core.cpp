#include "net/net_core.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/os_layer_pool.h"
#include "core/os_thread_name.h"
#include "messages/srvmsg.h"
#include "messages/xml_binding.h"
#include "net/client_pool.h"
#include "net/crypto.h"
#include "net/http_pool.h"
#include "net/local_discovery.h"
#include "net/network_directory.h"
#include "net/peer_connection.h"
#include "net/router_connection.h"
#include "net/soap_server.h"
#include "platform/ascii.h"

// One pool of named workers on the portable layer's self-sizing pool: a thread is added only
// while work outnumbers the threads (up to the maximum), and threads above the first retire
// after idling 10 s. Items run once and are deleted; an item posted after the shutdown or
// still queued then is abandoned (its handler hears of it) and deleted.
class NetWorkPool {
  public:
    NetWorkPool(int initial, int maximum, const char* name) : pool_(initial, maximum, name) {}
    bool Post(ThreadWorkItem* item) { return pool_.Post(new Job(item)); }
    void Shutdown() { pool_.Close(); }

  private:
    // Reports a failed item through the core's log.
    class Job : public ThreadWorkItem {
      public:
        explicit Job(ThreadWorkItem* item) : item_(item) {}
        bool Run() override {
            try {
                return item_->Run();
            } catch (const std::exception& e) {
                NetLog(kLogError, "A network work item failed: %s", e.what());
            } catch (...) {
                NetLog(kLogError, "A network work item failed.");
            }
            return false;
        }
        void Abandon() override { item_->Abandon(); }

      private:
        std::unique_ptr<ThreadWorkItem> item_;
    };
    COsThreadPool pool_;
};

struct SoapThread {
    std::thread thread;
};

// Calls to one peer run at most kPeerCallsAtOnce at a time; the others wait in that peer's line
// without a worker. A peer that never answers then holds a few of the client workers until its
// calls time out, never all of them, and calls to everybody else go on meanwhile. One listing
// of a peer is read at a time (its answer is the largest a peer sends). The user's own calls
// wait as long as they must; what keeps a line short is that nothing waits in it twice (a
// call that says again what a waiting one says takes its place, a notice joins a waiting one:
// PeerCallItem::MergeInto), so a peer's notices, however many, leave a few calls there for
// each kind of request. Only the pushes of pictures the peer asked for are capped
// (kMaxWaitingPushesPerPeer): the peer asks for those, so it must not fill the user's memory
// and line with them.
class PeerLines {
  public:
    enum class Kind { kCall, kList, kPush };

    explicit PeerLines(NetWorkPool* pool) : pool_(pool) {}
    ~PeerLines() { Close(); }

    // At the core's shutdown, before the pool's: the calls waiting in the lines are abandoned
    // (their handlers hear so) and none goes to the pool from now on.
    void Close() {
        std::vector<PeerCallItem*> waiting;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            closed_ = true;
            for (auto& [key, line] : lines_) {
                for (const Waiting& w : line.waiting) waiting.push_back(w.item);
                line.waiting.clear();
            }
        }
        for (PeerCallItem* item : waiting) Abandon(item);
    }

    // The line of a peer: his id, in one letter case.
    static std::string LineKey(const std::string& peer) {
        return platform::AsciiUpper(std::string_view(peer).substr(0, 32));
    }

    // Runs the call now or puts it in the peer's line (merged with a waiting call where it
    // may). False, leaving the item to the caller, only for a push that would wait in a line
    // holding its most pushes already.
    bool Post(const std::string& peer, PeerCallItem* item, Kind kind) {
        const std::string key = LineKey(peer);
        PeerCallItem* left_out = nullptr;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            if (closed_) {
                hold.unlock();
                Abandon(item);
                return true;
            }
            Line& line = lines_[key];
            if (MayRun(line, kind)) {
                Start(&line, kind);
            } else if (kind == Kind::kPush && line.pushes_waiting >= kMaxWaitingPushesPerPeer) {
                return false;
            } else {
                left_out = MergeWithWaiting(&line, item, kind);
                if (!left_out) {
                    line.waiting.push_back({item, kind});
                    if (kind == Kind::kPush) ++line.pushes_waiting;
                    return true;
                }
            }
        }
        if (left_out) {
            // The call that is not made says so to whoever waits for it.
            try {
                left_out->Refuse();
            } catch (...) {
            }
            delete left_out;
            return true;
        }
        pool_->Post(new Turn(this, key, item, kind));
        return true;
    }

    // Calls waiting in the peer's line (not those running).
    std::size_t WaitingCount(const std::string& peer) {
        const std::string key = LineKey(peer);
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = lines_.find(key);
        return it == lines_.end() ? 0 : it->second.waiting.size();
    }

  private:
    struct Waiting {
        PeerCallItem* item;
        Kind kind;
    };
    struct Line {
        int running = 0;
        bool list_running = false;
        int pushes_waiting = 0;
        std::deque<Waiting> waiting;
    };

    static bool MayRun(const Line& line, Kind kind) {
        return line.running < kPeerCallsAtOnce && !(kind == Kind::kList && line.list_running);
    }
    static void Start(Line* line, Kind kind) {
        ++line->running;
        if (kind == Kind::kList) line->list_running = true;
    }
    // With the lock: merges `item` with a call waiting in the line where it may, and gives the
    // one of the two that is then not made (`item`, or the waiting call it took the place of);
    // null when it merged with none. The newest waiting calls are looked at first: a notice
    // with room is the last one.
    static PeerCallItem* MergeWithWaiting(Line* line, PeerCallItem* item, Kind kind) {
        if (!item->MayMerge()) return nullptr;
        for (auto w = line->waiting.rbegin(); w != line->waiting.rend(); ++w) {
            if (w->kind != kind) continue;
            switch (item->MergeInto(*w->item)) {
                case PeerCallItem::Merge::kNone:
                    break;
                case PeerCallItem::Merge::kTakenIn:
                    return item;
                case PeerCallItem::Merge::kReplaces: {
                    PeerCallItem* replaced = w->item;
                    w->item = item;
                    return replaced;
                }
            }
        }
        return nullptr;
    }

    // One call of a line; when it is over the next of the line goes to the pool.
    class Turn : public ThreadWorkItem {
      public:
        Turn(PeerLines* lines, std::string key, PeerCallItem* item, Kind kind)
            : lines_(lines), key_(std::move(key)), item_(item), kind_(kind) {}
        ~Turn() override {
            delete item_;
            lines_->Done(key_, kind_);
        }
        bool Run() override { return item_->Run(); }
        void Abandon() override { item_->Abandon(); }

      private:
        PeerLines* lines_;
        std::string key_;
        PeerCallItem* item_;
        Kind kind_;
    };

    static void Abandon(PeerCallItem* item) {
        try {
            item->Abandon();
        } catch (...) {
        }
        delete item;
    }

    // Posted without the lock: a pool that is shutting down abandons the item at once.
    void Done(const std::string& key, Kind kind) {
        PeerCallItem* next = nullptr;
        Kind next_kind = Kind::kCall;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            auto it = lines_.find(key);
            if (it == lines_.end()) return;
            Line& line = it->second;
            --line.running;
            if (kind == Kind::kList) line.list_running = false;
            // The first that may run: a listing waits while another listing is read.
            for (auto w = line.waiting.begin(); w != line.waiting.end(); ++w) {
                if (!MayRun(line, w->kind)) continue;
                next = w->item;
                next_kind = w->kind;
                if (w->kind == Kind::kPush) --line.pushes_waiting;
                line.waiting.erase(w);
                Start(&line, next_kind);
                break;
            }
            if (line.running == 0 && line.waiting.empty()) lines_.erase(it);
        }
        if (next) pool_->Post(new Turn(this, key, next, next_kind));
    }

    NetWorkPool* pool_;
    std::mutex mutex_;
    std::map<std::string, Line> lines_;  // guarded by mutex_
    bool closed_ = false;                // guarded by mutex_
};

std::atomic<TarvoNetCore*> TarvoNetCore::instance_{nullptr};

TarvoNetCore::TarvoNetCore(ITarvoNetEventHandler* events, ITarvoNetDatabase* database,
                           ILogMessageHandler* log)
    : events_(events), database_(database), log_(log) {}

TarvoNetCore::~TarvoNetCore() = default;

int TarvoNetCore::Startup(ITarvoNetEventHandler* events, ITarvoNetDatabase* database,
                          ILogMessageHandler* log) {
    if (instance_.load()) return TNC_AlreadyRunning;
    auto* core = new TarvoNetCore(events, database, log);
    core->server_pool_ = std::make_unique<NetWorkPool>(1, 2, "ServerConnectionPoolThread");
    core->client_pool_ = std::make_unique<NetWorkPool>(1, 25, "ClientConnectionPoolThread");
    core->peer_lines_ = std::make_unique<PeerLines>(core->client_pool_.get());
    core->router_ = std::make_unique<RouterConnection>(*core);
    core->discovery_host_ = MakeCoreDiscoveryHost(*core);
    core->SetIntProperty("DeleteRequestResponseObjectPolicy", 1);
    core->SetIntProperty("MaxRouterReconnectAttempt", 4);
    core->SetIntProperty("RouterReconnectInterval", 5);
    core->SetIntProperty("RouterPingFrequency", 60);
    core->SetIntProperty("IsFirewalled", 0);
    core->soap_factory_ = MakeSoapServer;
    instance_.store(core);
    core->Log(kLogInfo, "TarvoNetCore starting up...");
    if (!InitializeXerces()) {
        core->Log(kLogCritical, "Xerces-c failed to initialize.");
        return TNC_LibInitFail;
    }
    core->xml_started_ = true;
    if (!HttpLibraryStartup()) {
        core->Log(kLogCritical, "libcurl failed to initialize.");
        return TNC_LibInitFail;
    }
    core->http_started_ = true;
    ClientConnectionPool::Create();
    core->http_pool_ = ServerConnectionPool::Create();
    if (!core->http_pool_) core->Log(kLogCritical, "libcurl failed to initialize.");
    return core->http_pool_ ? TNC_OK : TNC_LibInitFail;
}

int TarvoNetCore::Shutdown() {
    TarvoNetCore* core = instance_.load();
    if (!core) return TNC_NotRunning;
    core->Log(kLogInfo, "TarvoNetCore shutting down...");
    core->StopSoapServer();
    core->DisconnectRouter();
    {
        // The link's thread calls the event handler, which the program destroys after this.
        std::lock_guard<std::mutex> hold(core->router_control_);
        core->router_->Join();
    }
    core->StopLocalDiscovery();
    // Running transfers are aborted first, so the workers that wait on them return; a worker
    // that tries again (or starts a queued call) gets a connection that is cut at once.
    if (core->http_pool_) core->http_pool_->Shutdown();
    if (ClientConnectionPool* peers = ClientConnectionPool::Instance()) peers->AbortFromNowOn();
    core->server_pool_->Shutdown();
    core->peer_lines_->Close();
    core->client_pool_->Shutdown();
    ClientConnectionPool::Destroy();
    if (core->xml_started_) TerminateXerces();
    if (core->http_started_) HttpLibraryCleanup();
    instance_.store(nullptr);
    delete core;
    return TNC_OK;
}

TarvoNetCore* TarvoNetCore::Instance() {
    return instance_.load();
}

void TarvoNetCore::LogV(int level, const char* format, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (log_) log_->OnLogMessage(text, level);
}

void TarvoNetCore::Log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

void NetLog(int level, const char* format, ...) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core) return;
    va_list args;
    va_start(args, format);
    core->LogV(level, format, args);
    va_end(args);
}

bool TarvoNetCore::GetProperty(const std::string& name, std::string* value, bool required) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = properties_.find(name);
    if (it == properties_.end()) {
        if (required) Log(kLogCritical, "Required property: %s not found!", name.c_str());
        return false;
    }
    *value = it->second;
    return true;
}

bool TarvoNetCore::GetIntProperty(const std::string& name, int* value, bool required) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::string text;
    if (!GetProperty(name, &text, required)) return false;
    *value = std::atoi(text.c_str());
    return true;
}

void TarvoNetCore::SetProperty(const std::string& name, const std::string& value) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    properties_[name] = value;
}

void TarvoNetCore::SetIntProperty(const std::string& name, int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    SetProperty(name, text);
}

int TarvoNetCore::PostServerWork(ThreadWorkItem* item) {
    server_pool_->Post(item);
    return TNC_OK;
}

int TarvoNetCore::PostClientWork(ThreadWorkItem* item) {
    client_pool_->Post(item);
    return TNC_OK;
}

int TarvoNetCore::SendServerRequest(srvmsg::Message* request, IServerRequestEventHandler* handler) {
    return PostServerWork(new ServerRequestWorkItem(request, handler));
}

int TarvoNetCore::SendClientMessage(const std::string& peer, peermsg::Message* request, bool relay_allowed,
                                    int timeout, IClientMessageEventHandler* handler) {
    const bool list = request && IsListRequest(*request);
    peer_lines_->Post(peer, new ClientMessageWorkItem(request, peer, relay_allowed, timeout, handler),
                      list ? PeerLines::Kind::kList : PeerLines::Kind::kCall);
    return TNC_OK;
}

int TarvoNetCore::SendImages(const std::string& peer, const std::vector<ImageTransferItem>& items,
                             IClientSendImageEventHandler* handler) {
    auto* push = new SendImagesWorkItem(peer, items, 0, handler);
    if (peer_lines_->Post(peer, push, PeerLines::Kind::kPush)) return TNC_OK;
    push->TakeHandler();  // the caller keeps it
    delete push;
    return TNC_Declined;
}

int TarvoNetCore::RequestImages(const std::string& peer, const std::vector<ImageTransferItem>& items) {
    peer_lines_->Post(peer, new RequestImagesWorkItem(peer, items, 0), PeerLines::Kind::kCall);
    return TNC_OK;
}

std::size_t TarvoNetCore::TEST_CallsWaitingFor(const std::string& peer) {
    return peer_lines_->WaitingCount(peer);
}

int TarvoNetCore::FetchNetworkDirectory(INetworkDirectoryEventHandler* handler) {
    return PostServerWork(new NetworkDirectoryWorkItem(handler));
}

void TarvoNetCore::SetSoapServerFactory(SoapServerFactory factory) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    soap_factory_ = std::move(factory);
}

int TarvoNetCore::StartSoapServer(int port) {
    std::shared_ptr<ISoapServer> server;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (soap_) return TNC_AlreadyRunning;
        if (!soap_factory_) return TNC_NotImplemented;
        server = soap_factory_();
    }
    if (!server || !server->Bind(port)) return TNC_CannotBind;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SetIntProperty("SoapPort", port);
    soap_ = server;
    soap_thread_ = std::make_unique<SoapThread>();
    soap_thread_->thread = std::thread([server] {
        core::SetCurrentThreadName("SoapServerThread");
        server->Serve();
    });
    return TNC_OK;
}

int TarvoNetCore::StopSoapServer() {
    std::shared_ptr<ISoapServer> server;
    std::unique_ptr<SoapThread> thread;
    {
        // The server leaves the core under the lock but stops outside it: its workers read
        // properties (ClientGUID) under this lock while the stop waits for them.
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!soap_) return TNC_NotRunning;
        server = std::move(soap_);
        thread = std::move(soap_thread_);
    }
    const int result = server->Stop();
    if (thread && thread->thread.joinable()) thread->thread.join();
    return result;
}

bool TarvoNetCore::IsSoapServerRunning() {
    std::shared_ptr<ISoapServer> server;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        server = soap_;
    }
    return server && server->IsRunning();
}

int TarvoNetCore::AbortConnections() {
    std::shared_ptr<ISoapServer> server;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        server = soap_;
    }
    if (server) server->AbortConnections();
    if (ClientConnectionPool* peers = ClientConnectionPool::Instance()) peers->AbortAll();
    return TNC_OK;
}

int TarvoNetCore::ConnectRouter(const std::string& host, int port) {
    SetProperty("RouterHost", host);
    SetIntProperty("RouterPort", port);
    std::lock_guard<std::mutex> hold(router_control_);
    router_->Start();
    return TNC_OK;
}

int TarvoNetCore::DisconnectRouter() {
    return router_->Stop();
}

int TarvoNetCore::DisconnectRouterAndWait() {
    // No start meanwhile, as at the core's stop: the thread waited for is the one told to end.
    std::lock_guard<std::mutex> hold(router_control_);
    const int result = router_->Stop();
    router_->Join();
    return result;
}

LocalDiscovery& TarvoNetCore::DiscoveryLocked() {
    if (!discovery_) {
        LocalDiscoveryConfig config;
        GetProperty("LocalBroadcastAddress", &config.broadcast_address, false);
        GetIntProperty("LocalDiscoveryPort", &config.listen_port, false);
        GetIntProperty("LocalBroadcastPort", &config.broadcast_port, false);
        int again = 0;
        if (GetIntProperty("LocalQueryAgainSeconds", &again, false) && again > 0)
            config.query_again_after = std::chrono::seconds(again);
        discovery_ = std::make_unique<LocalDiscovery>(*discovery_host_, config);
    }
    return *discovery_;
}

int TarvoNetCore::StartLocalDiscovery() {
    std::lock_guard<std::mutex> hold(discovery_mutex_);
    if (discovery_ && discovery_->IsRunning()) return TNC_AlreadyRunning;
    // A fresh start reads the addresses again.
    if (discovery_) discovery_->Stop();
    discovery_.reset();
    return DiscoveryLocked().Start();
}

int TarvoNetCore::StopLocalDiscovery() {
    std::lock_guard<std::mutex> hold(discovery_mutex_);
    if (discovery_) discovery_->Stop();
    return TNC_OK;
}

int TarvoNetCore::BroadcastLocalQuery() {
    std::lock_guard<std::mutex> hold(discovery_mutex_);
    return DiscoveryLocked().BroadcastQuery();
}

int TarvoNetCore::BroadcastLocalAnnounce() {
    std::lock_guard<std::mutex> hold(discovery_mutex_);
    return DiscoveryLocked().BroadcastAnnounce();
}

void TarvoNetCore::QueryLocalNetworkAgain() {
    std::lock_guard<std::mutex> hold(discovery_mutex_);
    if (discovery_) discovery_->QueryAgainLater();
}

int TarvoNetCore::AnswerLocalQuery(const std::string& address, int port) {
    std::lock_guard<std::mutex> hold(discovery_mutex_);
    DiscoveryLocked().AnswerQuery(address, port);
    return TNC_OK;
}
