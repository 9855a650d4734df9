#include "services/peer/local_peer_check.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <set>
#include <utility>

#include "core/arg_list.h"
#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "messages/srvmsg.h"
#include "messages/srvmsg_network.h"
#include "net/net_result.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/online_status.h"

namespace {

struct Names {
    std::string id;  // as the service (or, before it answered, the announcement) spelt it
    std::string user;
    std::string alias;
};

std::mutex g_check_mutex;  // guards everything below
std::uint64_t g_round = 1;            // raised by ForgetLocalPeerChecks
std::map<std::string, Names> g_asking;     // key: upper-case id; the announced names
std::map<std::string, Names> g_confirmed;  // the service's names
std::set<std::string> g_refused;
std::deque<std::string> g_refused_order;   // oldest first

std::string Key(const std::string& guid) {
    std::string key = guid.substr(0, 32);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Remembers an id the service did not confirm; g_check_mutex held.
void Refuse(const std::string& key) {
    if (g_refused.insert(key).second) g_refused_order.push_back(key);
}

void Offer(const Names& names) {
    ArgList list;
    list.PushOwnedText(names.id);
    list.PushOwnedText(names.user);
    list.PushOwnedText(names.alias);
    core::FireNamedEvent("LOCAL_PEER_DISCOVERY", list);
}

// The answer to one question; the core deletes it after its one call.
class IdentityAnswer : public IServerRequestEventHandler {
  public:
    IdentityAnswer(std::string key, std::uint64_t round) : key_(std::move(key)), round_(round) {}

    void OnServerResponse(srvmsg::Message* request, srvmsg::Message* reply) override {
        std::unique_ptr<srvmsg::Message> asked(request);
        std::unique_ptr<srvmsg::Message> answer(reply);
        const srvmsg::PeerNetworkIdentity* known = nullptr;
        if (answer && answer->response && answer->response->GetPeerNetworkIdentityResponse) {
            for (const srvmsg::PeerNetworkIdentity& identity :
                 answer->response->GetPeerNetworkIdentityResponse->PeerNetworkIdentity)
                if (IsGuidText(identity.PeerGUID) && Key(identity.PeerGUID) == key_) known = &identity;
        }
        Names offer;
        {
            std::lock_guard<std::mutex> hold(g_check_mutex);
            auto asking = g_asking.find(key_);
            if (round_ != g_round || asking == g_asking.end()) return;  // signed out meanwhile
            Names announced = std::move(asking->second);
            g_asking.erase(asking);
            NoteLookedUp(key_, known != nullptr);
            if (!known) {
                Refuse(key_);
                LogPrintf("Local discovery: %s is not known to the service; not offered.\n", key_.c_str());
                return;
            }
            offer.id = known->PeerGUID;
            offer.user = known->Username.empty() ? announced.user : known->Username;
            offer.alias = known->Alias.empty() ? announced.alias : known->Alias;
            if (IsOwnUserName(offer.user)) {
                Refuse(key_);
                LogPrintf("Local discovery: %s is this account itself; not offered.\n", key_.c_str());
                return;
            }
            g_confirmed[key_] = offer;
        }
        Offer(offer);
    }

    void OnServerError(srvmsg::Message* request, int result) override {
        delete request;
        std::lock_guard<std::mutex> hold(g_check_mutex);
        // Not an answer about the id: a later announcement may ask again.
        if (round_ == g_round) g_asking.erase(key_);
        LogPrintf("Local discovery: the service could not be asked about %s (%s); not offered.\n", key_.c_str(),
                  GetResultName(result));
    }

  private:
    std::string key_;
    std::uint64_t round_;
};

bool OfferWanted() {
    if (!IsOnline() || !g_userOptions.IsOpen()) return false;
    std::uint32_t search = 1;
    if (!g_userOptions.GetInt("SearchLocalNetwork", &search)) search = 1;
    return search != 0;
}

}  // namespace

void CheckLocalPeer(const std::string& client_guid, const std::string& username, const std::string& alias) {
    if (!IsGuidText(client_guid) || IsOwnClientGuid(client_guid) || IsOwnUserName(username) || !OfferWanted())
        return;
    const std::string key = Key(client_guid);
    std::uint64_t round = 0;
    bool refused = false;
    Names again;
    {
        std::lock_guard<std::mutex> hold(g_check_mutex);
        if (g_refused.count(key) || g_asking.count(key)) return;
        auto confirmed = g_confirmed.find(key);
        if (confirmed != g_confirmed.end()) {
            again = confirmed->second;
        } else {
            // Made-up ids the service did not know are forgotten first: a flood of them must
            // not fill the table and keep a real neighbour from being asked about later.
            while (!g_refused_order.empty() && g_confirmed.size() + g_refused.size() >= kLocalPeerIdsRemembered) {
                g_refused.erase(g_refused_order.front());
                g_refused_order.pop_front();
            }
            // Past these limits the announcement is dropped unasked (and unlogged: a flood
            // of them must not become a flood of anything). Each question is one of the few
            // look-ups a minute discovery may cost (net/sender_lookups.h), and paid from the
            // announcer's budget (net/stranger_budget.h); an announcement not asked about now
            // is asked about when it comes again.
            if (g_asking.size() >= kLocalPeerQuestionsAtOnce ||
                g_confirmed.size() + g_refused.size() >= kLocalPeerIdsRemembered ||
                !AdmitDiscoveryQuestion(client_guid, CurrentStrangerAddress()) ||
                !ChargeStrangerWork(kCostLookup)) {
                refused = true;
            } else {
                g_asking[key] = Names{client_guid, username, alias};
                round = g_round;
            }
        }
    }
    if (refused) {
        // A neighbour's only answer to our query would be lost: the query goes out again once
        // the discovery answers' share has refilled.
        GetNetCoreCalls()->QueryLocalNetworkAgain();
        return;
    }
    if (round == 0) {  // confirmed earlier in this sign-in: offered again without asking
        Offer(again);
        return;
    }
    auto* question = new srvmsg::Message();
    question->request = std::make_unique<srvmsg::Request>();
    question->request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    question->request->GetPeerNetworkIdentity->PeerGUID.push_back(client_guid);
    const int result = GetNetCoreCalls()->SendServerRequest(question, new IdentityAnswer(key, round));
    if (result != TNC_OK) {
        std::lock_guard<std::mutex> hold(g_check_mutex);
        if (round == g_round) g_asking.erase(key);
        LogPrintf("Local discovery: the service could not be asked about %s (%s); not offered.\n", key.c_str(),
                  GetResultName(result));
    }
}

void ForgetLocalPeerChecks() {
    std::lock_guard<std::mutex> hold(g_check_mutex);
    ++g_round;
    g_asking.clear();
    g_confirmed.clear();
    g_refused.clear();
    g_refused_order.clear();
}
