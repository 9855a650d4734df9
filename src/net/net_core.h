// TarvoNetCore: the one object through which the program reaches the network. It holds the
// text properties every transport reads, the log channel of the network code, the two work
// pools on which requests run (one for the central service, one for peers), the HTTP handle
// pool, and the peer server while one runs. Created by Startup at program start, destroyed by
// Shutdown at exit; Instance() is null outside that span.
//
// Threading: properties, Log and the server pointer are guarded by one re-entrant lock (the
// core lock); any thread may use them. Log calls the log handler under that lock, so the
// handler only queues or posts. Request operations queue a work item and return TNC_OK at
// once; the handler given with the request is called later on a pool worker. Startup and
// Shutdown are called from one thread (the UI thread), never from a pool worker.
//
// Ownership: the core owns its pools, the peer server and every work item and per-request
// handler given to it; it does not own the three objects given to Startup.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/os_layer_pool.h"  // ThreadWorkItem, the unit of work of the core's pools
#include "net/net_interfaces.h"
#include "net/net_result.h"
#include "net/peer_limits.h"

class ServerConnectionPool;
class NetWorkPool;
class PeerLines;
class RouterConnection;
class LocalDiscovery;
class ILocalDiscoveryHost;

// The peer server's surface as the core sees it; the peer SOAP server implements it.
// Serve runs the accept loop on the core's "SoapServerThread" until Stop is called.
class ISoapServer {
  public:
    virtual ~ISoapServer() = default;
    virtual bool Bind(int port) = 0;
    virtual void Serve() = 0;
    // Makes Serve return and waits for the server's workers; the result is a TNC_ code.
    virtual int Stop() = 0;
    virtual bool IsRunning() = 0;
    // Closes every live peer connection so that blocked workers return.
    virtual void AbortConnections() = 0;
};
using SoapServerFactory = std::function<std::unique_ptr<ISoapServer>()>;

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogCritical = 4 };

class TarvoNetCore {
  public:
    // Builds and publishes the core; TNC_LibInitFail when the XML or HTTP library cannot start
    // (the core stays published so that a later Shutdown removes it).
    static int Startup(ITarvoNetEventHandler* events, ITarvoNetDatabase* database, ILogMessageHandler* log);
    // TNC_NotRunning without a core.
    static int Shutdown();
    static TarvoNetCore* Instance();

    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogV(int level, const char* format, va_list args);

    bool GetProperty(const std::string& name, std::string* value, bool required);
    bool GetIntProperty(const std::string& name, int* value, bool required);
    void SetProperty(const std::string& name, const std::string& value);
    void SetIntProperty(const std::string& name, int value);

    ITarvoNetEventHandler* GetEventHandler() const { return events_; }
    ITarvoNetDatabase* GetDatabase() const { return database_; }

    // Queues the request; the handler gets exactly one call on a server-pool worker. The core
    // takes `request` and `handler`; who deletes the documents afterwards follows the
    // DeleteRequestResponseObjectPolicy property.
    int SendServerRequest(srvmsg::Message* request, IServerRequestEventHandler* handler);
    int FetchNetworkDirectory(INetworkDirectoryEventHandler* handler);
    // Queues any item on the server or the client pool; the pool owns it from here.
    int PostServerWork(ThreadWorkItem* item);
    int PostClientWork(ThreadWorkItem* item);

    // Calls to peers, on the client pool. SendClientMessage takes `request` and `handler` (the
    // documents' owner after the callback follows DeleteRequestResponseObjectPolicy); the
    // handler gets exactly one call. `timeout` in seconds for each wait, 0 for the default
    // (peer_connection.h: every call ends). At most kPeerCallsAtOnce calls to one peer run at
    // once, one listing among them; the others wait their turn without holding a worker, each
    // ending within its own time once it runs. A waiting call is never made twice over: a
    // request that only says how things stand (a status, a relationship, "my albums
    // changed", "what is your status?") takes the place of the same kind waiting before it,
    // and a notice of what the user did joins one waiting with room (kMaxActionsPerNotice);
    // the call left out that way hears TNC_Declined. What a peer's notices make the program
    // send is so bounded by the kinds of request, not by the user's calls: those always wait
    // their turn. SendImages pushes pictures a peer asked for (the handler hears once; a
    // peer without a contact row is looked up at the service only as sender_lookups.h
    // admits); with kMaxWaitingPushesPerPeer pushes waiting for that peer already it returns
    // TNC_Declined and leaves the handler to the caller. RequestImages asks for pictures, whose
    // arrival and failures come through the event handler (OpenSink..., OnAttachmentFailure).
    int SendClientMessage(const std::string& peer, peermsg::Message* request, bool relay_allowed, int timeout,
                          IClientMessageEventHandler* handler);
    int SendImages(const std::string& peer, const std::vector<ImageTransferItem>& items,
                   IClientSendImageEventHandler* handler);
    int RequestImages(const std::string& peer, const std::vector<ImageTransferItem>& items);

