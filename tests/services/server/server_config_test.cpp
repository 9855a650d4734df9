/*
 * Checks how the client judges what its service tells it, and whom it tells in turn: whether a
 * network directory leads to an update question, how an answer is accepted or turned into a log
 * line, and which contacts a broadcast reaches. The first test feeds directories to a connector
 * and compares the ordered calls it makes. The second changes one reply step by step from failure
 * to success, and the third reads the recorded sends, so in both the order of the steps matters.
 */
#include "services/server/server_config.h"

#include <gtest/gtest.h>

#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "net/net_result.h"
#include "sender_recorder.h"
#include "services/service_sender.h"

namespace {

struct Question : services::IUpdateQuestion {
    int answer = 0;
    std::vector<std::string> calls;
    int AskUpdate(bool required, const std::string& url) override {
        calls.push_back(std::string("1037:") + (required ? "1:" : "0:") + url);
        return answer;
    }
    void PostStopForUpdate() override { calls.push_back("1035"); }
    void PostDirectoryDone() override { calls.push_back("1036"); }
};

TEST(ServerConfigTest, VersionsAreComparedAsNumbers) {
    struct Case {
        const char* current;
        const char* required;
        int answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"1.5.0.10", "", 0, {"1037:0:U"}},  // newer, though it sorts before "1.5.0.7" as text
        {"1.5.0.7", "1.5.0.7", 0, {}},           {"1.5.0.6", "", 0, {}},
        {"1.6", "1.5.0.1", 0, {"1037:0:U"}},     {"1.6", "1.5.0.1", 1, {"1037:0:U", "1035"}},
        {"1.6", "1.6", 0, {"1037:1:U", "1035"}}, {"2", "1.5.0.12", 1, {"1037:1:U", "1035"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.required);
        Question question;
        question.answer = c.answer;
        NetworkDirectoryInfo info;
        info.current_version = c.current;
        info.required_version = c.required;
        info.update_url = "U";
        {
            // The connector posts "1036" when it is destroyed, so the calls are compared inside
            // this block and the last one is read after it.
            services::NetworkDirectoryEventConnector connector(&question, nullptr, {});
            connector.OnNetworkDirectory(info);
            EXPECT_EQ(c.calls, question.calls);
        }
        EXPECT_EQ("1036", question.calls.back());
    }
}

TEST(ServerConfigTest, CheckServerResponseLogsOneLine) {
    std::string line;
    // With an error result the reply is not needed and may be null.
    EXPECT_FALSE(services::CheckServerResponse(TNC_Error, nullptr, &line));
    EXPECT_EQ(std::string(GetResultName(TNC_Error)) + "\n", line);

    srvmsg::Message reply;
    EXPECT_FALSE(services::CheckServerResponse(0, &reply, &line));
    EXPECT_EQ("Missing required element: response", line);

    reply.response = std::make_unique<srvmsg::Response>();
    reply.response->GeneralErrorResponse = std::make_unique<srvmsg::GeneralErrorResponse>();
    reply.response->ACK = std::make_unique<srvmsg::ACK>();
    reply.response->ACK->Error.resize(2);
    reply.response->ACK->Error[0].ErrorCode = 1000;
    reply.response->ACK->Error[0].ErrorDescription = "bad";
    reply.response->ACK->Error[1].ErrorCode = 1005;
    EXPECT_FALSE(services::CheckServerResponse(0, &reply, &line));
    // The errors are written one after another with nothing between them, hence "badCode"; the
    // second has no description and so no "Err" part.
    EXPECT_EQ("GeneralErrorResponse from server: Code: 1000 - Err: badCode: 1005\n", line);

    reply.response->GeneralErrorResponse.reset();
    // The ACK still holds both errors: without a GeneralErrorResponse they do not make the answer
    // a failure.
    EXPECT_TRUE(services::CheckServerResponse(0, &reply, &line));
}

TEST(ServerConfigTest, BroadcastsGoOnlyToActiveOnlineContactsWhileOnline) {
    testsupport::SenderRecorder sender;
    std::vector<services::ContactState> contacts = {
        {"A0000000000000000000000000000001", "0003", "0002", "0001"},  // both ways, online
        {"A0000000000000000000000000000002", "0001", "0004", "0001"},  // me to them only
        {"A0000000000000000000000000000003", "0003", "0003", "0000"},  // offline
    };
    sender.online = false;
    services::BroadcastAlbumUpdate(&contacts);
    EXPECT_TRUE(sender.peer.empty());

    sender.online = true;
    services::BroadcastOnlineStatusUpdate("0002", &contacts);
    // The third contact is offline and is passed over.
    ASSERT_EQ(2u, sender.peer.size());
    EXPECT_EQ("A0000000000000000000000000000002", sender.peer[1].first);
    EXPECT_EQ("0002", sender.peer[1].second->request->OnlineStatusUpdate->StatusCode);
    sender.peer.clear();
    services::BroadcastGetAlbumInfoList(&contacts);  // them to me
    ASSERT_EQ(1u, sender.peer.size());
    EXPECT_EQ("A0000000000000000000000000000001", sender.peer[0].first);
    EXPECT_TRUE(sender.peer[0].second->request->GetAlbumInfoList);
}

}  // namespace
