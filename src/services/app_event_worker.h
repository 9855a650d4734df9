// CAppEventWorker: the service thread that reacts to the user's own online status, a
// contact's online status and the loss of the routing server. Coming online it starts local
// discovery, makes sure the built-in albums exist, claims pending coupons and asks the
// service for the roster, the contacts' network identities and the user's own profile and
// avatars; going offline it marks every contact offline and stops the peer server, the
// router connection and discovery; a status change while online is broadcast.
//
// Every request it makes is asynchronous. What belongs to other subsystems (discovery, the
// peer server, the contacts' status, the public share list, the profile requests) goes
// through AppEventHost, which the application fills.
//
// Threading: Start and Stop on the UI thread (Stop lets the worker handle what was fired
// before it); the handlers run one at a time on the worker,
// in the order the events were fired. Ownership: the worker owns its thread; the host's
// functions must stay callable until Stop returns.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/listener_queue.h"
#include "services/server/server_config.h"

class CT_AlbumInfo;
class CLiveEvent;

namespace services {

struct AppEventHost {
    std::function<std::vector<ContactState>()> contacts;  // default: the contacts collection
    // Marks the contacts offline in one batch of collection notices.
    std::function<void(const std::vector<std::string>& user_guids)> mark_offline;
    std::function<void(const std::string& user_guid)> clear_local_flag;
    std::function<void()> stop_peer_server, disconnect_router, stop_discovery;
    std::function<void()> start_discovery;  // start, announce, query
    std::function<void()> build_public_share_list;
    std::function<void()> ensure_builtin_albums;
    std::function<void(const std::string& client_id)> request_profile_and_avatars;
    std::function<std::string(const char* setting)> setting;  // OnlineStatus, ISOLanguage, ...
    std::function<void(const char* setting, const std::string& value)> set_setting;
    std::function<std::string()> own_client_id;
};

class CAppEventWorker : public CLiveListenerQueue {
  public:
    explicit CAppEventWorker(AppEventHost host);
    ~CAppEventWorker();

    // Subscribes to NS_STATUS_CHANGE, CONTACT_NS_STATUS_CHANGE and CO_ROUTING_SERVER_FAIL and
    // starts the thread; returns 1.
    int Start();
    void Stop();

    // The handlers, public for the tests.
    void OnStatusChange(int just_online);
    void OnContactStatusChange(const std::string& contact_id, bool online);
    void OnRoutingServerFailure();

  private:
    void Run();
    AppEventHost host_;
    std::thread thread_;
    struct Subscription {
        CLiveEvent* event;
        int id;
        unsigned msg;
    };
    std::vector<Subscription> subscriptions_;  // written by Start and Stop only
};

// The two built-in albums' rows as they must be.
struct BuiltInAlbumStore {
    std::function<bool(const std::string& guid, CT_AlbumInfo* row)> get;
    std::function<bool(const CT_AlbumInfo& row)> add;
    std::function<bool(const CT_AlbumInfo& row)> update;
};
BuiltInAlbumStore DefaultBuiltInAlbumStore();
// Creates the missing built-in albums and gives moved ones this machine and user; 0 when the
// user has no local client id, else 1.
int EnsureBuiltInAlbums(const std::string& local_client_id, const std::string& machine_guid,
                        const BuiltInAlbumStore& store);
// With the settings' ids and the database.
int EnsureBuiltInAlbums();

// Sends a ClaimCoupon for every coupon of PendingServerCoupons (";"-separated) and empties
// the setting.
void ClaimPendingCoupons(const std::function<std::string(const char*)>& setting,
                         const std::function<void(const char*, const std::string&)>& set_setting);

}  // namespace services
