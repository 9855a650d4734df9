/*
 * Joins the network core to the application in both directions. Inbound, the handler objects
 * answer the core's callbacks from the contact and file tables, the user settings and the hooks
 * lent by the transfer manager. Outbound, a send operation wraps the caller's event in a connector
 * and passes it to the calls in force; the connector later turns the core's answer into one
 * argument list and fires the event with it. The core-running flag gates the peer server and
 * router wrappers, so StartNetCore has to come before them, and StopNetCore saves settings and
 * removes port mappings before it shuts the core down.
 */
#include "services/net_handlers.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "core/data_stream.h"
#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/os_event.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "net/net_addresses.h"
#include "net/net_core.h"
#include "net/peer_token.h"
#include "platform/xdg.h"
#include "services/access_policy.h"
#include "services/contacts.h"
#include "services/peer_server.h"

namespace {

// Read by the wrappers from any thread, hence atomic. It is separate from
// TarvoNetCore::Instance(), which the core calls below test for themselves.
std::atomic<bool> g_core_running{false};

// The running core's own operations; without a core every call answers TNC_NotRunning.
class CoreCalls : public INetCoreCalls {
  public:
    // The instance is looked up again on each call and not kept in a member, because the core
    // comes and goes with Startup and Shutdown while this object lives on.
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
    int StartLocalDiscovery() override { return Forward(&TarvoNetCore::StartLocalDiscovery); }
    int StopLocalDiscovery() override { return Forward(&TarvoNetCore::StopLocalDiscovery); }
    int BroadcastLocalQuery() override { return Forward(&TarvoNetCore::BroadcastLocalQuery); }
    int BroadcastLocalAnnounce() override { return Forward(&TarvoNetCore::BroadcastLocalAnnounce); }
    int AbortConnections() override {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? core->AbortConnections() : TNC_NotRunning;
    }

  private:
    // Shared body for the core operations that take no argument: the caller names the member
    // function, and the lookup and the TNC_NotRunning answer are written once.
    static int Forward(int (TarvoNetCore::*call)()) {
        TarvoNetCore* core = TarvoNetCore::Instance();
        return core ? (core->*call)() : TNC_NotRunning;
    }
    // The core has its own item type, so the four fields are copied over one for one, in the order
    // the caller gave; a position in the input is the same position in the output.
    static std::vector<ImageTransferItem> ToTransferItems(const std::vector<PeerImageItem>& items) {
        std::vector<ImageTransferItem> out;
        out.reserve(items.size());
        for (const PeerImageItem& item : items) out.push_back({item.file_id, item.token, item.width, item.height});
        return out;
    }
};

CoreCalls g_core_calls;
// Null stands for g_core_calls, so the default needs no set-up at program start. The pointer is
// not owned.
std::atomic<INetCoreCalls*> g_calls{nullptr};

std::mutex g_hooks_mutex;  // guards g_transfer_hooks and g_signing_probe
TransferHooks g_transfer_hooks;
std::function<bool()> g_signing_probe;

// Hands out a copy so that a hook runs without g_hooks_mutex held: a slow hook then blocks nobody,
// and one that calls SetTransferHooks does not deadlock. The price is that a copy taken earlier
// can still be called after the hooks were replaced.
TransferHooks CurrentTransferHooks() {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    return g_transfer_hooks;
}

// Cuts an id to the length of a GUID text; a shorter or empty one passes unchanged. It checks
// length only, so use IsGuidText where the form matters.
std::string FirstGuidChars(const std::string& id) {
    return id.substr(0, kGuidTextLength);
}

// Reads one user setting. The fallback covers closed settings as well as a name that cannot be
// read, so callers need no IsOpen test of their own.
std::string UserString(const char* name, const std::string& fallback = std::string()) {
    std::string value;
    if (!g_userOptions.IsOpen() || !g_userOptions.GetString(name, &value)) return fallback;
    return value;
}

// Remembers the mappings it makes, so that sign-out removes them from the router again.
class RememberingPortMapper : public IPortMapper {
  public:
    // The old mappings must go while the old mapper is still in place, since only it can take them
    // back. RemoveAll locks the mutex itself and std::mutex is not recursive, so it has to be
    // called before the lock here is taken.
    void SetInner(IPortMapper* inner) {
        RemoveAll();
        std::lock_guard<std::mutex> hold(mutex_);
        inner_ = inner;
    }
    // Passes the request on and remembers the external port only when the inner mapper answers 0,
    // so a refused mapping is never removed later. Without an inner mapper the answer is 2 and
    // external_address is left untouched.
    int AddPortMapping(int external_port, int internal_port, const std::string& description,
                       std::string* external_address) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!inner_) return 2;
        const int result =
            inner_->AddPortMapping(external_port, internal_port, description, external_address);
        if (result == 0) mapped_.insert(external_port);
        return result;
    }
    // The port is forgotten whatever happens at the router, because the inner call returns nothing
    // to judge by; RemoveAll will not try it again.
    void RemovePortMapping(int external_port) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (inner_) inner_->RemovePortMapping(external_port);
        mapped_.erase(external_port);
    }
    // Asks the router once for each remembered port, one after the other, so the caller waits for
    // all the answers. The set is emptied afterwards, which makes a second call do nothing;
    // sign-out followed by the core's stop relies on that.
    void RemoveAll() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (inner_) {
            for (int port : mapped_) inner_->RemovePortMapping(port);
        }
        mapped_.clear();
    }

  private:
    std::mutex mutex_;  // guards inner_ and mapped_; held across the router's answer
    IPortMapper* inner_ = nullptr;
    // External ports mapped successfully and not yet removed. As a set it holds a port once even
    // if it was mapped twice, so one removal is made for it.
    std::set<int> mapped_;
};

