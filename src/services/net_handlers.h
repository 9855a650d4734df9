// The application's side of the network core: the three long-lived handler objects given to
// TarvoNetCore::Startup (peer requests and transfers, contact addresses, log lines), the
// per-request connectors that turn the core's answer into a firing of a named event, the send
// operations every service uses, the core's start and stop with its settings, the user's own
// online status, and one-line wrappers around the core's peer server, router and discovery.
//
// Connector argument lists (what a receiver pops from the event it passed):
//   server request:  [0, owned request, owned reply, context] or [code, owned request, 0, context]
//   peer message:    [0, owned peer id text, owned request, owned reply, standing]
//                    or [code, owned peer id text, owned request]
//   picture push:    [0, owned peer id text] or [code, owned peer id text]
// Documents are srvmsg::Message / peermsg::Message deleted when the list is released; the
// context is pushed owned when a clean-up was given, else as a plain value.
//
// Threading: every function may be called from any thread unless it says otherwise; the
// handler objects keep no state and reach shared state only through objects that lock
// themselves (settings, contacts, database queue, named events). StartNetCore, PushUserNet-
// Config and StopNetCore run on the UI thread. SendServerMessageSync blocks its caller until
// the core answers: never call it on the UI thread.
//
// Ownership: the handler objects are process-wide and never destroyed. A connector belongs to
// the core from the send operation on; a request document passed to a send operation belongs
// to the core (then to the event's list) whether or not the send succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/arg_list.h"
#include "net/net_interfaces.h"

class CLiveEvent;
class CLiveOption;
class CT_ContactBaseInfo;
class IPortMapper;

// One picture of a push or a pull: the file, the requester's token and the size asked for
// (0 x 0 is the full-size picture).
struct PeerImageItem {
    std::string file_id;
    std::string token;
    int width = 0;
    int height = 0;
};

// The core operations the services call, as one seam so that tests (and a program whose core
// lacks an operation) can stand in. Results are TNC_ codes. On a result other than TNC_OK the
// implementation has deleted the handler and the document it was given.
class INetCoreCalls {
  public:
    virtual ~INetCoreCalls() = default;
    virtual int SendServerRequest(srvmsg::Message* request, IServerRequestEventHandler* handler) = 0;
    virtual int SendClientMessage(const std::string& peer, peermsg::Message* request, bool relay, int timeout,
                                  IClientMessageEventHandler* handler) = 0;
    virtual int SendImages(const std::string& peer, const std::vector<PeerImageItem>& items,
                           IClientSendImageEventHandler* handler) = 0;
    virtual int RequestImages(const std::string& peer, const std::vector<PeerImageItem>& items) = 0;
    virtual int StartSoapServer(int port) = 0;
    virtual int StopSoapServer() = 0;
    virtual bool IsSoapServerRunning() = 0;
    virtual int ConnectRouter(const std::string& host, int port) = 0;
    virtual int DisconnectRouter() = 0;
    virtual int StartLocalDiscovery() = 0;
    virtual int StopLocalDiscovery() = 0;
    virtual int BroadcastLocalQuery() = 0;
    virtual int BroadcastLocalAnnounce() = 0;
    virtual int AbortConnections() = 0;
};
// The calls in force: the running core's by default (TNC_NotRunning without a core). Set
// null to go back to the default.
INetCoreCalls* GetNetCoreCalls();
void SetNetCoreCalls(INetCoreCalls* calls);

// What the transfer manager lends the handler objects. Each hook may be empty: the handler
// then answers as when nothing is waiting (no source, no sink).
struct TransferHooks {
    // A readable file of the picture at the requested size for this peer, with one reference
    // for the caller, and the delivered size; null when none can be made.
    std::function<CLiveFileSource*(const std::string& peer, const std::string& file_id, int width, int height,
                                   int* delivered_width, int* delivered_height)>
        open_upload_source;
    // The sink waiting for this picture, with one reference for the caller; null when none.
    std::function<CLiveDataSink*(const peermsg::SoapImageAttachmentDescriptor& descriptor)>
        open_download_sink;
    // The transfer whose id is `token` failed with `result`.
    std::function<void(const std::string& token, int result)> fail_transfer;
};
void SetTransferHooks(TransferHooks hooks);

// The long-lived handler objects (process-wide, never destroyed).
class TarvoNetEventHandlerImpl : public ITarvoNetEventHandler {
  public:
    int OnPeerRequest(const std::string& sender, peermsg::Message* request, PeerStanding standing,
                      peermsg::Message* reply) override;
    void OnRouterError(int result) override;
    void OnLocalPeerFound(const std::string& client_guid, const std::string& username,
                          const std::string& alias) override;
    int OnFileRequest(const std::string& peer, const std::string& file_id, int width, int height,
                      PeerStanding standing, FileSourceInfo* info) override;
    int OnAttachmentFailure(const std::string& peer, const std::string& file_id, const std::string& token,
                            int result) override;
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor, CLiveDataSink** sink) override;
    int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) override;
    int CloseSink(CLiveDataSink* sink, bool success) override;
    int ResetSink(CLiveDataSource* stream) override;
    int ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) override;
    int CloseSource(CLiveDataSource* source) override;
};

