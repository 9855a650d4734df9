/*
 * Runs a thread that reacts to three named events: the program's own connection state, a contact's
 * state and a routing server failure. Start subscribes this object's queue to them, Run takes each
 * entry, fetches its arguments from the event and calls the matching handler, and Stop ends the
 * thread before it drops the subscriptions. The handlers act through the host's callbacks, the
 * service sender and further named events. Coming online also makes sure the two built-in albums
 * exist and claims the coupons waiting in the settings.
 */
#include "services/app_event_worker.h"

#include "core/arg_list.h"
#include "core/identity.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/os_thread_name.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_tables.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "platform/ascii.h"
#include "services/service_sender.h"

namespace services {

namespace {

constexpr unsigned kMsgQuit = 1;
// Run tells the first two apart by name and treats any other as the routing failure, so a name
// added here needs a branch of its own there.
const char* const kEvents[] = {"NS_STATUS_CHANGE", "CONTACT_NS_STATUS_CHANGE", "CO_ROUTING_SERVER_FAIL"};

std::string Setting(const AppEventHost& host, const char* name) {
    return host.setting ? host.setting(name) : "";
}

// Without a sender the request is dropped silently. The id is cut to its first 32 characters, the
// same part OnContactStatusChange compares.
void SendPeer(const std::string& to, std::unique_ptr<peermsg::Request> request) {
    IServiceSender* sender = GetServiceSender();
    if (!sender) return;
    auto message = std::make_unique<peermsg::Message>();
    message->request = std::move(request);
    sender->SendPeerMessageAsync(to.substr(0, 32), std::move(message), 0, 0);
}

}  // namespace

// Fills in the callbacks that the handlers call without a test. The others may stay empty and are
// tested before each call.
CAppEventWorker::CAppEventWorker(AppEventHost host) : host_(std::move(host)) {
    if (!host_.contacts) host_.contacts = &SnapshotContacts;
    if (!host_.setting) host_.setting = &UserOptionString;
    if (!host_.set_setting) {
        host_.set_setting = [](const char* name, const std::string& value) {
            g_userOptions.SetString(name, value);
        };
    }
    if (!host_.own_client_id) {
        host_.own_client_id = [] {
            std::string id;
            ReadClientGuid(&id);
            return id;
        };
    }
    if (!host_.ensure_builtin_albums) host_.ensure_builtin_albums = [] { EnsureBuiltInAlbums(); };
}

// The thread uses this object's members, and destroying a std::thread that is still joinable ends
// the process. After an earlier Stop this call finds no thread and no subscriptions and does
// nothing.
CAppEventWorker::~CAppEventWorker() {
    Stop();
}

// A second call while the thread is there changes nothing and also returns 1, so no event is
// subscribed twice.
int CAppEventWorker::Start() {
    if (thread_.joinable()) return 1;
    for (const char* name : kEvents) {
        CLiveEvent* event = GetLiveEventRegistry()->GetOrCreate(name);
        const unsigned msg = core::RegisterMessage(name);
        subscriptions_.push_back({event, event->SubscribeQueue(this, msg, 0), msg});
    }
    // The subscription list is complete before the thread starts and is cleared only after the
    // join, so Run reads it without a lock.
    thread_ = std::thread([this] { Run(); });
    return 1;
}

void CAppEventWorker::Stop() {
    // What was fired before the stop is handled first; what comes later is released unseen.
    if (thread_.joinable()) {
        PostEmpty(kMsgQuit);
        thread_.join();
    }
    // All events are unsubscribed before the queue is cleared of their entries; the other order
    // would let an event queue a new entry after its clearing.
    for (const Subscription& sub : subscriptions_) sub.event->Unsubscribe(sub.id);
    for (const Subscription& sub : subscriptions_) RemoveEvent(sub.msg, sub.event);
    subscriptions_.clear();
}

void CAppEventWorker::Run() {
    core::SetCurrentThreadName("AppEventWorker");
    for (;;) {
        unsigned msg = 0;
        ArgList entry;
        if (!Wait(&msg, &entry, kInfinite)) continue;
        if (msg == kMsgQuit) break;
        for (const Subscription& sub : subscriptions_) {
            // An entry carries the event's address and the number under which that event holds the
            // arguments. The address is only compared; the calls go through the subscription's own
            // pointer.
            if (sub.msg != msg || reinterpret_cast<CLiveEvent*>(entry[0]) != sub.event) continue;
            ArgListRef list(sub.event->PopArgList(static_cast<int>(entry[1])));
            // This leaves the search through the subscriptions, not the thread: the entry is
            // dropped and the next one awaited.
            if (!list) break;
            if (sub.event->GetName() == "NS_STATUS_CHANGE") {
                OnStatusChange(static_cast<int>((*list)[0]));
            } else if (sub.event->GetName() == "CONTACT_NS_STATUS_CHANGE") {
                const char* id = list->Text(0);
                OnContactStatusChange(id ? id : "", (*list)[1] != 0);
            } else {
                OnRoutingServerFailure();
            }
            break;
        }
    }
}

// Whether the program is online is asked of the sender now, not taken from the event. An entry
// with just_online 1 that is handled after the connection has gone therefore takes the offline
// path.
void CAppEventWorker::OnStatusChange(int just_online) {
    IServiceSender* sender = GetServiceSender();
    const bool online = sender && sender->IsOnline();
    if (!online) {
        std::vector<std::string> going;
        for (const ContactState& contact : host_.contacts()) {
            // Contacts with an empty status or "0000" are left out, so mark_offline gets only
            // those whose status must change, and is not called for an empty list.
            if (!contact.status.empty() && contact.status != "0000") going.push_back(contact.user_guid);
        }
        if (!going.empty() && host_.mark_offline) host_.mark_offline(going);
        if (host_.stop_peer_server) host_.stop_peer_server();
        if (host_.disconnect_router) host_.disconnect_router();
        if (host_.stop_discovery) host_.stop_discovery();
        return;
    }
    // Still online but not newly so: the contacts are told the current status, and the start-up
    // work below is not repeated.
    if (just_online != 1) {
        const std::vector<ContactState> contacts = host_.contacts();
        BroadcastOnlineStatusUpdate(Setting(host_, "OnlineStatus"), &contacts);
        return;
    }
    if (host_.start_discovery) host_.start_discovery();
    if (host_.build_public_share_list) host_.build_public_share_list();
    host_.ensure_builtin_albums();
    ClaimPendingCoupons(host_.setting, host_.set_setting);

    auto roster = std::make_unique<srvmsg::Request>();
    roster->GetPrePopulatedRoster = std::make_unique<srvmsg::GetPrePopulatedRoster>();
    roster->GetPrePopulatedRoster->ISOLanguage = Setting(host_, "ISOLanguage");
    SendServerRequestAsync(std::move(roster));

    const std::string own = host_.own_client_id();
    auto identity = std::make_unique<srvmsg::Request>();
    identity->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    identity->GetPeerNetworkIdentity->PeerGUID.push_back(own);
    // The own id already heads the request, so it is skipped here. One active direction of the
    // relationship is enough for a contact to be asked about.
    for (const ContactState& contact : host_.contacts()) {
        if ((IsRelationshipCodeActive(contact.them_to_me) || IsRelationshipCodeActive(contact.me_to_them)) &&
            contact.user_guid != own) {
            identity->GetPeerNetworkIdentity->PeerGUID.push_back(contact.user_guid);
        }
    }
    SendServerRequestAsync(std::move(identity));
    if (host_.request_profile_and_avatars) host_.request_profile_and_avatars(own);
}

// Acts on the first contact whose leading 32 characters equal those of the id. A shorter id on
// either side never matches, so the empty id that Run passes for missing text does nothing.
void CAppEventWorker::OnContactStatusChange(const std::string& contact_id, bool online) {
    for (const ContactState& contact : host_.contacts()) {
        if (contact.user_guid.size() < 32 || contact_id.size() < 32 ||
            contact.user_guid.compare(0, 32, contact_id, 0, 32) != 0) {
            continue;
        }
        if (!online) {
            // The flag is cleared only when the contact list shows the contact as offline too;
            // with another status there it stays.
            if ((contact.status.empty() || contact.status == "0000") && host_.clear_local_flag) {
                host_.clear_local_flag(contact.user_guid);
            }
            return;
        }
        // This goes out whatever the relationship. The two requests after it each hang on one
        // direction: them_to_me asks for the contact's status, me_to_them sends ours.
        SendInformPeerType(contact.user_guid, contact.them_to_me);
        if (IsRelationshipCodeActive(contact.them_to_me)) {
            auto request = std::make_unique<peermsg::Request>();
            request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
            SendPeer(contact.user_guid, std::move(request));
        }
        if (IsRelationshipCodeActive(contact.me_to_them)) {
            auto request = std::make_unique<peermsg::Request>();
            request->OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
            request->OnlineStatusUpdate->StatusCode = Setting(host_, "OnlineStatus");
            SendPeer(contact.user_guid, std::move(request));
        }
        return;
    }
}

// Only fires the two events, going offline before the error text; the peer server, router and
// discovery are stopped in OnStatusChange.
void CAppEventWorker::OnRoutingServerFailure() {
    ArgList offline;
    core::FireNamedEvent("UI_GO_OFFLINE", offline);
    ArgList error;
    error.PushOwnedText(LoadTarvoString(8337));
    core::FireNamedEvent("UI_SHOW_ERROR", error);
}

BuiltInAlbumStore DefaultBuiltInAlbumStore() {
    BuiltInAlbumStore store;
    // The read is only posted: it is waited for, and an album that is not there leaves the
    // row's id empty.
    store.get = [](const std::string& guid, CT_AlbumInfo* row) {
        return DBGetAlbumInfoFromAlbumGuid(guid, row) && DBWaitForQueue() &&
               platform::EqualsNoCase(row->AI_AlbumGU.Value(), guid);
    };
    // The wait lets the queued write finish before the caller goes on, so this store must not be
    // used on the database thread. The result is that of the add call alone.
    store.add = [](const CT_AlbumInfo& row) {
        const bool ok = DBAddAlbumInfo(&row);
        DBWaitForQueue();
        return ok;
    };
    store.update = [](const CT_AlbumInfo& row) {
        const bool ok = DBUpdateAlbumInfo(&row);
        DBWaitForQueue();
        return ok;
    };
    return store;
}

// Returns 0 only when there is no client id, before the store is touched. A 1 says both albums
// were gone through, whatever the store's add or update returned.
int EnsureBuiltInAlbums(const std::string& local_client_id, const std::string& machine_guid,
                        const BuiltInAlbumStore& store) {
    if (local_client_id.empty()) return 0;
    struct BuiltIn {
        const char* guid;
        int name_id;
        const char* type;
        const char* offline;
    } albums[] = {
        {PublicPicturesAlbumGuid, 8031, "0008", "0002"},
        {PrivatePicturesAlbumGuid, 8029, "0007", "0001"},
    };
    for (const BuiltIn& album : albums) {
        CT_AlbumInfo row;
        if (!store.get(album.guid, &row)) {
            // A separate row is filled, so nothing a failed get left in `row` reaches the new
            // album.
            CT_AlbumInfo fresh;
            fresh.AI_AlbumGU.SetValue(album.guid);
            fresh.AI_AlbumNa.SetValue(LoadTarvoString(album.name_id));
            fresh.AI_AlbumTy.SetValue(album.type);
            fresh.AI_Offline.SetValue(album.offline);
            fresh.AI_AlbumRa.SetValue("9999");
            fresh.AI_IsLocal.value = 1;
            fresh.AI_UserGUI.SetValue(local_client_id);
            fresh.AI_Machine.SetValue(machine_guid);
            store.add(fresh);
        } else if (row.AI_UserGUI.Value() != local_client_id || row.AI_Machine.Value() != machine_guid) {
            // An album that exists keeps its name, type, shared state and rating; only its owner
            // and machine are brought up to date, and no write happens when both already match.
            row.AI_UserGUI.SetValue(local_client_id);
            row.AI_Machine.SetValue(machine_guid);
            store.update(row);
        }
    }
    return 1;
}

int EnsureBuiltInAlbums() {
    std::string local, machine;
    ReadLocalClientGuid(&local);
    ReadMachineGuid(&machine);
    return EnsureBuiltInAlbums(local, machine, DefaultBuiltInAlbumStore());
}

void ClaimPendingCoupons(const std::function<std::string(const char*)>& setting,
                         const std::function<void(const char*, const std::string&)>& set_setting) {
    const std::string coupons = setting ? setting("PendingServerCoupons") : "";
    std::size_t start = 0;
    // "A1;;B2" gives "A1", an empty piece that is skipped, and "B2", so two requests. An empty
    // setting makes one pass with an empty piece; then start is past the size and the loop ends.
    while (start <= coupons.size()) {
        std::size_t end = coupons.find(';', start);
        if (end == std::string::npos) end = coupons.size();
        const std::string coupon = coupons.substr(start, end - start);
        if (!coupon.empty()) {
            auto request = std::make_unique<srvmsg::Request>();
            request->ClaimCoupon = std::make_unique<srvmsg::ClaimCoupon>();
            request->ClaimCoupon->Coupon = coupon;
            SendServerRequestAsync(std::move(request));
        }
        start = end + 1;
    }
    // Emptied so that the next time online does not send the same coupons again.
    if (set_setting) set_setting("PendingServerCoupons", "");
}

}  // namespace services