RememberingPortMapper g_port_mapper;

// The list gets its own cut copy of the id, which lives as long as the list and not as long as the
// caller's string.
void PushPeerId(ArgList* list, const std::string& peer) {
    list->PushOwnedText(FirstGuidChars(peer));
}

// Builds one item per file id and reads the other two lists by position. With three ids, one token
// and two sizes, the third item gets an empty token and 0 x 0, which asks for the full-size
// picture. Extra tokens or sizes beyond the ids are ignored.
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

// Loads the pointer once and tests that copy, so a SetNetCoreCalls(nullptr) on another thread
// cannot turn the result into null between test and use.
INetCoreCalls* GetNetCoreCalls() {
    INetCoreCalls* calls = g_calls.load();
    return calls ? calls : &g_core_calls;
}

// The object is stored, not owned: it must outlive its last use by callers that already fetched
// it, not just the moment it is replaced.
void SetNetCoreCalls(INetCoreCalls* calls) {
    g_calls.store(calls);
}

void SetTransferHooks(TransferHooks hooks) {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    g_transfer_hooks = std::move(hooks);
}

// Built at the first call; the language makes threads that arrive during that first call wait
// until construction is done. The two getters below work the same way.
TarvoNetEventHandlerImpl& GetTarvoNetEventHandler() {
    static TarvoNetEventHandlerImpl handler;
    return handler;
}

TarvoDatabaseImpl& GetTarvoDatabase() {
    static TarvoDatabaseImpl database;
    return database;
}

TarvoLogHandlerImpl& GetTarvoLogHandler() {
    static TarvoLogHandlerImpl log;
    return log;
}

// ---------------------------------------------------------------------------------------
// Event handler

int TarvoNetEventHandlerImpl::OnPeerRequest(const std::string& sender, peermsg::Message* request,
                                            PeerStanding standing, peermsg::Message* reply) {
    if (!reply) return 0;
    DispatchPeerRequest(GuidKey::FromText(sender), request, reply, standing);
    return 0;
}

// Reports only: the result is logged and the event fired with an empty list, so a receiver learns
// that the router link failed but not why. No disconnect is made in this call.
void TarvoNetEventHandlerImpl::OnRouterError(int result) {
    LogPrintf("Routing server error: %s - Disconnecting...\n", GetResultName(result));
    core::FireNamedEvent("CO_ROUTING_SERVER_FAIL", ArgList());
}

