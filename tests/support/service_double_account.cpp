// The service double's answers to the requests of the account dialogs.
//
// CreateAccount: a user name the double already knows, or one starting with "taken", is taken:
// the answer has no ClientGUID and suggests names ("taken" and a digit n: n suggestions, else
// six: the name with 1, 2, ... appended). A name starting with "silent" gets a reply with no
// answer and no error at all. Any other name becomes a user with a fresh GUID (later sign-ins
// of that name get the same GUID); its Alias is the screen name others see.
// ValidateAccount: the user refused by RefuseUser gets Error 4002; any other name is an
// account (known, or made now with a fresh GUID).
#include <cctype>

#include "service_double.h"
#include "service_double_detail.h"

namespace testsupport {

using namespace double_detail;

namespace {

std::string RefusedReply(const char* context) {
    return Reply(std::string("<GeneralErrorResponse/><ACK><ACKCode>1</ACKCode><Error><ErrorCode>4002</ErrorCode>"
                             "<ErrorContext>") +
                 context +
                 "</ErrorContext><ErrorDescription>The user name or password is not known.</ErrorDescription>"
                 "</Error></ACK>");
}

}  // namespace

bool ServiceDouble::AnswerAccount(const HttpRequest& request, HttpResponse* response) {
    const std::string& body = request.body;
    auto known_guid = [this](const std::string& username) {
        for (const auto& [guid, user] : users_) {
            if (user.username == username) return guid;
        }
        return std::string();
    };
    auto add_user = [this](const std::string& username) {
        const std::string guid = NewGuid();
        users_[guid].guid = guid;
        users_[guid].username = username;
        return guid;
    };
    if (body.find("<CreateAccount>") != std::string::npos) {
        const std::string username = XmlElementText(body, "Username");
        if (username.rfind("silent", 0) == 0) {
            response->body = Reply("");
            return true;
        }
        if (!known_guid(username).empty() || username.rfind("taken", 0) == 0) {
            int count = 6;
            if (username.size() > 5 && std::isdigit(static_cast<unsigned char>(username[5]))) count = username[5] - '0';
            std::string inner;
            for (int i = 1; i <= count; ++i) {
                inner += "<SuggestedName>" + Escape(username + std::to_string(i)) + "</SuggestedName>";
            }
            response->body = Reply("<CreateAccountResponse>" + inner + "</CreateAccountResponse>");
            return true;
        }
        const std::string guid = add_user(username);
        users_[guid].alias = XmlElementText(body, "Alias");  // the screen name chosen with the account
        response->body = Reply("<CreateAccountResponse><ClientGUID>" + guid + "</ClientGUID></CreateAccountResponse>");
        return true;
    }
    if (body.find("<ValidateAccount>") != std::string::npos) {
        const std::string username = XmlElementText(body, "Username");
        if (!refused_.empty() && username == refused_) {
            response->body = RefusedReply("ValidateAccount");
            return true;
        }
        std::string guid = known_guid(username);
        if (guid.empty()) guid = add_user(username);
        response->body =
            Reply("<ValidateAccountResponse><ClientGUID>" + guid + "</ClientGUID></ValidateAccountResponse>");
        return true;
    }
    return false;
}

}  // namespace testsupport
