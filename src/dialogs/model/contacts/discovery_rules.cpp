/*
 * Tracks peers found on the network from their announcement to their confirmed identity. Announce
 * puts a new GUID in waiting_, BuildIdentityQuestion makes the request for it, and Confirm moves
 * it to listed_ or drops it according to the answer. A GUID is in at most one of the two lists.
 */
#include "dialogs/model/contacts/discovery_rules.h"

#include <algorithm>

#include "core/guid_key.h"
#include "messages/srvmsg_network.h"

namespace dialogs {

std::string DiscoveredPeerText(const DiscoveredPeer& peer) { return peer.screen_name + " (" + peer.user_name + ")"; }

// Covers waiting peers as well as listed ones, so repeated announcements do not lead to a second
// question while the first is open.
bool DiscoveryList::Known(const std::string& guid) const {
    for (const DiscoveredPeer& p : listed_)
        if (GuidTextEqual(p.guid, guid)) return true;
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const std::string& w) { return GuidTextEqual(w, guid); });
}

bool DiscoveryList::Announce(const std::string& guid) {
    if (!IsGuidText(guid) || Known(guid)) return false;
    waiting_.push_back(guid);
    return true;
}

// A null answer counts as knowing none of the peers, so every asked GUID still waiting is dropped.
// A dropped GUID is in neither list and can be announced again.
std::vector<DiscoveredPeer> DiscoveryList::Confirm(const std::vector<std::string>& asked,
                                                   const srvmsg::GetPeerNetworkIdentityResponse* answer,
                                                   std::vector<std::string>* dropped) {
    std::vector<DiscoveredPeer> added;
    for (const std::string& guid : asked) {
        auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const std::string& w) { return GuidTextEqual(w, guid); });
        if (waiting == waiting_.end()) continue;  // not ours, or answered already
        // Removed whichever way the answer goes; a GUID that appears twice in `asked` is therefore
        // handled once.
        waiting_.erase(waiting);
        const srvmsg::PeerNetworkIdentity* known = nullptr;
        if (answer) {
            // The search does not stop at a match, so the last of several identities for the same
            // peer wins.
            for (const srvmsg::PeerNetworkIdentity& identity : answer->PeerNetworkIdentity)
                if (GuidTextEqual(identity.PeerGUID, guid) && IsGuidText(identity.PeerGUID)) known = &identity;
        }
        if (!known) {
            if (dropped) dropped->push_back(guid);
            continue;
        }
        DiscoveredPeer peer{known->PeerGUID, known->Username, known->Alias};
        listed_.push_back(peer);
        added.push_back(std::move(peer));
    }
    return added;
}

std::unique_ptr<srvmsg::Message> BuildIdentityQuestion(const std::string& guid) {
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::make_unique<srvmsg::Request>();
    message->request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    message->request->GetPeerNetworkIdentity->PeerGUID.push_back(guid);
    return message;
}

// Recovers from the question what Confirm needs as `asked`, even when no answer came; a message of
// another kind gives an empty list.
std::vector<std::string> AskedIds(const srvmsg::Message* question) {
    if (!question || !question->request || !question->request->GetPeerNetworkIdentity) return {};
    return question->request->GetPeerNetworkIdentity->PeerGUID;
}

}  // namespace dialogs