void TarvoNetEventHandlerImpl::OnLocalPeerFound(const std::string& client_guid, const std::string&,
                                                const std::string&) {
    // Nobody vouches for a discovery call: it may only point the next connection to a contact
    // the user already has at the local network first (a wrong hint costs one failed attempt,
    // which clears the flag again). Names and strangers it announces are not taken.
    if (!IsGuidText(client_guid) || IsOwnClientGuid(client_guid)) return;
    // Filled inside the change, where the row is at hand, and used after it for the log line; it
    // stays empty when the contact is unknown, and then nothing is logged.
    std::string name;
    const bool known = ChangeContact(
        client_guid,
        [&](CT_ContactBaseInfo& row) {
            row.CB_IsLocal.value = 1;
            name = GetContactDisplayNameString(&row);
            return true;
        },
        0, false);
    if (known) LogPrintf("Will attempt to communicate locally with: %s\n", name.c_str());
}

// Decides whether a peer gets a picture and opens the source for it. The checks run from cheap to
// costly: the id's form, the file's record, the access policy, the size rule, and only then the
// hook that makes a readable file. On TNC_OK `info` carries the source with the hook's reference,
// which CloseSource releases.
int TarvoNetEventHandlerImpl::OnFileRequest(const std::string& peer, const std::string& file_id, int width,
                                            int height, PeerStanding standing, FileSourceInfo* info) {
    if (!info || !IsGuidText(file_id)) return TNC_InvalidParameter;
    CT_FileInfo file;
    DBGetFileInfoAndWait(file_id, &file);
    // DBGetFileInfoAndWait reports through the record: a file id still empty after the call means
    // there is no such file.
    if (file.FI_FileGUI.Value().empty()) return TNC_InvalidParameter;

    CT_ContactBaseInfo contact;
    const bool known = ReadContact(peer, &contact);

    // The size rule is worked out here but answered only after the access check below. A peer who
    // may not see the file must hear TNC_Declined; an early TNC_SizeTooLarge would tell him that
    // it exists.
    int result = TNC_OK;
    std::uint32_t allow_original = 1;
    if (g_userOptions.IsOpen()) g_userOptions.GetInt("AllowOriginalDownload", &allow_original);
    // A zero in either dimension counts as a request for the original, so 0 x 600 is refused along
    // with 0 x 0 when the setting is 0. The setting's default of 1 allows both.
    if (allow_original == 0 && (width == 0 || height == 0)) result = TNC_SizeTooLarge;

    // An unknown peer is passed as null and not as an empty contact record, so the policy can tell
    // a stranger from a contact with blank fields.
    if (!CanSeeFile(known ? &contact : nullptr, &file, standing)) return TNC_Declined;
    if (result != TNC_OK) return result;

    TransferHooks hooks = CurrentTransferHooks();
    int delivered_width = 0;
    int delivered_height = 0;
    CLiveFileSource* source = hooks.open_upload_source
                                  ? hooks.open_upload_source(peer, file.FI_FileGUI.Value(), width, height,
                                                             &delivered_width, &delivered_height)
                                  : nullptr;
    if (!source) return TNC_Declined;
    info->stream = source;
    info->width = delivered_width;
    info->height = delivered_height;
    // The size belongs to the file actually opened, which may be a scaled copy, and CloseSource
    // later compares the bytes sent with the source's size.
    info->size = source->GetSize();
    info->signature.clear();
    // Signs the opened file, so the signature matches the delivered size and not the stored
    // original.
    SignServedFile(source, &info->signature);
    return TNC_OK;
}

// Ends the local transfer that waited for the picture: the token cut to GUID length is the
// transfer's id. For TNC_SizeTooLarge, the code OnFileRequest gives when originals are not
// allowed, a named event with the peer's id is fired as well.
int TarvoNetEventHandlerImpl::OnAttachmentFailure(const std::string& peer, const std::string&,
                                                  const std::string& token, int result) {
    if (result == TNC_OK) return 0;
    LogPrintf("Remote attachment failure for user: %s - Reason: %s\n", GetContactNameById(peer).c_str(),
              GetResultName(result));
    TransferHooks hooks = CurrentTransferHooks();
    if (hooks.fail_transfer) hooks.fail_transfer(FirstGuidChars(token), result);
    if (result == TNC_SizeTooLarge) {
        ArgList list;
        PushPeerId(&list, peer);
        core::FireNamedEvent("REMOTE_DOWNLOAD_DISALLOW", list);
    }
    return 0;
}

