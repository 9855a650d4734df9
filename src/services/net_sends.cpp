/*
 * Hands service requests to the network core and turns the core's later answer into a firing of
 * the event the caller passed. A send function wraps the event in a connector and gives both
 * connector and document to the object from GetNetCoreCalls; if that refuses, the function deletes
 * them itself. Once accepted, the connector packs result code, documents and context into an
 * ArgList, whose owned entries carry their own clean-up, and fires it. SendServerMessageSync
 * builds on the same connector with a private event it waits on. The calls object in force is one
 * atomic pointer shared by all threads.
 */
#include "services/net_sends.h"

#include <atomic>
#include <utility>

#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "core/os_event.h"
#include "database/db_albums.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "net/net_core.h"
#include "net/peer_token.h"

namespace {

// The running core's own operations; without a core every call answers TNC_NotRunning.
class CoreCalls : public INetCoreCalls {
  public:
    // The instance is fetched anew on each call and kept nowhere, so a core that starts or goes
    // away is noticed by the next call. Without one, neither argument is touched.
    int SendServerRequest(srvmsg::Message* request, IServerRequestEventHandler* handler) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return TNC_NotRunning;
        return core->SendServerRequest(request, handler);
    }
    int SendClientMessage(const std::string& peer, peermsg::Message* request, bool relay, int timeout,
                          IClientMessageEventHandler* handler) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return TNC_NotRunning;
        return core->SendClientMessage(peer, request, relay, timeout, handler);
    }
    int SendImages(const std::string& peer, const std::vector<PeerImageItem>& items,
                   IClientSendImageEventHandler* handler) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return TNC_NotRunning;
        return core->SendImages(peer, ToTransferItems(items), handler);
    }
    int RequestImages(const std::string& peer, const std::vector<PeerImageItem>& items) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return TNC_NotRunning;
        return core->RequestImages(peer, ToTransferItems(items));
    }
    int StartSoapServer(int port) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? core->StartSoapServer(port) : TNC_NotRunning;
    }
    int StopSoapServer() override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? core->StopSoapServer() : TNC_NotRunning;
    }
    bool IsSoapServerRunning() override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core && core->IsSoapServerRunning();
    }
    int ConnectRouter(const std::string& host, int port) override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? core->ConnectRouter(host, port) : TNC_NotRunning;
    }
    int DisconnectRouter() override { return Forward(&TarvoNetCore::DisconnectRouter); }
    int DisconnectRouterAndWait() override { return Forward(&TarvoNetCore::DisconnectRouterAndWait); }
    int StartLocalDiscovery() override { return Forward(&TarvoNetCore::StartLocalDiscovery); }
    int StopLocalDiscovery() override { return Forward(&TarvoNetCore::StopLocalDiscovery); }
    int BroadcastLocalQuery() override { return Forward(&TarvoNetCore::BroadcastLocalQuery); }
    int BroadcastLocalAnnounce() override { return Forward(&TarvoNetCore::BroadcastLocalAnnounce); }
    // Nothing the core's operation reports is passed on: TNC_OK means only that there was a core
    // to ask.
    int QueryLocalNetworkAgain() override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        if (!core) return TNC_NotRunning;
        core->QueryLocalNetworkAgain();
        return TNC_OK;
    }
    int AbortConnections() override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? core->AbortConnections() : TNC_NotRunning;
    }

  private:
    // Keeps the null check for operations without arguments in one place; it takes a pointer to
    // the member function and calls it on the current core.
    static int Forward(int (TarvoNetCore::*call)()) {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? (core->*call)() : TNC_NotRunning;
    }
    static std::vector<ImageTransferItem> ToTransferItems(const std::vector<PeerImageItem>& items) {
        std::vector<ImageTransferItem> out;
        out.reserve(items.size());
        for (const PeerImageItem& item : items)
            out.push_back({item.file_id, item.token, item.width, item.height});
        return out;
    }
};

CoreCalls g_core_calls;
// Null stands for g_core_calls. Senders may read this on one thread while SetNetCoreCalls writes
// it on another, hence the atomic. The object is not owned here and must outlive each call made
// through it.
std::atomic<INetCoreCalls*> g_calls{nullptr};

