// The server-response worker: answers handed over through its event, general errors.
#include "services/server/server_responses.h"

#include <gtest/gtest.h>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "pictures/searches.h"
#include "handler_test_support.h"
#include "services/profiles.h"

namespace {

// Drives a CServerResponseHandler with hand-built requests and answers and checks what comes out:
// a database row, arguments queued on live events, status codes set on the host, and calls into
// the profile and search hooks. Answers go in either by firing the handler's event, which its
// worker picks up, or by calling ProcessResponse or HandleAnswer from the test. A test starts the
// handler first and subscribes to an event before provoking it. The profile host and the search
// filler are set outside the fixture, so a test that replaces one puts it back after Stop.
struct QuietHost : services::IServerResponseHost {
    bool SendServerRequest(std::unique_ptr<srvmsg::Request>) override { return true; }
    bool IsOnline() override { return online; }
    void SetMyOnlineStatus(const std::string& code) override { statuses.push_back(code); }
    void ConnectToRouter(const std::string&, int) override {}
    void SetNetProperty(const std::string&, const std::string&) override {}
    bool DownloadRosterFile(const std::string&, const std::string&) override { return false; }
    void AddRosterItem(const std::string&, bool, const std::string&) override {}
    void ClearRoster() override {}
    bool online = true;
    std::vector<std::string> statuses;
};

// An ArgList slot carries a pointer as an integer, so its type is lost on the way. The cast here
// must name the type the object was created with, otherwise the delete is undefined behaviour.
void DeleteMessage(std::intptr_t value) { delete reinterpret_cast<srvmsg::Message*>(value); }

class ServerResponsesTest : public handlertest::ServicesTest {
  protected:
    // Declared before handler_, which is given its address: members are destroyed in reverse
    // order, so the host outlives the handler.
    QuietHost host_;
    services::CServerResponseHandler handler_{&host_, dir_.path() + "/DownloadedPackages"};
};

TEST_F(ServerResponsesTest, TheWorkerAppliesAnswersHandedToItsEvent) {
    ASSERT_TRUE(handler_.Start());
    // Created with plain new because ownership passes to the argument list below; the test must
    // not delete either message itself.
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
    // Four slots in the order that HandleAnswer takes its arguments in the search test: result,
    // request, reply, context. Here the result is 0 and there is no context.
    answer.Push(static_cast<std::intptr_t>(0));
    answer.PushOwned(reinterpret_cast<std::intptr_t>(request), &DeleteMessage);
    answer.PushOwned(reinterpret_cast<std::intptr_t>(reply), &DeleteMessage);
    answer.Push(static_cast<std::intptr_t>(0));
    // Fire hands the answer to the worker and the test does not wait for it; the Stop that follows
    // is what makes the result ready to check.
    handler_.GetEvent()->Fire(answer);
    handler_.Stop();  // the quit comes after the answer
    // A second Stop on a handler that has already stopped must do no harm.
    handler_.Stop();
    EXPECT_FALSE(handler_.IsRunning());
    // Read only after Stop, so the worker is no longer writing. Count gives its number as text,
    // and exactly one row must carry the action's ID.
    EXPECT_EQ(Count("ProcAct", "PA_Action = 'W1'"), "1");
}

TEST_F(ServerResponsesTest, GeneralErrorsSignOutWithAnOwnedText) {
    ASSERT_TRUE(handler_.Start());
    CLiveEvent* fail = GetLiveEventRegistry()->GetOrCreate("CO_SERVER_MESSAGE_FAIL");
    core::OsEvent fired;
    const int watch = fail->SubscribeEvent(&fired);
    // Builds an answer with a general error and one acknowledgement error. A null description
    // leaves the field unset, which is how the case without a server text is made. ProcessResponse
    // is called directly and popped() does not wait, so whatever it raises must be queued by the
    // time it returns.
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
    // Empties this subscription's queue into pairs of code and text, oldest first. A null text
    // becomes an empty string, because a std::string cannot be built from a null pointer.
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
    // The same error as before, now online: it has no description, so the stock sentence is
    // expected. 9999 brings its own text, and 42 must raise nothing at all.
    error(1000, nullptr);
    error(9999, "Closed for the night");
    error(42, "other");
    EXPECT_EQ(popped(), (std::vector<std::pair<int, std::string>>{
                            {1000, "An error occurred communicating with the Tarvo server.  You will now be signed out."},
                            {9999, "Closed for the night"}}));
    // One sign-out for 1000 and one for 9999. A third entry would mean that the offline error or
    // code 42 had also changed the status.
    EXPECT_EQ(host_.statuses, (std::vector<std::string>{"0000", "0000"}));
    // The event belongs to the registry and holds a pointer to the local fired, so the
    // subscription must end before this function does.
    fail->Unsubscribe(watch);
}

}  // namespace

