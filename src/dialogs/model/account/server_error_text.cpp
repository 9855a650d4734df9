/*
 * Chooses the message for a failed exchange and, where wanted, adds a sentence about the server
 * and the cause. GetServerErrorText maps the result code to a string-table text, looking into the
 * reply only for TNC_OK. ServiceFailureText builds the cause sentence from a failure record, and
 * AppendFailureCause joins the two. GetServerErrorTextWithCause runs the whole chain. An empty
 * string passes through these steps as "nothing to say".
 */
#include "dialogs/model/account/server_error_text.h"

#include "core/log_window.h"
#include "core/string_table.h"
#include "messages/srvmsg.h"
#include "net/net_result.h"

namespace dialogs {
namespace {

// A string missing from the table becomes an empty text, since constructing std::string from null
// is undefined.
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
        // Each level of the reply is optional, so all are tested before front() is called; front()
        // on an empty list is undefined.
        if (!reply || !reply->response || !reply->response->ACK || reply->response->ACK->Error.empty())
            return std::string();
        const auto& error = reply->response->ACK->Error.front();
        // Logging comes before the code is judged, so code 9999 still leaves a log entry although
        // the user sees nothing. Code 4002 gives text 8339, and other codes give 8337.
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

std::string ServiceFailureText(const net::ServiceFailure& failure) {
    using Cause = net::ServiceFailure::Cause;
    const std::string& server = failure.host;
    // Without a host no sentence is built, even for a known cause, because each one names the
    // server.
    if (failure.cause == Cause::kNone || server.empty()) return std::string();
    switch (failure.cause) {
        case Cause::kNameNotResolved: return "The name of the server " + server + " could not be resolved.";
        case Cause::kRefused: return "The server " + server + " refused the connection.";
        case Cause::kUnreachable: return "The server " + server + " could not be reached.";
        case Cause::kTimedOut: return "The server " + server + " did not answer in time.";
        case Cause::kCertificate: return "The certificate of the server " + server + " could not be verified.";
        case Cause::kSecureChannel: return "No secure connection could be set up with the server " + server + ".";
        case Cause::kNotSecureAddress:
            return "The address of the server " + server + " is not an https address, so nothing was sent.";
        case Cause::kHttpStatus:
            return "The server " + server + " answered with HTTP status " + std::to_string(failure.http_status) + ".";
        case Cause::kOther:
        case Cause::kNone: break;
    }
    // Reached for kOther, and for a cause value the switch does not list.
    return "The exchange with the server " + server + " failed.";
}

std::string AppendFailureCause(const std::string& text, const net::ServiceFailure& failure) {
    const std::string cause = ServiceFailureText(failure);
    if (cause.empty()) return text;
    // With text "A" and cause "B" the result is "A", an empty line, then "B"; with no text it is
    // just "B".
    return text.empty() ? cause : text + "\n\n" + cause;
}

std::string GetServerErrorTextWithCause(int result, const srvmsg::Message* reply) {
    const std::string text = GetServerErrorText(result, reply);
    // After TNC_OK the last recorded failure belongs to some other exchange, so it is not added.
    // An empty text also stays empty, which keeps a cancelled transfer silent.
    if (result == TNC_OK || text.empty()) return text;
    return AppendFailureCause(text, net::LastServiceFailure());
}

}  // namespace dialogs
