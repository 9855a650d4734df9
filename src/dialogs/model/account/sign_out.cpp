/*
 * Carries out a sign-out against the network and counts the answers still due. SignOutPeers
 * filters the contacts, SignOutNetwork turns each step into a real message or status change, and
 * SignOutProgress drives these steps through the ISignOutNetwork interface. Start must run first;
 * the caller then reports each answer through OnServerAnswer or OnClientAnswer until one returns
 * true.
 */
#include "dialogs/model/account/sign_out.h"

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "messages/srvmsg_account.h"
#include "services/contacts.h"
#include "services/net_core_control.h"
#include "services/net_sends.h"
#include "services/online_status.h"

namespace dialogs {

namespace {

// How long a contact's client is given to answer the offline notice.
constexpr int kPeerTimeout = 3;

class SignOutNetwork : public ISignOutNetwork {
  public:
    std::vector<std::string> PeersToTell() override { return SignOutPeers(services::SnapshotContacts()); }
    bool SendOfflineNotice(const std::string& peer, CLiveEvent* event) override {
        auto message = new peermsg::Message;
        message->request = std::make_unique<peermsg::Request>();
        message->request->OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
        message->request->OnlineStatusUpdate->StatusCode = kStatusOffline;
        return ::SendPeerMessageAsync(message, peer, event, 0, kPeerTimeout);
    }
    bool SendLogoff(CLiveEvent* event) override {
        auto message = new srvmsg::Message;
        message->request = std::make_unique<srvmsg::Request>();
        message->request->ClientLogoff = std::make_unique<srvmsg::ClientLogoff>();
        return ::SendServerRequestAsync(message, event);
    }
    void DisconnectRouter() override { ::DisconnectFromRouter(); }
    void MarkOffline() override { SetMyOnlineStatus(kStatusOffline); }
    void HoldContactNotices(bool hold) override {
        // Holding the notices means taking the collection out of live mode, hence the negation.
        // Without a collection there is nothing to hold.
        if (g_pContactCollection) g_pContactCollection->SetLive(!hold);
    }
};

}  // namespace

std::vector<std::string> SignOutPeers(const std::vector<services::ContactState>& contacts) {
    std::vector<std::string> peers;
    for (const services::ContactState& c : contacts) {
        const bool may_see = IsActiveRelation(c.me_to_them);
        // An empty status counts as offline, so a contact whose status is unknown gets no notice.
        const bool online = !c.status.empty() && c.status != kStatusOffline;
        // A GUID shorter than 32 characters is taken whole; substr from position 0 does not throw.
        if (may_see && online) peers.push_back(c.user_guid.substr(0, 32));
    }
    return peers;
}

std::shared_ptr<ISignOutNetwork> DefaultSignOutNetwork() { return std::make_shared<SignOutNetwork>(); }

// The counters are not reset, so each sign-out needs a fresh object. If the network refuses every
// send, Done() is already true on return and no answer will follow, so the caller has to ask
// Done() itself after this call.
void SignOutProgress::Start(ISignOutNetwork& network, CLiveEvent* server_event, CLiveEvent* client_event) {
    for (const std::string& peer : network.PeersToTell()) {
        ++peers_sent_;
        // With three peers and one refused send, peers_sent_ is 3 and peers_answered_ is 1. Once
        // the log-off is accepted, sent() is 4 and three answers are still awaited.
        if (!network.SendOfflineNotice(peer, client_event)) ++peers_answered_;
    }
    server_sent_ = true;
    if (!network.SendLogoff(server_event)) server_answered_ = true;
    network.DisconnectRouter();
    network.MarkOffline();
}

bool SignOutProgress::OnServerAnswer() {
    // A flag rather than a counter, so a repeated service answer counts once.
    server_answered_ = true;
    return Done();
}

bool SignOutProgress::OnClientAnswer() {
    // The cap keeps surplus contact answers from standing in for the service's: with three peers,
    // a fourth answer would otherwise bring answered() to 4 and end the wait before the service
    // had replied.
    if (peers_answered_ < peers_sent_) ++peers_answered_;
    return Done();
}

std::string SignOutProgress::MissingText() const {
    std::string out;
    if (server_sent_ && !server_answered_) out = "the service's answer";
    if (peers_answered_ < peers_sent_) {
        if (!out.empty()) out += ", ";
        out += std::to_string(peers_sent_ - peers_answered_) + " of " + std::to_string(peers_sent_) +
               " contacts' answers";
    }
    return out;
}

}  // namespace dialogs