// Profile and avatar answers are applied through the profiles, which bound and check an avatar.
TEST_F(ServerResponsesTest, ProfileAndAvatarAnswersReachTheContact) {
    const std::string peer = dbtest::TestGuid(0xB0B);
    // The hooks below write here by reference, so the vector may be read only once the downloads
    // are over.
    std::vector<std::string> seen;
    services::ProfileHost fake;
    fake.own_client_id = [] { return handlertest::kMe; };
    // The id is filled in for whoever is asked about, but only the peer counts as found.
    fake.find_contact = [&](const std::string& id, services::ContactProfile* out) {
        out->user_guid = id;
        return id == peer;
    };
    // Hands the change a fresh contact that holds nothing but its id, and records it only if the
    // change reports that it altered something. The at() call throws if City was not filled in.
    fake.change_contact = [&](const std::string& id,
                              const std::function<bool(services::ContactProfile&)>& change) {
        if (id != peer) return false;
        services::ContactProfile c;
        c.user_guid = id;
        if (change(c)) seen.push_back("profile " + c.user_guid + " City=" + c.fields.at("City"));
        return true;
    };
    fake.file_md5 = [](const std::string&) { return std::string(); };
    // Records the address and the size limit, then fails without touching the buffer, so the
    // avatar's road ends here and no picture data is needed.
    fake.download = [&](const std::string& url, std::size_t limit, std::vector<std::uint8_t>*) {
        seen.push_back("download " + url + " " + std::to_string(limit));
        return -1;
    };
    services::SetProfileHost(fake);
    // The fake host is in place before the worker starts, so no answer can reach the default one.
    ASSERT_TRUE(handler_.Start());

    srvmsg::Request profile;
    profile.GetPeerProfile = std::make_unique<srvmsg::GetPeerProfile>();
    profile.GetPeerProfile->PeerGUID = peer;
    srvmsg::Response profile_reply;
    profile_reply.GetPeerProfileResponse = std::make_unique<srvmsg::GetPeerProfileResponse>();
    profile_reply.GetPeerProfileResponse->ProfileValue.push_back({});
    profile_reply.GetPeerProfileResponse->ProfileValue[0].Field = "City";
    profile_reply.GetPeerProfileResponse->ProfileValue[0].Value = "Oslo";
    handler_.ProcessResponse(profile, profile_reply, 0);

    srvmsg::Request avatars;
    avatars.GetPeerAvatarList = std::make_unique<srvmsg::GetPeerAvatarList>();
    avatars.GetPeerAvatarList->PeerGUID = peer;
    srvmsg::Response avatar_reply;
    avatar_reply.GetPeerAvatarListResponse = std::make_unique<srvmsg::GetPeerAvatarListResponse>();
    avatar_reply.GetPeerAvatarListResponse->PeerAvatar.push_back({});
    avatar_reply.GetPeerAvatarListResponse->PeerAvatar[0].Id = "0";
    avatar_reply.GetPeerAvatarListResponse->PeerAvatar[0].MD5 = "ABC";
    avatar_reply.GetPeerAvatarListResponse->PeerAvatar[0].Endpoint = "https://avatars.example/b";
    handler_.ProcessResponse(avatars, avatar_reply, 0);
    // An avatar download may outlast ProcessResponse. Waiting here lets its entry reach seen, and
    // keeps it from calling the fake after the host is changed back.
    services::WaitForAvatarDownloads();
    handler_.Stop();
    // The fake's functions refer to locals of this test; left in place, they would dangle for
    // whatever uses the profiles next.
    services::SetProfileHost(services::DefaultProfileHost());

    // The profile comes first because its answer was processed first. The limit shows that the
    // download is bounded by kMaxAvatarBytes.
    EXPECT_EQ(seen, (std::vector<std::string>{"profile " + peer + " City=Oslo",
                                              "download https://avatars.example/b " +
                                                  std::to_string(services::kMaxAvatarBytes)}));
}

