/*
 * Checks the text shown after a failed server exchange, chosen from a network result code or, with
 * result 0, from the first error in the service's reply. Replies are built in memory by
 * ReplyWithErrors. Two pieces of shared state matter: the log window, which grows with each logged
 * error, and the recorded service failure, which GetServerErrorTextWithCause reads and the last
 * test clears again.
 */
#include "dialogs/model/account/server_error_text.h"

#include <gtest/gtest.h>

#include "core/log_window.h"
#include "messages/srvmsg.h"
#include "net/service_failure.h"

namespace server_error_text_test {

// The response and its ACK are created even for an empty list, so {} stands for an acknowledgement
// without errors and not for a missing response. A null description leaves ErrorDescription as
// constructed.
srvmsg::Message ReplyWithErrors(std::initializer_list<std::pair<int, const char*>> errors) {
    srvmsg::Message reply;
    reply.response = std::make_unique<srvmsg::Response>();
    reply.response->ACK = std::make_unique<srvmsg::ACK>();
    for (const auto& [code, description] : errors) {
        srvmsg::Error error;
        error.ErrorCode = code;
        if (description) error.ErrorDescription = description;
        reply.response->ACK->Error.push_back(std::move(error));
    }
    return reply;
}

// Compared exactly, including the two spaces between the sentences.
const std::string kConnecting =
    "An error occurred connecting to the Tarvo server.  Please ensure that your Internet connection is "
    "functioning correctly.";
const std::string kUnavailable = "The Tarvo server is temporarily unavailable.  Please try again later.";

TEST(ServerErrorText, ByNetworkResult) {
    // Runs through codes without a text as well as the mapped ones: 2 expects kConnecting, 5
    // expects kUnavailable, and 0, 1 or 20 must give an empty string.
    for (int result = -1; result <= 31; ++result) {
        std::string want;
        if (result == -1 || result == 2 || result == 3 || result == 6) want = kConnecting;
        if (result == 4 || result == 5) want = kUnavailable;
        if (result == 7) want = "The security credentials of the Tarvo server could not be verified.  Please try again "
                                "later.  If this problem persists, please contact Tarvo technical support.";
        EXPECT_EQ(want, dialogs::GetServerErrorText(result, nullptr)) << result;
    }
    EXPECT_EQ("", dialogs::GetServerErrorText(9999, nullptr));
}

TEST(ServerErrorText, ServiceRefusalsByTheFirstErrorAndLogged) {
    // In the row with two errors, 4002 decides the text and is the only one logged. 9999 alone has
    // no text for the user but still leaves its log line, which ends after the colon because there
    // is no description.
    const struct {
        std::initializer_list<std::pair<int, const char*>> errors;
        std::string want;
        std::string logged;
    } cases[] = {
        {{}, "", ""},
        {{{4002, "bad password"}, {9999, nullptr}}, "This Tarvo username or password is invalid.  Please try again.",
         "Error (4002) in server response:\nbad password\n"},
        {{{9999, nullptr}}, "", "Error (9999) in server response:\n"},
        {{{17, "<odd>"}}, "An error occurred connecting to the Tarvo server.", "Error (17) in server response:\n<odd>\n"},
    };
    for (const auto& c : cases) {
        const srvmsg::Message reply = ReplyWithErrors(c.errors);
        // The log may already hold text from earlier rows, so its size is taken first and only
        // what was appended is compared.
        const std::string before = GetLogWnd()->Text();
        EXPECT_EQ(c.want, dialogs::GetServerErrorText(0, &reply));
        const std::string after = GetLogWnd()->Text();
        // substr throws when its start lies past the end, so a log that has shrunk must stop the
        // test here.
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(c.logged, after.substr(before.size()));
    }
    srvmsg::Message empty;  // no response container at all
    EXPECT_EQ("", dialogs::GetServerErrorText(0, &empty));
}

// A first start with no reachable service: the message names the server and the cause after
// the table's text, and the service's own refusals stay as they are.
TEST(ServerErrorText, AFailedExchangeNamesTheServerAndTheCause) {
    using Cause = net::ServiceFailure::Cause;
    const struct {
        Cause cause;
        std::string want;
    } cases[] = {
        {Cause::kNameNotResolved, "The name of the server svc.test:8443 could not be resolved."},
        {Cause::kRefused, "The server svc.test:8443 refused the connection."},
        {Cause::kCertificate, "The certificate of the server svc.test:8443 could not be verified."},
        {Cause::kTimedOut, "The server svc.test:8443 did not answer in time."},
        {Cause::kOther, "The exchange with the server svc.test:8443 failed."},
    };
    for (const auto& c : cases) {
        // Each call replaces the cause recorded by the row before. Only the host and port of the
        // URL reach the message; the scheme and the path are dropped.
        net::RecordServiceFailure("https://svc.test:8443/Qarn/msh", c.cause);
        EXPECT_EQ(kConnecting + "\n\n" + c.want, dialogs::GetServerErrorTextWithCause(3, nullptr));
    }
    // The failure recorded by the last row is still in place here, and it must not be added to a
    // refusal that came from the service itself.
    const srvmsg::Message refused = ReplyWithErrors({{4002, nullptr}});
    EXPECT_EQ("This Tarvo username or password is invalid.  Please try again.",
              dialogs::GetServerErrorTextWithCause(0, &refused));
    EXPECT_EQ("", dialogs::GetServerErrorTextWithCause(8, nullptr));  // a cancel: nothing to say
    // Without a recorded failure, result 3 gives the table's text alone, with no line breaks after
    // it.
    net::ClearServiceFailure();
    EXPECT_EQ(kConnecting, dialogs::GetServerErrorTextWithCause(3, nullptr));
}

}  // namespace server_error_text_test
