/*
 * Answers the network core's inbound calls by passing them on to the application's contacts, file
 * table, settings, log and transfer manager. A picture request runs through the file record, the
 * access check and the price of a decode before a hook opens a stream; the core then moves the
 * bytes through the read, write and close methods, which report through the stream's state.
 * Incoming pictures take the same course with a sink, which has to be opened before it is written
 * and closed to give its reference back. The hooks are the one piece of state shared here, and a
 * mutex guards them.
 */
#include "services/peer/inbound_handlers.h"

#include <mutex>
#include <optional>
#include <utility>

#include "core/data_stream.h"
#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "messages/peermsg_envelope.h"
#include "net/net_addresses.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_admission.h"
#include "net/peer_budget.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/peer/access_policy.h"
#include "services/peer/local_peer_check.h"
#include "services/peer/peer_server.h"

namespace {

std::mutex g_hooks_mutex;  // guards g_transfer_hooks
TransferHooks g_transfer_hooks;

// Returns a copy, so callers run a hook with the mutex released: a slow hook holds up nobody, and
// a hook may itself call SetTransferHooks without deadlock. The price is that a copied hook can
// still run after it has been replaced, so whatever it captured must outlive such calls.
TransferHooks CurrentTransferHooks() {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    return g_transfer_hooks;
}

}  // namespace

// Replaces the whole set at once: a hook left empty in the new set is switched off, not kept from
// the old one.
void SetTransferHooks(TransferHooks hooks) {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    g_transfer_hooks = std::move(hooks);
}

// Built on the first call; the language makes concurrent first calls wait for that one
// construction. The two getters below work the same way.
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
    // Without a reply object there is nowhere to put an answer, so the request is not dispatched.
    // The return value is 0 either way; the outcome of a request travels in the reply.
    if (!reply) return 0;
    DispatchPeerRequest(GuidKey::FromText(sender), request, reply, standing);
    return 0;
}

// Closes no connection itself: it logs the result and fires the named event with an empty argument
// list, leaving the reaction to the event's listeners.
void TarvoNetEventHandlerImpl::OnRouterError(int result) {
    LogPrintf("Routing server error: %s - Disconnecting...\n", GetResultName(result));
    core::FireNamedEvent("CO_ROUTING_SERVER_FAIL", ArgList());
}

void TarvoNetEventHandlerImpl::OnLocalPeerFound(const std::string& client_guid, const std::string& username,
                                                const std::string& alias) {
    // Nobody vouches for a discovery call. For a contact it only points the next connection
    // at the local network first (a wrong hint costs one failed attempt, which clears the flag
    // again); its names are not taken. Anyone else is offered to the user only once the
    // service has confirmed the id (CheckLocalPeer).
    if (!IsGuidText(client_guid) || IsOwnClientGuid(client_guid)) return;
    // Filled inside the callback while the row is at hand and used after ChangeContact has
    // returned. For an unknown id the callback's values are never set, so active stays false and
    // the id goes on to CheckLocalPeer.
    std::string name;
    bool active = false;
    const bool known = ChangeContact(
        client_guid,
        [&](CT_ContactBaseInfo& row) {
            row.CB_IsLocal.value = 1;
            name = GetContactDisplayNameString(&row);
            active = IsThemToMeActive(&row);
            return true;
        },
        0, false);
    if (known) LogPrintf("Will attempt to communicate locally with: %s\n", name.c_str());
    // A listed contact for whom IsThemToMeActive is false takes both paths: his row is marked
    // local above and his id is still checked here.
    if (!active) CheckLocalPeer(client_guid, username, alias);
}

