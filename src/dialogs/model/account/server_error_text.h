// The text a user reads for a failed exchange with the central service: from the network
// result code, or, when the exchange worked and the service refused, from the first error
// record of its reply. An empty text means the caller shows its own message (or nothing).
// The service's own refusals are written to the program log with their code and description.
//
// Threading: any thread.
#pragma once

#include <string>

namespace srvmsg {
struct Message;
}

namespace dialogs {

// `reply` may be null (no reply at all).
std::string GetServerErrorText(int result, const srvmsg::Message* reply);

}  // namespace dialogs
