// The service double's answers to the requests of the contacts dialogs.
//
// FindPeer is answered from the users signed in here, in the order of their ids: a search by
// screen name or biography ("0005") finds every user whose name holds the text (letter case
// aside; "*" finds everybody); an exact e-mail search ("0002") finds the user whose name is
// the address's part before "@". OnlineOnly and PublicOnly change nothing. A user's alias is
// its screen name (its user name when it gave none), its status as GetPeerNetworkIdentity
// gives it.
#include <algorithm>
#include <cctype>

#include "service_double.h"
#include "service_double_detail.h"

namespace testsupport {

using namespace double_detail;

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool ServiceDouble::AnswerContacts(const HttpRequest& request, HttpResponse* response) {
    const std::string& body = request.body;
    if (body.find("<FindPeer>") == std::string::npos) return false;
    const std::string text = Lower(Unescape(XmlElementText(body, "SearchText")));
    const bool exact = XmlElementText(body, "SearchCode") == "0002";
    std::string inner;
    for (const auto& [guid, user] : users_) {
        const std::string name = Lower(user.username);
        const bool match = exact ? text.substr(0, text.find('@')) == name && text.find('@') != std::string::npos
                                 : (text == "*" || name.find(text) != std::string::npos);
        if (!match) continue;
        inner += "<Peer><GUID>" + guid + "</GUID><Username>" + Escape(user.username) + "</Username><Alias>" +
                 Escape(user.alias.empty() ? user.username : user.alias) + "</Alias><Status>" + StatusOf(guid) +
                 "</Status><AcceptsAdultMaterial>false</AcceptsAdultMaterial></Peer>";
    }
    response->body = Reply("<FindPeerResponse>" + inner + "</FindPeerResponse>");
    return true;
}

}  // namespace testsupport