class TarvoDatabaseImpl : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string& client_guid, int mask, ContactConnectionInfo* info) override;
    int UpdateContactConnection(const std::string& client_guid, int mask,
                                const ContactConnectionInfo& info) override;
    int GetScreenName(std::string* name) override;
};

class TarvoLogHandlerImpl : public ILogMessageHandler {
  public:
    void OnLogMessage(const char* text, int level) override;
};

TarvoNetEventHandlerImpl& GetTarvoNetEventHandler();
TarvoDatabaseImpl& GetTarvoDatabase();
TarvoLogHandlerImpl& GetTarvoLogHandler();

// Connectors. Each fires its event exactly once (nothing when it has no event) and is deleted
// by the core's work item after its one call.
class CLiveEventServerEventConnector : public IServerRequestEventHandler {
  public:
    CLiveEventServerEventConnector(CLiveEvent* event, std::intptr_t context, ArgCleanup cleanup);
    void OnServerResponse(srvmsg::Message* request, srvmsg::Message* reply) override;
    void OnServerError(srvmsg::Message* request, int result) override;

  private:
    void PushContext(ArgList* list);
    CLiveEvent* event_;
    std::intptr_t context_;
    ArgCleanup cleanup_;
};

class CLiveEventClientMessageConnector : public IClientMessageEventHandler {
  public:
    explicit CLiveEventClientMessageConnector(CLiveEvent* event) : event_(event) {}
    void OnClientResponse(const std::string& peer, peermsg::Message* request, peermsg::Message* reply,
                          PeerStanding standing) override;
    void OnClientError(const std::string& peer, peermsg::Message* request, int result) override;

  private:
    CLiveEvent* event_;
};

class CLiveEventClientSendImageConnector : public IClientSendImageEventHandler {
  public:
    explicit CLiveEventClientSendImageConnector(CLiveEvent* event) : event_(event) {}
    void OnImagesSent(const std::string& peer) override;
    void OnSendImagesError(const std::string& peer, int result) override;

  private:
    CLiveEvent* event_;
};

// Clean-ups for the owned documents of connector lists.
void DeleteServerMessageArg(std::intptr_t value);
void DeletePeerMessageArg(std::intptr_t value);

// Send operations: true when the core accepted the request. `event` must not be null for a
// server request; for the others null means nobody waits for the answer.
bool SendServerRequestAsync(srvmsg::Message* request, CLiveEvent* event, std::intptr_t context = 0,
                            ArgCleanup cleanup = nullptr);
bool SendPeerMessageAsync(peermsg::Message* request, const std::string& peer, CLiveEvent* event,
                          int relay = 0, int timeout = 0);
// One item per file id, in order; the token and size lists are read at the same positions
// (missing positions count as empty / 0 x 0).
bool SendImagesToPeer(const std::vector<std::string>& file_ids, const std::vector<std::string>& tokens,
                      const std::vector<std::pair<int, int>>& sizes, const std::string& peer,
                      CLiveEvent* event);
bool RequestImagesFromPeer(const std::vector<std::string>& file_ids, const std::vector<std::string>& tokens,
                           const std::vector<std::pair<int, int>>& sizes, const std::string& peer);
// Sends the request part of `request` and waits for the answer; the request part is lent and
// given back. On TNC_OK the answer's request and response parts move into `reply`.
int SendServerMessageSync(srvmsg::Message* request, srvmsg::Message* reply);

// Core start and stop (UI thread). The core-running flag is set by StartNetCore and cleared by
// StopNetCore; the peer-server and router wrappers do nothing while it is clear.
std::string GetCABundlePath();
bool StartNetCore(CLiveOption& global);
void PushUserNetConfig(CLiveOption& user);
// Copies the core's ServerURL and ClientGUID into `user` when it is given and open, removes
// the port mappings still held, then shuts the core down.
void StopNetCore(CLiveOption* user);
bool IsNetCoreRunning();

// The router's port forwarding as the sign-in uses it: every mapping made through it is
// remembered and removed again when the peer server stops (sign-out) or the core stops.
// `mapper` is not owned; null forgets it (after removing what it mapped).
void SetPortMapper(IPortMapper* mapper);
IPortMapper* GetRememberingPortMapper();
void RemovePortMappings();

// Wrappers: true when the core answered TNC_OK.
bool StartPeerServer(int port);
bool StopPeerServer();
bool ConnectToRouter(const std::string& host, int port);
bool DisconnectFromRouter();
bool StartLocalDiscovery();
bool StopLocalDiscovery();
bool BroadcastLocalQuery();
bool BroadcastLocalAnnounce();
bool AbortNetConnections();

// Whether a sign-in runs: asked of the main frame through this probe (false without one).
void SetSigningInProbe(std::function<bool()> probe);
bool IsSigningIn();

// The user's own status ("0000" offline ... "0004" unavailable) in the user setting
// OnlineStatus. SetMyOnlineStatus fires NS_STATUS_CHANGE [1 when leaving "0000", else 0] on
// every call.
std::string GetMyOnlineStatus();
bool IsOnline();
void SetMyOnlineStatus(const std::string& code);
bool IsContactRecordOnline(const CT_ContactBaseInfo* row);
bool IsContactIdOnline(const std::string& client_guid);