int TarvoNetEventHandlerImpl::OnFileRequest(const std::string& peer, const std::string& file_id, int width,
                                            int height, PeerStanding standing, FileSourceInfo* info) {
    // The id is tested for its form before it reaches the database; a well-formed id without a
    // record leaves the GUID column empty and gets the same TNC_InvalidParameter below.
    if (!info || !IsGuidText(file_id)) return TNC_InvalidParameter;
    CT_FileInfo file;
    DBGetFileInfoAndWait(file_id, &file);
    if (file.FI_FileGUI.Value().empty()) return TNC_InvalidParameter;

    CT_ContactBaseInfo contact;
    const bool known = ReadContact(peer, &contact);

    // The size refusal is only noted here and returned after the access check, so a peer who may
    // not see the picture hears TNC_Declined and learns nothing of the setting. A width or height
    // of 0 counts as asking for the original: with the option at 0, a request for 0 x 0 is
    // refused, while 800 x 600 goes on.
    int result = TNC_OK;
    std::uint32_t allow_original = 1;
    if (g_userOptions.IsOpen()) g_userOptions.GetInt("AllowOriginalDownload", &allow_original);
    if (allow_original == 0 && (width == 0 || height == 0)) result = TNC_SizeTooLarge;

    if (!CanSeeFile(known ? &contact : nullptr, &file, standing)) return TNC_Declined;
    if (result != TNC_OK) return result;

    // A size not kept is a decode of the original: the sender pays for it first, and his
    // decodes are made one after another (net/peer_admission.h), so a flood of new sizes holds
    // one core, never all of them. Pushes were paid for when they were asked.
    const int decode = PeerDecodePrice(width, height, file.FI_ResX.value, file.FI_ResY.value);
    if (decode > 0 && !ChargePeerWork(decode)) return TNC_Declined;
    // Lives until the method returns, so the ticket is still held while the hook below makes the
    // picture. It stays empty when the price is 0, and such requests take no turn.
    std::optional<DecodeTicket> ticket;
    if (decode > 0) {
        ticket.emplace();
        if (!ticket->admitted()) return TNC_Declined;
    }

    TransferHooks hooks = CurrentTransferHooks();
    int delivered_width = 0;
    int delivered_height = 0;
    CLiveFileSource* source = hooks.open_upload_source
                                  ? hooks.open_upload_source(peer, file.FI_FileGUI.Value(), width, height,
                                                             &delivered_width, &delivered_height)
                                  : nullptr;
    if (!source) return TNC_Declined;
    // The reference the hook took passes to the caller with the stream. The width and height
    // reported are those the hook delivered, which may differ from the ones asked for.
    info->stream = source;
    info->width = delivered_width;
    info->height = delivered_height;
    info->size = source->GetSize();
    info->signature.clear();
    SignServedFile(source, &info->signature);
    return TNC_OK;
}

int TarvoNetEventHandlerImpl::OnAttachmentFailure(const std::string& peer, const std::string&,
                                                  const std::string& token, int result) {
    // A success passes through with no effect. For a failure the transfer is ended through the
    // hook first, then the contact's status and the user's notice follow from the kind of result.
    if (result == TNC_OK) return 0;
    LogPrintf("Remote attachment failure for user: %s - Reason: %s\n", GetContactNameById(peer).c_str(),
              GetResultName(result));
    TransferHooks hooks = CurrentTransferHooks();
    if (hooks.fail_transfer) hooks.fail_transfer(FirstGuidChars(token), result);
    // A peer that cannot be reached as addressed is gone, as for a failed peer message.
    if (IsUnreachableResult(result)) SetContactStatus(FirstGuidChars(peer), "0000");
    // The same code OnFileRequest gives when originals are not allowed, so here it tells the user
    // that the other side refused the size.
    if (result == TNC_SizeTooLarge) {
        ArgList list;
        PushPeerId(&list, peer);
        core::FireNamedEvent("REMOTE_DOWNLOAD_DISALLOW", list);
    }
    return 0;
}

int TarvoNetEventHandlerImpl::OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor,
                                       CLiveDataSink** sink) {
    if (!sink) return TNC_InvalidParameter;
    *sink = nullptr;
    TransferHooks hooks = CurrentTransferHooks();
    CLiveDataSink* found = hooks.open_download_sink ? hooks.open_download_sink(descriptor) : nullptr;
    if (!found) return TNC_Declined;
    // WriteSink refuses a sink in any other state, so it has to be active before the caller gets
    // it.
    found->SetState(kStreamActive);
    *sink = found;  // the reference the hook took is released by CloseSink
    return TNC_OK;
}