// A public search's answer goes to the search window's filler; the collection message follows
// what it found, and a failed search says so.
TEST_F(ServerResponsesTest, SearchResultsFillTheSearchAndSetItsMessage) {
    CLiveEvent* messages = GetLiveEventRegistry()->GetOrCreate("UI_SET_COLLECTION_MESSAGE");
    core::OsEvent fired;
    const int watch = messages->SubscribeEvent(&fired);
    // Takes one message: slot 0 is the collection, slot 1 the text, and slot 2 an optional mark,
    // read only if the list is long enough. An empty queue gives "none", so a missing message
    // fails a comparison instead of dereferencing null.
    auto next_message = [&] {
        ArgListRef list(messages->PopArgList(watch));
        if (!list) return std::string("none");
        // A text shown beside the collection's pictures too is marked so.
        return std::string(list->Text(0)) + ": " + list->Text(1) + (list->GetCount() > 2 && (*list)[2] ? " (with items)" : "");
    };
    int found = 0;
    // Stands in for the search window: checks that the context arrived intact, then keeps and
    // returns the number of results.
    services::SetPublicSearchFiller([&](const pictures::SearchRequestContext& search,
                                        const srvmsg::PublicSearchResponse& answer) {
        EXPECT_EQ(search.collection_id, "S1");
        return found = static_cast<int>(answer.SearchResult.size());
    });
    ASSERT_TRUE(handler_.Start());
    pictures::SearchRequestContext search_context;
    search_context.collection_id = "S1";
    // The context is the address of a local passed as an integer, so later changes to
    // search_context are seen by the next call.
    const auto context = reinterpret_cast<std::intptr_t>(&search_context);
    srvmsg::Request search;
    search.PublicSearch = std::make_unique<srvmsg::PublicSearch>();
    srvmsg::Response reply;
    reply.PublicSearchResponse = std::make_unique<srvmsg::PublicSearchResponse>();
    handler_.ProcessResponse(search, reply, context);
    EXPECT_EQ(next_message(), "S1: Search complete.  No results were found.");
    reply.PublicSearchResponse->SearchResult.resize(2);
    handler_.ProcessResponse(search, reply, context);
    // The first answer was empty and found began at 0, so this is the check that proves the filler
    // was called.
    EXPECT_EQ(found, 2);
    EXPECT_EQ(next_message().substr(0, 4), "S1: ") << "the message is cleared";
    // A find-alike search that found nothing holds its query picture alone: the text says so
    // beside it.
    search_context.find_alike = 1;
    // Back to no results, so only find_alike differs from the first case; it changes the sentence
    // and adds the mark in slot 2.
    reply.PublicSearchResponse->SearchResult.clear();
    handler_.ProcessResponse(search, reply, context);
    EXPECT_EQ(next_message(), "S1: Search complete.  No pictures alike this one were found. (with items)");
    search_context.find_alike = 0;

    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->PublicSearch = std::make_unique<srvmsg::PublicSearch>();
    // A failed exchange: result -1 and no reply. The request alone tells that it was a search, and
    // the context tells which one.
    handler_.HandleAnswer(-1, &request, nullptr, context);
    EXPECT_EQ(next_message(), "S1: An error occurred processing this search request.");
    // Answered with neither results nor an error: the search does not wait on.
    handler_.ProcessResponse(search, srvmsg::Response(), context);
    EXPECT_EQ(next_message(), "S1: An error occurred processing this search request.");
    handler_.Stop();
    // The filler refers to the local found, so it is removed once the worker has stopped and
    // before found goes away.
    services::SetPublicSearchFiller(nullptr);
    messages->Unsubscribe(watch);
}