    // The peer server (soap_server.h unless a factory is set). Start: TNC_AlreadyRunning,
    // TNC_CannotBind, or TNC_OK with the accept loop running on "SoapServerThread". Stop:
    // TNC_NotRunning or the server's own result. AbortConnections cuts every peer connection,
    // served and called.
    void SetSoapServerFactory(SoapServerFactory factory);
    int StartSoapServer(int port);
    int StopSoapServer();
    bool IsSoapServerRunning();
    int AbortConnections();

    // The routing-server link (router_connection.h). Connect stores RouterHost and RouterPort
    // and starts "RouterConnectionThread" unless it runs; TNC_OK. Disconnect: TNC_OK when the
    // link's thread ran and is now told to end without retrying, else TNC_NotRunning.
    int ConnectRouter(const std::string& host, int port);
    int DisconnectRouter();
    // DisconnectRouter, then waits for the link's thread to end: a relayed request it was
    // answering has been answered (or dropped) when this returns. Not from that thread.
    int DisconnectRouterAndWait();

    // Local network discovery (local_discovery.h) with the LocalBroadcastAddress,
    // LocalDiscoveryPort and LocalBroadcastPort properties (defaults 255.255.255.255, 5271,
    // 5271). Start: TNC_OK, TNC_AlreadyRunning, TNC_StackFailure or TNC_CannotBind; Stop:
    // always TNC_OK. The broadcasts give the send's result; AnswerLocalQuery queues the answer.
    int StartLocalDiscovery();
    int StopLocalDiscovery();
    int BroadcastLocalQuery();
    int BroadcastLocalAnnounce();
    int AnswerLocalQuery(const std::string& address, int port);
    // A neighbour's answer to our query was refused: the query goes out again once the
    // discovery answers' share has refilled (LocalQueryAgainSeconds, default 60).
    void QueryLocalNetworkAgain();

    // Tests: the calls waiting in a peer's line.
    std::size_t TEST_CallsWaitingFor(const std::string& peer);

    // The pool of HTTP handles; null when the HTTP library failed to start.
    ServerConnectionPool* GetHttpPool() const { return http_pool_.get(); }

  private:
    TarvoNetCore(ITarvoNetEventHandler* events, ITarvoNetDatabase* database, ILogMessageHandler* log);
    ~TarvoNetCore();

    ITarvoNetEventHandler* const events_;
    ITarvoNetDatabase* const database_;
    ILogMessageHandler* const log_;

    std::recursive_mutex lock_;  // the core lock: guards properties_, the log call, soap_ and its thread
    std::map<std::string, std::string> properties_;
    SoapServerFactory soap_factory_;
    std::shared_ptr<ISoapServer> soap_;
    std::unique_ptr<struct SoapThread> soap_thread_;

    std::unique_ptr<NetWorkPool> server_pool_;
    std::unique_ptr<NetWorkPool> client_pool_;
    std::unique_ptr<PeerLines> peer_lines_;  // the calls to each peer, on client_pool_
    std::unique_ptr<ServerConnectionPool> http_pool_;

    std::mutex router_control_;  // one start or stop of the router link at a time
    std::unique_ptr<RouterConnection> router_;
    std::mutex discovery_mutex_;  // guards discovery_ (not taken by discovery's own threads)
    std::unique_ptr<ILocalDiscoveryHost> discovery_host_;
    std::unique_ptr<LocalDiscovery> discovery_;
    LocalDiscovery& DiscoveryLocked();
    bool xml_started_ = false;
    bool http_started_ = false;

    static std::atomic<TarvoNetCore*> instance_;
};

// Shorthand for TarvoNetCore::Instance()->Log that does nothing without a core.
void NetLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