// Finds the sink that waits for an incoming picture. `*sink` is cleared first, so on a refusal the
// caller holds null and not an old pointer.
int TarvoNetEventHandlerImpl::OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor,
                                       CLiveDataSink** sink) {
    if (!sink) return TNC_InvalidParameter;
    *sink = nullptr;
    TransferHooks hooks = CurrentTransferHooks();
    CLiveDataSink* found = hooks.open_download_sink ? hooks.open_download_sink(descriptor) : nullptr;
    if (!found) return TNC_Declined;
    // Must happen before the sink is handed out: WriteSink refuses a sink in another state, and
    // CloseSink records a result only for an active one.
    found->SetState(kStreamActive);
    *sink = found;  // the reference the hook took is released by CloseSink
    return TNC_OK;
}

// A short write counts as failure, because a picture with a gap is worthless. The state is tested
// for each block, so a sink cancelled from elsewhere stops the transfer at the next block.
int TarvoNetEventHandlerImpl::WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) {
    if (!sink || sink->GetState() != kStreamActive) return -1;
    return sink->WriteData(data, length) == length ? 0 : -1;
}

// Sets the result only while the sink is active, so a state set earlier, such as a cancellation,
// wins over `success` and the answer is then -1. The state is read before Release, since that may
// drop the last reference; the caller must not use the sink afterwards.
int TarvoNetEventHandlerImpl::CloseSink(CLiveDataSink* sink, bool success) {
    if (!sink) return -1;
    if (sink->GetState() == kStreamActive) sink->SetState(success ? kStreamCompleted : kStreamFailed);
    const int final_state = sink->GetState();
    sink->Release();
    return final_state == kStreamCompleted ? 0 : -1;
}

// Takes a reference of its own, because each closing call drops one, and makes the stream active
// again, the only state in which ReadSource reads.
int TarvoNetEventHandlerImpl::ResetSink(CLiveDataSource* stream) {
    if (!stream) return -1;
    stream->AddRef();
    stream->SetState(kStreamActive);
    return 0;
}

// `length` is the buffer's room on entry and the bytes read on return. A read of 0 bytes answers
// -1, so the end of the data and an error look alike here; CloseSource tells them apart by the
// byte count.
int TarvoNetEventHandlerImpl::ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) {
    if (!source || !length || source->GetState() != kStreamActive) return -1;
    const std::size_t got = source->ReadData(buffer, *length);
    *length = got;
    return got > 0 ? 0 : -1;
}

// Judges success by the count alone: 1000 of 1000 bytes is completed, 400 of 1000 is failed and
// answers -1. A cancelled source keeps that state, so whoever watches it can tell a cancellation
// from a broken transfer.
int TarvoNetEventHandlerImpl::CloseSource(CLiveDataSource* source) {
    if (!source) return -1;
    int result = 0;
    if (source->GetByteCount() == source->GetSize()) {
        source->SetState(kStreamCompleted);
    } else {
        result = -1;
        if (source->GetState() != kStreamCancelled) source->SetState(kStreamFailed);
    }
    source->Release();
    return result;
}

// ---------------------------------------------------------------------------------------
// Contact addresses

int TarvoDatabaseImpl::GetContactConnection(const std::string& client_guid, int mask,
                                            ContactConnectionInfo* info) {
    CT_ContactBaseInfo row;
    if (!info || !ReadContact(client_guid, &row)) return TNC_NoRecord;
    info->internal_address = row.CB_IntHost.Value();
    info->external_address = row.CB_ExtHost.Value();
    info->router_host = row.CB_RouHost.Value();
    info->internal_port = row.CB_IntPort.value;
    info->external_port = row.CB_ExtPort.value;
    info->router_port = row.CB_RouPort.value;
    info->status = row.CB_StatusF.Value();
    info->public_key = row.CB_PublicK.Value();
    info->firewalled = row.CB_IsFireW.value != 0;
    info->local_network = row.CB_IsLocal.value != 0;
    info->alias = row.CB_Alias.Value();
    if ((mask & kCCI_Addresses) &&
        (info->internal_address.empty() || info->external_address.empty() || info->router_host.empty())) {
        return TNC_NoRecord;
    }
    return TNC_OK;
}

