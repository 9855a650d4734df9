// The text a user reads for a failed exchange with the central service: from the network
// result code, or, when the exchange worked and the service refused, from the first error
// record of its reply. An empty text means the caller shows its own message (or nothing).
// The service's own refusals are written to the program log with their code and description.
// Where the exchange failed on its way, the text can also name the server and the cause.
//
// Threading: any thread.
#pragma once

#include <string>

#include "net/service_failure.h"

namespace srvmsg {
struct Message;
}

namespace dialogs {

// `reply` may be null (no reply at all).
std::string GetServerErrorText(int result, const srvmsg::Message* reply);

// The sentence naming the server and the cause of a failed exchange ("" when none is known).
std::string ServiceFailureText(const net::ServiceFailure& failure);
// `text`, then after a blank line the sentence for `failure` (just `text` when none is known).
std::string AppendFailureCause(const std::string& text, const net::ServiceFailure& failure);
// GetServerErrorText; for an exchange that failed on its way (result not 0) with a text, that
// text followed by the server and the cause of the last recorded failure
// (net::LastServiceFailure).
std::string GetServerErrorTextWithCause(int result, const srvmsg::Message* reply);

}  // namespace dialogs
