// The rules of the add-contact dialog, without windows: checking and building the member
// search (FindPeer), reading its answer into the rows to list, and deciding what adding a
// chosen member does.
//
// The answer's rows are copies of the service's Peer records, so the list owns what it
// shows and nothing points into the reply. The user's own account and ignored members are
// never listed. A failed search always says something: when the service's error texts have
// nothing for the code (the transport's own failures), the connection error is shown rather
// than a silent, empty list.
//
// Threading: any thread; nothing shared. Ownership: the answer's rows belong to the caller.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/srvmsg.h"

namespace dialogs {

inline constexpr int kMaxPeerMatches = 40;
inline constexpr int kEmptySearchStringId = 8142;
inline constexpr int kInvalidEmailStringId = 8205;
inline constexpr int kSearchingStringId = 8217;
inline constexpr int kSearchCompleteStringId = 8218;
inline constexpr int kAlreadyListedStringId = 8036;
inline constexpr int kMaxMatchesStringId = 6318;
// The text of a failed connection to the service. The string table's entry of its usual
// number is another text, so it is kept here.
inline constexpr char kServerConnectError[] = "An error occurred connecting to the Tarvo server.";

struct PeerSearch {
    std::string text;  // sent as typed
    bool exact_email = false;
    bool online_only = false;
    bool public_only = false;
};

// 0 when the search may be sent, else the string id of the message to show (8142 for an
// empty text, 8205 for an exact search whose text is no e-mail address).
int CheckPeerSearch(const PeerSearch& search);
// The request message: FindPeer with the text unchanged and SearchCode "0002" (exact e-mail
// address) or "0005" (screen name or biography).
std::unique_ptr<srvmsg::Message> BuildFindPeerRequest(const PeerSearch& search);

struct PeerSearchAnswer {
    std::vector<srvmsg::Peer> rows;  // in the reply's order, less the user and ignored members
    std::string status;              // the status line
    std::string error;               // a message for the error box; "" for none
    bool hand_over = false;          // the exchange worked: the server-response worker sees it
};
// `error_text` is the service's error text for (result, reply) (dialogs::GetServerErrorText);
// `is_blocked` tells the ignored members.
PeerSearchAnswer ReadPeerSearchAnswer(int result, const srvmsg::Message* reply, const std::string& own_guid,
                                      const std::function<bool(const std::string& guid)>& is_blocked,
                                      const std::function<std::string(int, const srvmsg::Message*)>& error_text);

enum class AddContactStep {
    kIgnore,         // the user's own account, or no member chosen
    kAlreadyListed,  // listed already (CB_ThemToM "0002" or "0003"): say so, send nothing
    kAdd,            // new, or known without being listed: list it ("0003") and tell the member
};
// `them_to_me` is the known contact's CB_ThemToM; `known` false for a member with no row.
AddContactStep DecideAddContact(const std::string& guid, const std::string& own_guid, bool known,
                                const std::string& them_to_me);

}  // namespace dialogs
