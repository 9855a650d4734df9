// The server-response worker: answers handed over through its event, general errors.
#include "services/server_responses.h"

#include <gtest/gtest.h>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "handler_test_support.h"

namespace {

// Feeds hand-built answers to a CServerResponseHandler, once through its event for the worker to
// apply and otherwise straight into ProcessResponse. What comes of them is read from the database,
// from a live event's queue, and from the status codes this host records. The online flag decides
// whether a general error goes beyond the log. The handler is started before it is given anything.
struct QuietHost : services::IServerResponseHost {
    bool SendServerRequest(std::unique_ptr<srvmsg::Request>) override { return true; }
    bool IsOnline() override { return online; }
    void SetMyOnlineStatus(const std::string& code) override { statuses.push_back(code); }
    void ConnectToRouter(const std::string&, int) override {}
    void SetNetProperty(const std::string&, const std::string&) override {}
    void ForwardResponse(const srvmsg::Request&, const srvmsg::Response&, std::intptr_t) override {}
    bool DownloadRosterFile(const std::string&, const std::string&) override { return false; }
    void AddRosterItem(const std::string&, bool, const std::string&) override {}
    void ClearRoster() override {}
    bool online = true;
    std::vector<std::string> statuses;
};

void DeleteMessage(std::intptr_t value) { delete reinterpret_cast<srvmsg::Message*>(value); }

class ServerResponsesTest : public handlertest::ServicesTest {
  protected:
    // The handler is given this object's address, so the host must be declared first and destroyed
    // last.
    QuietHost host_;
    services::CServerResponseHandler handler_{&host_, dir_.path() + "/DownloadedPackages"};
};

TEST_F(ServerResponsesTest, TheWorkerAppliesAnswersHandedToItsEvent) {
    ASSERT_TRUE(handler_.Start());
    auto* request = new srvmsg::Message;
    request->request = std::make_unique<srvmsg::Request>();
    request->request->GetPendingActions = std::make_unique<srvmsg::GetPendingActions>();
    auto* reply = new srvmsg::Message;
    reply->response = std::make_unique<srvmsg::Response>();
    reply->response->GetPendingActionsResponse = std::make_unique<srvmsg::GetPendingActionsResponse>();
    reply->response->GetPendingActionsResponse->Action.resize(1);
    reply->response->GetPendingActionsResponse->Action[0].ID = "W1";
    reply->response->GetPendingActionsResponse->Action[0].ActionType = 9;
    ArgList answer;
    answer.Push(static_cast<std::intptr_t>(0));
    // The list takes over both messages and frees them through DeleteMessage, whose cast must
    // match the type created above. The slots are result, request, reply and context.
    answer.PushOwned(reinterpret_cast<std::intptr_t>(request), &DeleteMessage);
    answer.PushOwned(reinterpret_cast<std::intptr_t>(reply), &DeleteMessage);
    answer.Push(static_cast<std::intptr_t>(0));
    handler_.GetEvent()->Fire(answer);
    handler_.Stop();  // the quit comes after the answer
    handler_.Stop();
    EXPECT_FALSE(handler_.IsRunning());
    // Safe from a race with the worker only because Stop has already returned.
    EXPECT_EQ(Count("ProcAct", "PA_Action = 'W1'"), "1");
}

TEST_F(ServerResponsesTest, GeneralErrorsSignOutWithAnOwnedText) {
    ASSERT_TRUE(handler_.Start());
    CLiveEvent* fail = GetLiveEventRegistry()->GetOrCreate("CO_SERVER_MESSAGE_FAIL");
    core::OsEvent fired;
    const int watch = fail->SubscribeEvent(&fired);
    // A null description leaves the field unset, so the handler has to supply the text itself.
    auto error = [&](int code, const char* description) {
        srvmsg::Request request;
        srvmsg::Response reply;
        reply.GeneralErrorResponse = std::make_unique<srvmsg::GeneralErrorResponse>();
        reply.ACK = std::make_unique<srvmsg::ACK>();
        reply.ACK->Error.resize(1);
        reply.ACK->Error[0].ErrorCode = code;
        if (description) reply.ACK->Error[0].ErrorDescription = description;
        handler_.ProcessResponse(request, reply, 0);
    };
    // Drains the queue until PopArgList gives null, so each call sees only what was raised since
    // the last one.
    auto popped = [&] {
        std::vector<std::pair<int, std::string>> out;
        while (ArgList* raw = fail->PopArgList(watch)) {
            ArgListRef list(raw);
            out.emplace_back(static_cast<int>((*list)[0]), list->Text(1) ? list->Text(1) : "");
        }
        return out;
    };
    host_.online = false;
    error(1000, nullptr);
    EXPECT_TRUE(popped().empty()) << "offline: only logged";
    host_.online = true;
    error(1000, nullptr);
    error(9999, "Closed for the night");
    // Neither a message nor a status change may follow from this code, although it has a
    // description.
    error(42, "other");
    EXPECT_EQ(popped(), (std::vector<std::pair<int, std::string>>{
                            {1000, "An error occurred communicating with the Tarvo server.  You will now be signed out."},
                            {9999, "Closed for the night"}}));
    // Two sign-outs, for 1000 and 9999; the offline error and code 42 add none.
    EXPECT_EQ(host_.statuses, (std::vector<std::string>{"0000", "0000"}));
    // The event outlives this test and points at the local fired, so the subscription must be
    // dropped here.
    fail->Unsubscribe(watch);
}

}  // namespace
