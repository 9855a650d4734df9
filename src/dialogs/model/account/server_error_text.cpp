#include "dialogs/model/account/server_error_text.h"

#include "core/log_window.h"
#include "core/string_table.h"
#include "messages/srvmsg.h"
#include "net/net_result.h"

namespace dialogs {
namespace {

std::string Text(int id) {
    const char* text = LoadTarvoString(id);
    return text ? text : "";
}

constexpr int kBadCredentials = 4002;
constexpr int kSilentError = 9999;

}  // namespace

std::string GetServerErrorText(int result, const srvmsg::Message* reply) {
    switch (result) {
    case TNC_OK: {
        if (!reply || !reply->response || !reply->response->ACK || reply->response->ACK->Error.empty())
            return std::string();
        const auto& error = reply->response->ACK->Error.front();
        LogPrintf("Error (%d) in server response:\n", error.ErrorCode);
        if (error.ErrorDescription) LogPrintf("%s\n", error.ErrorDescription->c_str());
        if (error.ErrorCode == kBadCredentials) return Text(8339);
        if (error.ErrorCode == kSilentError) return std::string();
        return Text(8337);
    }
    case TNC_ServerError:
    case TNC_SerializationError:
        return Text(6277);
    case TNC_SecurityError:
        return Text(6278);
    case TNC_Error:
    case TNC_InvalidUrl:
    case TNC_CommFailure:
    case TNC_StackFailure:
        return Text(6276);
    default:
        // Initialisation failures and everything from a cancelled transfer on: nothing to say.
        return std::string();
    }
}

}  // namespace dialogs