// Writes only the groups named in the mask and leaves the rest of the row as it was. Within a
// group all fields are replaced, so an empty address in `info` blanks the stored one.
int TarvoDatabaseImpl::UpdateContactConnection(const std::string& client_guid, int mask,
                                               const ContactConnectionInfo& info) {
    const bool known = ChangeContact(
        client_guid,
        [&](CT_ContactBaseInfo& row) {
            if (mask & kCCI_Addresses) {
                row.CB_IntHost.SetValue(info.internal_address);
                row.CB_ExtHost.SetValue(info.external_address);
                row.CB_RouHost.SetValue(info.router_host);
            }
            if (mask & kCCI_Ports) {
                row.CB_IntPort.value = info.internal_port;
                row.CB_ExtPort.value = info.external_port;
                row.CB_RouPort.value = info.router_port;
            }
            if (mask & kCCI_Status) row.CB_StatusF.SetValue(info.status);
            if (mask & kCCI_PublicKey) row.CB_PublicK.SetValue(info.public_key);
            if (mask & kCCI_Firewalled) row.CB_IsFireW.value = info.firewalled ? 1 : 0;
            if (mask & kCCI_LocalNetwork) row.CB_IsLocal.value = info.local_network ? 1 : 0;
            if (mask & kCCI_Alias) row.CB_Alias.SetValue(info.alias);
            return true;
        },
        0, true);
    return known ? TNC_OK : TNC_NoRecord;
}

// Answers TNC_OK even when the settings are closed or hold no name; the name is then empty.
int TarvoDatabaseImpl::GetScreenName(std::string* name) {
    if (name) *name = UserString("ScreenName");
    return TNC_OK;
}

// Debug lines are dropped, and a level not listed below is still logged, just without a tag.
void TarvoLogHandlerImpl::OnLogMessage(const char* text, int level) {
    if (level == kLogDebug || !text) return;
    const char* tag = "";
    switch (level) {
        case kLogInfo:
            tag = "(Info): ";
            break;
        case kLogWarning:
            tag = "(Warning): ";
            break;
        case kLogError:
            tag = "(Error): ";
            break;
        case kLogCritical:
            tag = "(Critical): ";
            break;
        default:
            break;
    }
    const std::string line = std::string("TarvoNetCore ") + tag + text;
    // The text goes in as an argument and never as the format, since a percent sign in a core
    // message would otherwise be read as a conversion.
    LogPrintf("%s\n", line.c_str());
}

// ---------------------------------------------------------------------------------------
// Connectors

void DeleteServerMessageArg(std::intptr_t value) {
    delete reinterpret_cast<srvmsg::Message*>(value);
}
void DeletePeerMessageArg(std::intptr_t value) {
    delete reinterpret_cast<peermsg::Message*>(value);
}

CLiveEventServerEventConnector::CLiveEventServerEventConnector(CLiveEvent* event, std::intptr_t context,
                                                               ArgCleanup cleanup)
    : event_(event), context_(context), cleanup_(cleanup) {}

// With a clean-up the list becomes the context's owner and runs it on release; without one the
// value is only carried, and its lifetime stays the receiver's concern.
void CLiveEventServerEventConnector::PushContext(ArgList* list) {
    if (cleanup_) {
        list->PushOwned(context_, cleanup_);
    } else {
        list->Push(context_);
    }
}

// Uses event_ without a null test: SendServerRequestAsync refuses a null event and
// SendServerMessageSync passes its own. A new user of this connector has to keep that rule.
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
    // A plain 0 holds the reply's place, so the context is at index 3 in both list forms and a
    // receiver can fetch it before looking at the code.
    list.Push(static_cast<std::intptr_t>(0));
    PushContext(&list);
    event_->Fire(list);
}

void CLiveEventClientMessageConnector::OnClientResponse(const std::string& peer, peermsg::Message* request,
                                                        peermsg::Message* reply, PeerStanding standing) {
    // With no event there is no list to take over the documents, so they are deleted here.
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

// This list ends after the request, at index 2. A receiver must check the code at index 0 before
// it reads the reply at 3 or the standing at 4.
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

// No document comes with a picture push, so without an event there is nothing to free.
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
    // Both pointers are needed, as the connector fires its event unconditionally. The request and
    // the context are given up here too, so the caller must not free them after a false result.
    if (!request || !event) {
        LogPrintf("A server request without a receiver for its answer was not sent.\n");
        delete request;
        if (cleanup) cleanup(context);
        return false;
    }
    auto* connector = new CLiveEventServerEventConnector(event, context, cleanup);
    if (GetNetCoreCalls()->SendServerRequest(request, connector) == TNC_OK) return true;
    delete connector;
    delete request;
    // The connector never runs the clean-up itself, only a fired list does. No list will come
    // after a refused send, so the context is released here.
    if (cleanup) cleanup(context);
    return false;
}