// A short write counts as a failure: 300 of 512 bytes taken gives -1, and nothing here retries the
// rest.
int TarvoNetEventHandlerImpl::WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) {
    if (!sink || sink->GetState() != kStreamActive) return -1;
    return sink->WriteData(data, length) == length ? 0 : -1;
}

int TarvoNetEventHandlerImpl::CloseSink(CLiveDataSink* sink, bool success) {
    if (!sink) return -1;
    // Only a sink still active takes its end state from success; one that was already ended
    // elsewhere, by a cancel for example, keeps that state, and the result then follows it. The
    // state is read before Release, since that may drop the last reference.
    if (sink->GetState() == kStreamActive) sink->SetState(success ? kStreamCompleted : kStreamFailed);
    const int final_state = sink->GetState();
    sink->Release();
    return final_state == kStreamCompleted ? 0 : -1;
}

int TarvoNetEventHandlerImpl::ResetSink(CLiveDataSource* stream) {
    if (!stream) return -1;
    // Adds a reference of its own for the stream being made active; CloseSource drops one.
    stream->AddRef();
    stream->SetState(kStreamActive);
    return 0;
}

// On entry length is the room in the buffer, on success the bytes read. Reading nothing returns -1
// with length 0, so the end of the data looks like a failure here; CloseSource tells the two apart
// by the byte count.
int TarvoNetEventHandlerImpl::ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) {
    if (!source || !length || source->GetState() != kStreamActive) return -1;
    const std::size_t got = source->ReadData(buffer, *length);
    *length = got;
    return got > 0 ? 0 : -1;
}

int TarvoNetEventHandlerImpl::CloseSource(CLiveDataSource* source) {
    if (!source) return -1;
    int result = 0;
    // The count decides, not the caller: 5000 of 5000 bytes is completed, 4000 of 5000 is failed
    // with -1. A cancelled source that fell short stays cancelled, so the two endings can be told
    // apart.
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
    // One missing address of the three is enough for TNC_NoRecord when addresses were asked for;
    // ports are not checked. The info has been filled by then, so the result has to be tested, not
    // the fields.
    if ((mask & kCCI_Addresses) &&
        (info->internal_address.empty() || info->external_address.empty() || info->router_host.empty())) {
        return TNC_NoRecord;
    }
    return TNC_OK;
}

int TarvoDatabaseImpl::UpdateContactConnection(const std::string& client_guid, int mask,
                                               const ContactConnectionInfo& info) {
    // A status the core learnt on its own (it asked the service for the addresses of a contact
    // it is about to call) is a status change like any other: stored silently, a contact just
    // added would count as online already when the service's answer to the adding arrives, and
    // it would never hear how the user holds him (nor get the user's status).
    const bool status = (mask & kCCI_Status) != 0 && !info.status.empty();
    // Taken out of the mask because the row change below does not handle status; SetContactStatus
    // stores it afterwards, once the contact is known to exist. An empty status is dropped.
    mask &= ~kCCI_Status;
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
            if (mask & kCCI_PublicKey) row.CB_PublicK.SetValue(info.public_key);
            if (mask & kCCI_Firewalled) row.CB_IsFireW.value = info.firewalled ? 1 : 0;
            if (mask & kCCI_LocalNetwork) row.CB_IsLocal.value = info.local_network ? 1 : 0;
            if (mask & kCCI_Alias) row.CB_Alias.SetValue(info.alias);
            return true;
        },
        0, true);
    if (known && status) SetContactStatus(client_guid, info.status);
    return known ? TNC_OK : TNC_NoRecord;
}

int TarvoDatabaseImpl::GetScreenName(std::string* name) {
    std::string value;
    // With the settings not open the name comes back empty, still with TNC_OK.
    if (g_userOptions.IsOpen()) g_userOptions.GetString("ScreenName", &value);
    if (name) *name = value;
    return TNC_OK;
}

void TarvoLogHandlerImpl::OnLogMessage(const char* text, int level) {
    // Debug lines are dropped; a level not listed below is printed without a tag.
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
    // Passed as an argument, not as the format, so a percent sign in the message is printed as it
    // stands.
    LogPrintf("%s\n", line.c_str());
}
