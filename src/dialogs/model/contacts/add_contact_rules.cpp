/*
 * Checks a member search, builds its request message and turns the service's reply into the rows
 * and texts a dialog shows. The check belongs before the build, because the builder copies the
 * text without testing it. Reading the reply separates a failed exchange, a reply without a search
 * result and a usable result. The test against the user's own GUID appears both there and in the
 * decision on adding a member.
 */
#include "dialogs/model/contacts/add_contact_rules.h"

#include "core/guid_key.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "messages/srvmsg_roster.h"
#include "net/net_result.h"

namespace dialogs {

int CheckPeerSearch(const PeerSearch& search) {
    if (search.text.empty()) return kEmptySearchStringId;
    if (search.exact_email && !IsValidEmailAddress(search.text)) return kInvalidEmailStringId;
    return 0;
}

std::unique_ptr<srvmsg::Message> BuildFindPeerRequest(const PeerSearch& search) {
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::make_unique<srvmsg::Request>();
    auto find = std::make_unique<srvmsg::FindPeer>();
    find->SearchText = search.text;
    find->SearchCode = search.exact_email ? srvmsg::kSearchByEmail : srvmsg::kSearchByNameOrBio;
    find->OnlineOnly = search.online_only;
    find->PublicOnly = search.public_only;
    message->request->FindPeer = std::move(find);
    return message;
}

PeerSearchAnswer ReadPeerSearchAnswer(int result, const srvmsg::Message* reply, const std::string& own_guid,
                                      const std::function<bool(const std::string& guid)>& is_blocked,
                                      const std::function<std::string(int, const srvmsg::Message*)>& error_text) {
    PeerSearchAnswer answer;
    if (result != TNC_OK) {
        // The transport's own failures have no service text; the user still learns the search
        // failed instead of reading an empty list as "nobody found".
        answer.error = error_text ? error_text(result, nullptr) : std::string();
        if (answer.error.empty()) answer.error = kServerConnectError;
        return answer;
    }
    answer.hand_over = true;
    answer.status = LoadTarvoString(kSearchCompleteStringId);
    const srvmsg::FindPeerResponse* found =
        reply && reply->response ? reply->response->FindPeerResponse.get() : nullptr;
    // The exchange itself worked, so hand_over stays true, but the completed-search status set
    // above is withdrawn and the service's error text takes its place.
    if (!found) {
        answer.error = error_text ? error_text(TNC_OK, reply) : std::string();
        answer.status.clear();
        return answer;
    }
    // The limit is compared with the reply's count before any filtering: 41 peers give the
    // maximum-matches text even when one of them is the user, while 40 keep the ordinary text. The
    // rows are not cut to the limit.
    if (static_cast<int>(found->Peer.size()) > kMaxPeerMatches) answer.status = LoadTarvoString(kMaxMatchesStringId);
    for (const srvmsg::Peer& peer : found->Peer) {
        if (!own_guid.empty() && GuidTextEqual(peer.GUID, own_guid)) continue;
        if (is_blocked && is_blocked(peer.GUID)) continue;
        srvmsg::Peer row;
        row.GUID = peer.GUID;
        row.Name = peer.Name;
        row.Username = peer.Username;
        row.Alias = peer.Alias;
        row.Status = peer.Status;
        answer.rows.push_back(std::move(row));
    }
    return answer;
}

AddContactStep DecideAddContact(const std::string& guid, const std::string& own_guid, bool known,
                                const std::string& them_to_me) {
    if (guid.empty() || (!own_guid.empty() && GuidTextEqual(guid, own_guid))) return AddContactStep::kIgnore;
    // A known contact with any other code falls through to kAdd. For a member who is not known the
    // code is not looked at.
    if (known && (them_to_me == "0002" || them_to_me == "0003")) return AddContactStep::kAlreadyListed;
    return AddContactStep::kAdd;
}

}  // namespace dialogs