// A null event is allowed and means that the answer is thrown away; the connector then deletes the
// documents itself.
bool SendPeerMessageAsync(peermsg::Message* request, const std::string& peer, CLiveEvent* event, int relay,
                          int timeout) {
    if (!request) return false;
    auto* connector = new CLiveEventClientMessageConnector(event);
    if (GetNetCoreCalls()->SendClientMessage(FirstGuidChars(peer), request, relay != 0, timeout, connector) ==
        TNC_OK) {
        return true;
    }
    delete connector;
    delete request;
    return false;
}

// The same cut ids and position rules as in RequestImagesFromPeer, but with a connector, since a
// push reports its end. A pull has none: its pictures arrive later through OpenSink.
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
    return GetNetCoreCalls()->RequestImages(FirstGuidChars(peer), BuildItems(file_ids, tokens, sizes)) ==
           TNC_OK;
}

// Turns the asynchronous send into a blocking one with an event and a connector of its own. The
// wait has no time limit, so it ends only when the connector fires with a response or an error.
int SendServerMessageSync(srvmsg::Message* request, srvmsg::Message* reply) {
    if (!request || !reply) return TNC_InvalidParameter;
    CLiveEvent event("Sync_SendServerMessage");  // private: never entered in the registry
    core::OsEvent answered;
    // Subscribed before the send, because the answer may come from another thread before the send
    // call has returned.
    const int subscription = event.SubscribeEvent(&answered);

    // The argument list deletes the document it is given, and the caller's request must survive.
    // So only its request part travels, inside a new message, and is moved back from slot 1 once
    // the answer is in.
    auto* message = new srvmsg::Message();
    message->request = std::move(request->request);  // lent for the call
    auto* connector = new CLiveEventServerEventConnector(&event, 0, nullptr);
    if (GetNetCoreCalls()->SendServerRequest(message, connector) != TNC_OK) {
        request->request = std::move(message->request);
        delete message;
        delete connector;
        event.Unsubscribe(subscription);
        return TNC_NotRunning;
    }
    answered.Wait();
    ArgListRef list(event.PopArgList(subscription));
    // Stands if no list can be popped after the wait; `reply` is then left as it was.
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
    // Deletes both documents, so it has to come after their parts were moved out above, and it is
    // done while the event still exists.
    list.reset();
    event.Unsubscribe(subscription);
    return result;
}

// ---------------------------------------------------------------------------------------
// Core start and stop

std::string GetCABundlePath() {
    return platform::ProgramDir() + "/ca-bundle.crt";
}

// Starts the core with the three handler objects and then gives it the program-wide settings.
// Properties can be set only once an instance exists, which is why Startup's result is kept and
// judged at the end.
bool StartNetCore(CLiveOption& global) {
    g_core_running = true;
    const int result =
        TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler());
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core) return false;
    core->SetProperty("CertificatePath", GetCABundlePath());
    core->SetIntProperty("IsFirewalled", 0);
    core->SetProperty("Version", "1.5.0.7");
    // The event lists own every request and reply document, never the core.
    core->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
    // A setting that is missing leaves the core's own value alone, where an empty string would
    // overwrite it.
    for (const char* name : {"NetworkDirectoryURL", "ServerURL", "ProductCode"}) {
        std::string value;
        if (global.IsOpen() && global.GetString(name, &value)) core->SetProperty(name, value);
    }
    return result == TNC_OK;
}

// Does nothing before StartNetCore, as there is no core to configure. The user's
// NetworkDirectoryURL and ServerURL replace the program-wide ones set there; where he has none,
// those stay in force.
void PushUserNetConfig(CLiveOption& user) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core || !user.IsOpen()) return;
    for (const char* name : {"PublicKey", "PrivateKey", "NetworkDirectoryURL", "ServerURL", "ClientGUID"}) {
        std::string value;
        if (user.GetString(name, &value)) core->SetProperty(name, value);
    }
}

