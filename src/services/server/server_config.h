// What the service's network directory tells the client, the check of every synchronous
// server reply, the peer notice of a contact's relationship and the broadcasts of the user's
// changes to the contacts that are online.
//
// The version check compares versions as numbers, part by part ("1.5.0.10" is newer than
// "1.5.0.7"). The question to the sign-in dialog is the one place a worker waits for the
// UI: IUpdateQuestion::AskUpdate runs it there (RunOnUiThread) and is never called while a
// lock is held.
//
// Threading: ApplyServerConfiguration runs on the directory worker; the broadcasts and the
// notices on any thread but the UI thread's waits. Ownership: the connector is owned by the
// network core once registered; the question outlives it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/net_interfaces.h"

namespace srvmsg {
struct Message;
}
class CLiveOption;

namespace services {

// The client's own version, which the directory's versions are compared with.
inline constexpr const char* kClientVersion = "1.5.0.7";

// The sign-in dialog's side: 1037 (a newer version exists; non-zero = the user takes the
// update), 1035 (the sign-in stops for the update), 1036 (the directory fetch is over).
class IUpdateQuestion {
  public:
    virtual ~IUpdateQuestion() = default;
    virtual int AskUpdate(bool required, const std::string& url) = 0;
    virtual void PostStopForUpdate() = 0;
    virtual void PostDirectoryDone() = 0;
};

// What applying the directory changes besides the settings.
struct ServerConfigHost {
    std::string own_client_id;
    // Adds the initial contact with CB_ThemToM "0003"; true when it was added.
    std::function<bool(const std::string& id, const std::string& user, const std::string& alias)> add_contact;
};

// Stores the directory's settings in `user` (when open), adds the initial contact once and
// asks about a newer version. `*proceed` is 1 when the sign-in goes on. Returns 1.
int ApplyServerConfiguration(const NetworkDirectoryInfo& info, CLiveOption* user,
                             const ServerConfigHost& host, IUpdateQuestion* question, int* proceed);

class NetworkDirectoryEventConnector : public INetworkDirectoryEventHandler {
  public:
    NetworkDirectoryEventConnector(IUpdateQuestion* question, CLiveOption* user, ServerConfigHost host);
    ~NetworkDirectoryEventConnector() override;
    void OnNetworkDirectory(const NetworkDirectoryInfo& info) override;
    void OnNetworkDirectoryError(int result) override;

  private:
    IUpdateQuestion* question_;
    CLiveOption* user_;
    ServerConfigHost host_;
};

// Hands a new connector for the dialog to the network core's directory fetch, which owns and
// deletes it; the network core's result code (the connector is deleted when it fails).
int RegisterNetworkDirectoryHandler(IUpdateQuestion* question, CLiveOption* user, ServerConfigHost host);

// True when the result is 0 and the reply holds a response that is not a general error;
// otherwise one line goes to the log (and to `log_line` when given).
bool CheckServerResponse(int result, const srvmsg::Message* reply, std::string* log_line = nullptr);

// A contact as the broadcasts see it.
struct ContactState {
    std::string user_guid;
    std::string them_to_me;  // CB_ThemToM
    std::string me_to_them;  // CB_MeToThe
    std::string status;      // CB_StatusF, "0000" offline
};
bool IsRelationshipCodeActive(const std::string& code);  // "0002", "0003" or "0004"
// Every contact of the contacts collection.
std::vector<ContactState> SnapshotContacts();

void SendInformPeerType(const std::string& contact_id, const std::string& them_to_me);
// The five broadcasts over `contacts` (null: the contacts collection). Nothing while offline.
void BroadcastAlbumUpdate(const std::vector<ContactState>* contacts = nullptr);
void BroadcastGetOnlineStatus(const std::vector<ContactState>* contacts = nullptr);
void BroadcastGetAlbumInfoList(const std::vector<ContactState>* contacts = nullptr);
void BroadcastProfileChangeNotify(const std::vector<ContactState>* contacts = nullptr);
void BroadcastOnlineStatusUpdate(const std::string& status,
                                 const std::vector<ContactState>* contacts = nullptr);

}  // namespace services