// The file ids alone decide the count. Three ids with one token and two sizes give three items:
// the first complete, the second without a token, the third without a token and 0 x 0. Surplus
// tokens and sizes are ignored.
std::vector<PeerImageItem> BuildItems(const std::vector<std::string>& file_ids,
                                      const std::vector<std::string>& tokens,
                                      const std::vector<std::pair<int, int>>& sizes) {
    std::vector<PeerImageItem> items;
    items.reserve(file_ids.size());
    for (std::size_t i = 0; i < file_ids.size(); ++i) {
        PeerImageItem item;
        item.file_id = FirstGuidChars(file_ids[i]);
        if (i < tokens.size()) item.token = CutPeerToken(tokens[i]);
        if (i < sizes.size()) {
            item.width = sizes[i].first;
            item.height = sizes[i].second;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

INetCoreCalls* GetNetCoreCalls() {
    // Loaded once into a local: a test and a second load could return null if another thread reset
    // the pointer in between.
    INetCoreCalls* calls = g_calls.load();
    return calls ? calls : &g_core_calls;
}

void SetNetCoreCalls(INetCoreCalls* calls) {
    g_calls.store(calls);
}

std::string FirstGuidChars(const std::string& id) {
    return id.substr(0, kGuidTextLength);
}

void PushPeerId(ArgList* list, const std::string& peer) {
    list->PushOwnedText(FirstGuidChars(peer));
}

// ---------------------------------------------------------------------------------------
// Connectors

void DeleteServerMessageArg(std::intptr_t value) {
    // List entries are plain integers, so the clean-up casts back to the type that was pushed.
    // Deleting a null value does nothing.
    delete reinterpret_cast<srvmsg::Message*>(value);
}
void DeletePeerMessageArg(std::intptr_t value) {
    delete reinterpret_cast<peermsg::Message*>(value);
}

// The event is borrowed and must still exist when the core answers; the context waits here until
// PushContext moves it to a list.
CLiveEventServerEventConnector::CLiveEventServerEventConnector(CLiveEvent* event, std::intptr_t context,
                                                               ArgCleanup cleanup)
    : event_(event), context_(context), cleanup_(cleanup) {}

// May run once per connector: a second run would put the same owned context into two lists and
// clean it up twice.
void CLiveEventServerEventConnector::PushContext(ArgList* list) {
    if (cleanup_) {
        list->PushOwned(context_, cleanup_);
    } else {
        list->Push(context_);
    }
}

// Fires without testing the event, because SendServerRequestAsync refuses a null one and
// SendServerMessageSync passes its own. The list owns both documents from here on.
void CLiveEventServerEventConnector::OnServerResponse(srvmsg::Message* request, srvmsg::Message* reply) {
    ArgList list;
    list.Push(static_cast<std::intptr_t>(TNC_OK));
    list.PushOwned(reinterpret_cast<std::intptr_t>(request), DeleteServerMessageArg);
    list.PushOwned(reinterpret_cast<std::intptr_t>(reply), DeleteServerMessageArg);
    PushContext(&list);
    event_->Fire(list);
}

void CLiveEventServerEventConnector::OnServerError(srvmsg::Message* request, int result) {
    ArgList list;
    list.Push(static_cast<std::intptr_t>(result));
    list.PushOwned(reinterpret_cast<std::intptr_t>(request), DeleteServerMessageArg);
    // Fills the reply's place, so that the context is at index 3 after a failure as well as after
    // a success.
    list.Push(static_cast<std::intptr_t>(0));
    PushContext(&list);
    event_->Fire(list);
}

void CLiveEventClientMessageConnector::OnClientResponse(const std::string& peer, peermsg::Message* request,
                                                        peermsg::Message* reply, PeerStanding standing) {
    // Nobody will take a list, but both documents came over with this call and would leak if they
    // were not deleted here.
    if (!event_) {
        delete request;
        delete reply;
        return;
    }
    ArgList list;
    list.Push(static_cast<std::intptr_t>(TNC_OK));
    PushPeerId(&list, peer);
    list.PushOwned(reinterpret_cast<std::intptr_t>(request), DeletePeerMessageArg);
    list.PushOwned(reinterpret_cast<std::intptr_t>(reply), DeletePeerMessageArg);
    list.Push(static_cast<std::intptr_t>(standing));
    event_->Fire(list);
}

// The failure list has three entries, without reply and standing, so a receiver must look at the
// code at index 0 before it reads index 3 or 4.
void CLiveEventClientMessageConnector::OnClientError(const std::string& peer, peermsg::Message* request,
                                                     int result) {
    if (!event_) {
        delete request;
        return;
    }
    ArgList list;
    list.Push(static_cast<std::intptr_t>(result));
    PushPeerId(&list, peer);
    list.PushOwned(reinterpret_cast<std::intptr_t>(request), DeletePeerMessageArg);
    event_->Fire(list);
}

void CLiveEventClientSendImageConnector::OnImagesSent(const std::string& peer) {
    if (!event_) return;
    ArgList list;
    list.Push(static_cast<std::intptr_t>(TNC_OK));
    PushPeerId(&list, peer);
    event_->Fire(list);
}

void CLiveEventClientSendImageConnector::OnSendImagesError(const std::string& peer, int result) {
    if (!event_) return;
    ArgList list;
    list.Push(static_cast<std::intptr_t>(result));
    PushPeerId(&list, peer);
    event_->Fire(list);
}

// ---------------------------------------------------------------------------------------
// Send operations

bool SendServerRequestAsync(srvmsg::Message* request, CLiveEvent* event, std::intptr_t context,
                            ArgCleanup cleanup) {
    // Request and context are this function's to release on each path, so a refusal frees them
    // too, and the caller must not use either afterwards.
    if (!request || !event) {
        LogPrintf("A server request without a receiver for its answer was not sent.\n");
        delete request;
        if (cleanup) cleanup(context);
        return false;
    }
    auto* connector = new CLiveEventServerEventConnector(event, context, cleanup);
    if (GetNetCoreCalls()->SendServerRequest(request, connector) == TNC_OK) return true;
    // Deleting the connector does not run its clean-up, so the context is released separately
    // here, exactly once.
    delete connector;
    delete request;
    if (cleanup) cleanup(context);
    return false;
}

bool SendPeerMessageAsync(peermsg::Message* request, const std::string& peer, CLiveEvent* event, int relay,
                          int timeout) {
    if (!request) return false;
    // A null event is accepted: the connector then deletes the answer's documents instead of
    // firing.
    auto* connector = new CLiveEventClientMessageConnector(event);
    if (GetNetCoreCalls()->SendClientMessage(FirstGuidChars(peer), request, relay != 0, timeout, connector) ==
        TNC_OK) {
        return true;
    }
    delete connector;
    delete request;
    return false;
}

bool SendImagesToPeer(const std::vector<std::string>& file_ids, const std::vector<std::string>& tokens,
                      const std::vector<std::pair<int, int>>& sizes, const std::string& peer,
                      CLiveEvent* event) {
    auto* connector = new CLiveEventClientSendImageConnector(event);
    if (GetNetCoreCalls()->SendImages(FirstGuidChars(peer), BuildItems(file_ids, tokens, sizes), connector) ==
        TNC_OK) {
        return true;
    }
    delete connector;
    return false;
}

bool RequestImagesFromPeer(const std::vector<std::string>& file_ids, const std::vector<std::string>& tokens,
                           const std::vector<std::pair<int, int>>& sizes, const std::string& peer) {
    // A picture of his the user keeps under an id of its own is asked for by the id he lists it by.
    const std::string owner = FirstGuidChars(peer);
    // BuildItems pairs by position, so the ids from DBListedFileIds must keep the count and order
    // of file_ids for tokens and sizes to fit. No handler goes along: true says only that the core
    // accepted the request.
    return GetNetCoreCalls()->RequestImages(
               owner, BuildItems(DBListedFileIds(owner, file_ids), tokens, sizes)) == TNC_OK;
}

int SendServerMessageSync(srvmsg::Message* request, srvmsg::Message* reply) {
    if (!request || !reply) return TNC_InvalidParameter;
    CLiveEvent event("Sync_SendServerMessage");  // private: never entered in the registry
    core::OsEvent answered;
    // Must come before the send, or an answer that arrives at once would fire with no subscriber
    // and the wait would not end.
    const int subscription = event.SubscribeEvent(&answered);

    // The connector gives its request to a list that deletes it, so a heap message of our own is
    // sent and the caller's object stays his. Until it is given back, his request part is moved
    // out.
    auto* message = new srvmsg::Message();
    message->request = std::move(request->request);  // lent for the call
    auto* connector = new CLiveEventServerEventConnector(&event, 0, nullptr);
    if (GetNetCoreCalls()->SendServerRequest(message, connector) != TNC_OK) {
        // The lent part returns to the caller before the message that holds it is deleted.
        request->request = std::move(message->request);
        delete message;
        delete connector;
        event.Unsubscribe(subscription);
        return TNC_NotRunning;
    }
    // There is no time limit: the caller stays here until the connector fires.
    answered.Wait();
    // The popped list owns both documents, so what is to be kept is moved out of them before the
    // reset below. After an error, index 2 holds 0 and the caller's reply stays as it was.
    ArgListRef list(event.PopArgList(subscription));
    int result = TNC_Error;
    if (list) {
        result = static_cast<int>((*list)[0]);
        if (auto* sent = reinterpret_cast<srvmsg::Message*>((*list)[1]))
            request->request = std::move(sent->request);
        if (result == TNC_OK) {
            if (auto* answer = reinterpret_cast<srvmsg::Message*>((*list)[2])) {
                reply->request = std::move(answer->request);
                reply->response = std::move(answer->response);
            }
        }
    }
    list.reset();
    event.Unsubscribe(subscription);
    return result;
}