void StopNetCore(CLiveOption* user) {
    // Makes a second stop harmless.
    if (!g_core_running) return;
    if (TarvoNetCore* core = TarvoNetCore::Instance()) {
        // Only what the core holds is copied: a value it never had must not blank the user's.
        for (const char* name : {"ServerURL", "ClientGUID"}) {
            std::string value;
            if (user && user->IsOpen() && core->GetProperty(name, &value, false))
                user->SetString(name, value);
        }
    }
    // The order matters: the settings are read above while the core still exists, the router is
    // cleaned up next, and the flag is cleared before Shutdown so that the wrappers refuse new
    // work while the core goes down.
    RemovePortMappings();
    g_core_running = false;
    TarvoNetCore::Shutdown();
}

bool IsNetCoreRunning() {
    return g_core_running;
}

void SetPortMapper(IPortMapper* mapper) {
    g_port_mapper.SetInner(mapper);
}
IPortMapper* GetRememberingPortMapper() {
    return &g_port_mapper;
}
void RemovePortMappings() {
    g_port_mapper.RemoveAll();
}

// ---------------------------------------------------------------------------------------
// Wrappers

bool StartPeerServer(int port) {
    if (!g_core_running) return false;
    INetCoreCalls* calls = GetNetCoreCalls();
    // A restart keeps the router's mapping: the sign-in has just made it for this port.
    if (calls->IsSoapServerRunning()) calls->StopSoapServer();
    return calls->StartSoapServer(port) == TNC_OK;
}

bool StopPeerServer() {
    if (!g_core_running) return false;
    const bool stopped = GetNetCoreCalls()->StopSoapServer() == TNC_OK;
    // Done even when the core reports that the stop failed; the returned value speaks for the
    // server only.
    RemovePortMappings();
    return stopped;
}

bool ConnectToRouter(const std::string& host, int port) {
    return g_core_running && GetNetCoreCalls()->ConnectRouter(host, port) == TNC_OK;
}

bool DisconnectFromRouter() {
    return g_core_running && GetNetCoreCalls()->DisconnectRouter() == TNC_OK;
}
// The discovery wrappers and AbortNetConnections do not test the flag: without a core the default
// calls answer TNC_NotRunning, which comes out as false.
bool StartLocalDiscovery() {
    return GetNetCoreCalls()->StartLocalDiscovery() == TNC_OK;
}
bool StopLocalDiscovery() {
    return GetNetCoreCalls()->StopLocalDiscovery() == TNC_OK;
}
bool BroadcastLocalQuery() {
    return GetNetCoreCalls()->BroadcastLocalQuery() == TNC_OK;
}
bool BroadcastLocalAnnounce() {
    return GetNetCoreCalls()->BroadcastLocalAnnounce() == TNC_OK;
}
bool AbortNetConnections() {
    return GetNetCoreCalls()->AbortConnections() == TNC_OK;
}

void SetSigningInProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    g_signing_probe = std::move(probe);
}

// The probe is copied under the lock and called outside it, so it may take its time or call
// SetSigningInProbe without blocking on g_hooks_mutex.
bool IsSigningIn() {
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> hold(g_hooks_mutex);
        probe = g_signing_probe;
    }
    return probe && probe();
}

// ---------------------------------------------------------------------------------------
// Status

std::string GetMyOnlineStatus() {
    return UserString("OnlineStatus", kStatusOffline);
}

bool IsOnline() {
    return GetMyOnlineStatus() != kStatusOffline;
}

// The old status must be read before the new one is stored, or leaving offline could not be
// detected. Going from "0000" to "0004" fires with 1; "0004" to "0000", or the same code again,
// fires with 0. The event is fired even if the settings are closed and nothing was stored.
void SetMyOnlineStatus(const std::string& code) {
    const std::string old_status = GetMyOnlineStatus();
    if (g_userOptions.IsOpen()) g_userOptions.SetString("OnlineStatus", code);
    ArgList list;
    list.Push(static_cast<std::intptr_t>(old_status == kStatusOffline && code != kStatusOffline ? 1 : 0));
    core::FireNamedEvent("NS_STATUS_CHANGE", list);
}

bool IsContactRecordOnline(const CT_ContactBaseInfo* row) {
    return row && row->CB_StatusF.Value() != kStatusOffline;
}

// A contact that cannot be read counts as offline.
bool IsContactIdOnline(const std::string& client_guid) {
    CT_ContactBaseInfo row;
    return ReadContact(client_guid, &row) && IsContactRecordOnline(&row);
}
