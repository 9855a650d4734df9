// The send operations every service uses, over the network core's calls: the per-request
// connectors that turn the core's answer into a firing of a named event, and the core's
// operations as one seam (INetCoreCalls) that tests stand in for.
//
// Connector argument lists (what a receiver pops from the event it passed):
//   server request:  [0, owned request, owned reply, context] or [code, owned request, 0, context]
//   peer message:    [0, owned peer id text, owned request, owned reply, standing]
//                    or [code, owned peer id text, owned request]
//   picture push:    [0, owned peer id text] or [code, owned peer id text]
// Documents are srvmsg::Message / peermsg::Message deleted when the list is released; the
// context is pushed owned when a clean-up was given, else as a plain value.
//
// Threading: any thread. SendServerMessageSync blocks its caller until the core answers: never
// call it on the UI thread.
//
// Ownership: a connector belongs to the core from the send operation on; a request document
// passed to a send operation belongs to the core (then to the event's list) whether or not the
// send succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/arg_list.h"
#include "net/net_interfaces.h"
#include "net/net_result.h"

class CLiveEvent;

// One picture of a push or a pull: the file, the requester's token and the size asked for
// (0 x 0 is the full-size picture).
struct PeerImageItem {
    std::string file_id;
    std::string token;
    int width = 0;
    int height = 0;
};

// The core operations the services call, as one seam so that tests (and a program whose core
// lacks an operation) can stand in. Results are TNC_ codes. On TNC_OK the core owns the handler
// and the document it was given; on any other result it took neither, and the caller still
// owns and deletes both (the send operations below do).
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
    // DisconnectRouter, then waits for the link's thread (TarvoNetCore::DisconnectRouterAndWait).
    virtual int DisconnectRouterAndWait() { return DisconnectRouter(); }
    virtual int StartLocalDiscovery() = 0;
    virtual int StopLocalDiscovery() = 0;
    virtual int BroadcastLocalQuery() = 0;
    virtual int BroadcastLocalAnnounce() = 0;
    virtual int AbortConnections() = 0;
    // Asks the local network again once the discovery answers' share has refilled (an answer to
    // our query was refused); TNC_NotRunning where there is no discovery.
    virtual int QueryLocalNetworkAgain() { return TNC_NotRunning; }
};
// The calls in force: the running core's by default (TNC_NotRunning without a core). Set
// null to go back to the default.
INetCoreCalls* GetNetCoreCalls();
void SetNetCoreCalls(INetCoreCalls* calls);

// A peer id as the connectors' lists carry it: the first GUID's characters of `id`.
std::string FirstGuidChars(const std::string& id);
void PushPeerId(ArgList* list, const std::string& peer);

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
