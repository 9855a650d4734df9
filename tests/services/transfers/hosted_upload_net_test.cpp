// Hosted uploads against the service double: the service's answers come from a recorder,
// the upload session and its PUTs go to the double over HTTPS.
#include "services/transfers/hosted_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "net/service_test_support.h"
#include "sender_recorder.h"
#include "test_support.h"

namespace {

// The id is n as 32 upper-case hex digits, so File(2) is 31 zeros and a "2". The fixture names
// pictures by substr(31), the last digit, which keeps them apart only for n up to 15. The buffer
// has room for the digits and the ending null.
std::string File(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

class HostedUploadTest : public nettest::ServiceTest {
  protected:
    void SetUp() override {
        nettest::ServiceTest::SetUp();
        sender.answer = [this](const srvmsg::Message& request, srvmsg::Message* reply) {
            return Answer(request, reply);
        };
        // Which session message came is told by searching the body for its tag. A body with
        // neither tag gets the default response and leaves the records alone.
        service_->SetRoute("/msh", [this](const testsupport::HttpRequest& request) {
            testsupport::HttpResponse r;
            const char* head =
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><message><response>";
            std::lock_guard<std::mutex> lock(mutex);
            if (request.body.find("<UploadSessionStart>") != std::string::npos) {
                ++session_starts;
                // The endpoint handed out is this same double's /put route, which is how the
                // copies end up in puts.
                r.body = std::string(head) + "<UploadSessionStartResponse><Endpoint>" + Url("/put") +
                         "</Endpoint></UploadSessionStartResponse></response></message>";
            } else if (request.body.find("<UploadSessionEnd>") != std::string::npos) {
                // The tag "<CompletionCode>" is 16 characters long, so at + 16 is where its value
                // begins: "<CompletionCode>0000" gives "0000". A "?" means the session was ended
                // without a code, while an empty completion means no end message came.
                const std::size_t at = request.body.find("<CompletionCode>");
                completion = at == std::string::npos ? "?" : request.body.substr(at + 16, 4);
                r.body = std::string(head) + "<UploadSessionEndResponse/></response></message>";
            }
            return r;
        });
        service_->SetRoute("/put", [this](const testsupport::HttpRequest& request) {
            testsupport::HttpResponse r;
            std::lock_guard<std::mutex> lock(mutex);
            const std::string token = request.Header("x-tarvo-item-token");
            // The PUT is recorded before its status is chosen, so a refused one is listed too. An
            // entry reads token, colon, body, as in "I1:1@640x480".
            puts.push_back(token + ":" + request.body);
            r.status = token == failing_token ? 500 : 201;
            return r;
        });
        host = services::DefaultHostedUploadHost();
        // The copy is a short text in place of a picture: File(1) asked for at 640 by 480 becomes
        // "1@640x480", so the PUT's body shows which picture was copied and at what size. on_copy
        // is looked up through this at each call, so a test may set it after building the pool.
        host.make_copy = [this](const std::string& id, int w, int h, const std::string& path) {
            if (on_copy) on_copy(id);
            return testsupport::WriteFile(path,
                                          id.substr(31) + "@" + std::to_string(w) + "x" + std::to_string(h));
        };
        host.file_info = [](const std::string& id, std::string* name, std::string* description) {
            *name = "pic" + id.substr(31);
            *description = "";
            return true;
        };
        host.lower_priority = nullptr;
    }

    // The reply is chosen by which member of the request is set. A request of another kind gets an
    // empty response, and the return value is 0 in each case.
    int Answer(const srvmsg::Message& request, srvmsg::Message* reply) {
        reply->response = std::make_unique<srvmsg::Response>();
        const srvmsg::Request& r = *request.request;
        if (r.GetUploadCapacity) {
            auto& c = reply->response->GetUploadCapacityResponse =
                std::make_unique<srvmsg::GetUploadCapacityResponse>();
            c->PublicAlbumsRemaining = 4;
            c->NumDaysHosted = 30;
            c->MaxPreviewRes = std::make_unique<srvmsg::MaxPreviewRes>();
            c->MaxPreviewRes->Size = std::make_unique<srvmsg::Size>();
            // This preview size comes back as the "@640x480" in the recorded PUTs, which shows
            // that the copies are made to the size the service names.
            c->MaxPreviewRes->Size->x = 640;
            c->MaxPreviewRes->Size->y = 480;
        } else if (r.UploadInquiryRequest) {
            // Cleared on each inquiry, so the list holds the ids of the latest one. previews, in
            // contrast, grows over the whole test.
            inquiry_ids.clear();
            for (const auto& file : r.UploadInquiryRequest->UploadInquiryFile) inquiry_ids.push_back(file.ID);
            reply->response->UploadInquiryResponse = std::make_unique<srvmsg::UploadInquiryResponse>();
            reply->response->UploadInquiryResponse->RequiredFiles = std::make_unique<srvmsg::RequiredFiles>();
            // The test's choice of ids the service lacks. Just these should be sent as PUTs.
            reply->response->UploadInquiryResponse->RequiredFiles->ID = required;
        } else if (r.InviteUpload) {
            for (const auto& content : r.InviteUpload->InviteContentList) {
                // A preview with a token is recorded as "token:I1", one without as "md5:" and its
                // hash. When it has neither, value_or leaves the bare "md5:", the mark of a
                // picture that had no copy.
                previews.push_back(content.Preview->Token ? "token:" + *content.Preview->Token
                                                          : "md5:" + content.Preview->MD5.value_or(""));
                EXPECT_FALSE(content.Thumbnail);  // the service asked for no thumbnails
            }
            reply->response->InviteUploadResponse = std::make_unique<srvmsg::InviteUploadResponse>();
            reply->response->InviteUploadResponse->UploadSessionTicket = "TICKET";
        }
        return 0;
    }

    // Runs one upload of File(0) to File(pictures - 1) to its end and returns its result. The
    // checks are EXPECT rather than ASSERT because a fatal googletest assertion needs a function
    // returning void.
    services::HostedUploadResult Upload(services::HostedUploadThreadPool& pool, int pictures,
                                        GuidKey* key_out = nullptr) {
        std::vector<std::string> files;
        for (int i = 0; i < pictures; ++i) files.push_back(File(i));
        services::HostedUploadParams params;
        params.album_name = "Summer";
        params.num_images = pictures;
        const GuidKey key = pool.Submit(files, params);
        if (key_out) *key_out = key;
        // The upload runs on the pool's side after Submit returns, so the result is asked for only
        // once the pool is idle.
        pool.WaitIdle();
        services::HostedUploadResult result;
        EXPECT_TRUE(pool.GetResult(key, &result));
        services::HostedUploadProgress progress;
        EXPECT_FALSE(pool.GetProgress(key, &progress));  // the entry goes when the upload ends
        return result;
    }

    testsupport::SenderRecorder sender;
    // Tests change these callbacks before they build a pool from the host.
    services::HostedUploadHost host;
    std::function<void(const std::string&)> on_copy;
    std::mutex mutex;  // guards what the double's handlers record
    std::vector<std::string> puts, inquiry_ids, previews, required;
    std::string failing_token, completion;
    int session_starts = 0;
};

// All three pictures are inquired about and invited, but only I1 is required: it alone is PUT and
// invited by token, while picture 0 is invited by its MD5.
TEST_F(HostedUploadTest, OnlyTheCopiesTheServiceNeedsAreSent) {
    required = {"I1"};
    services::HostedUploadThreadPool pool(host);
    const services::HostedUploadResult result = Upload(pool, 3);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(result.completed);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"I0", "I1", "I2"}), inquiry_ids);  // no thumbnail ids
    EXPECT_EQ(std::vector<std::string>{"I1:1@640x480"}, puts);
    ASSERT_EQ(3u, previews.size());
    EXPECT_EQ("token:I1", previews[1]);
    // rfind with position 0 can match only at the start, so a result of 0 means the entry begins
    // with "md5:", whatever hash follows.
    EXPECT_EQ(0u, previews[0].rfind("md5:", 0));
    EXPECT_EQ("0000", completion);
}

// A picture that cannot be copied or sent does not fail the upload: the others go on, the
// session still ends as complete, and the user is told which part did not make it.
TEST_F(HostedUploadTest, APictureThatFailsLeavesTheOthersAndTheSessionComplete) {
    required = {"I0", "I1", "I2"};
    failing_token = "I1";  // its PUT fails
    // Replaces the fixture's copier: File(2) is refused before a file is written, and the others
    // get the usual text.
    host.make_copy = [](const std::string& id, int w, int h, const std::string& path) {
        return id != File(2) && testsupport::WriteFile(path, id.substr(31) + "@" + std::to_string(w) + "x" +
                                                                std::to_string(h));
    };
    // Declared before the pool, so it is destroyed after it and the report callback's reference
    // stays valid for the pool's whole life.
    std::vector<services::HostedUploadResult> reported;
    host.report = [&](const services::HostedUploadResult& r) { reported.push_back(r); };
    services::HostedUploadThreadPool pool(host);
    const services::HostedUploadResult result = Upload(pool, 3);
    std::lock_guard<std::mutex> lock(mutex);
    // I1 is listed although its PUT was answered with 500, since the handler records before it
    // answers.
    EXPECT_EQ((std::vector<std::string>{"I0:0@640x480", "I1:1@640x480"}), puts);  // picture 2 had no copy
    ASSERT_EQ(3u, previews.size());
    EXPECT_EQ("md5:", previews[2]);  // no token, no MD5
    EXPECT_EQ("0000", completion);
    EXPECT_TRUE(result.completed);
    // The order is that of failing, not of the pictures: File(2) fails while being copied, File(1)
    // only later when its PUT is refused.
    EXPECT_EQ((std::vector<std::string>{File(2), File(1)}), result.failed_files);
    ASSERT_EQ(1u, reported.size());
    EXPECT_EQ(result.failed_files, reported[0].failed_files);
}

// Needs no service, so it is a plain TEST. Lost pictures turn even a completed upload into an
// error, with separate wording for one and for several. Cancelling outranks them: the last row has
// a failed picture and still gives no text and no error.
TEST(HostedUploadOutcome, TheUserIsToldHowTheUploadEnded) {
    struct Case {
        bool completed, cancelled;
        int failed_pictures;
        const char* text;
        bool is_error;
    } cases[] = {
        {true, false, 0, "The web album \"Summer\" was uploaded.", false},
        {true, false, 1, "The web album \"Summer\" was uploaded, but 1 picture of it could not be copied or sent.", true},
        {true, false, 2, "The web album \"Summer\" was uploaded, but 2 of its pictures could not be copied or sent.", true},
        {false, false, 0, "The web album \"Summer\" could not be uploaded.", true},
        {false, true, 1, "", false},  // the user cancelled it
    };
    for (const Case& c : cases) {
        services::HostedUploadResult result;
        result.name = "Summer";
        result.completed = c.completed;
        result.cancelled = c.cancelled;
        // Repeats one id as often as the row asks, because the text depends on the number of
        // failures and not on which pictures they were.
        result.failed_files.assign(c.failed_pictures, File(1));
        const services::HostedUploadOutcome outcome = services::DescribeHostedUpload(result);
        EXPECT_EQ(c.text, outcome.text);
        EXPECT_EQ(c.is_error, outcome.is_error) << c.text;
    }
}

TEST_F(HostedUploadTest, CancelledWhileCopyingOpensNoSession) {
    required = {"I0", "I1", "I2"};
    services::HostedUploadThreadPool pool(host);
    std::atomic<int> copies{0};
    GuidKey key;
    std::mutex key_mutex;
    // The second copy may start before Submit has returned and key is assigned. Holding the mutex
    // until then makes the callback wait, as it would otherwise remove an upload by an empty key.
    key_mutex.lock();  // the key is known once Submit returns
    on_copy = [&](const std::string&) {
        // The cancel comes from inside the second copy, which still finishes. The third is then
        // not begun, so the count stays at 2.
        if (++copies == 2) {
            std::lock_guard<std::mutex> lock(key_mutex);
            pool.RemoveUpload(key);
        }
    };
    std::vector<std::string> files = {File(0), File(1), File(2)};
    key = pool.Submit(files, {});
    key_mutex.unlock();
    pool.WaitIdle();
    services::HostedUploadResult result;
    ASSERT_TRUE(pool.GetResult(key, &result));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(2, copies.load());  // stopped after the current picture
    std::lock_guard<std::mutex> lock(mutex);
    // Copying comes before the session, so a cancel during it leaves nothing to close: neither a
    // start nor an end message may have arrived.
    EXPECT_EQ(0, session_starts);
    EXPECT_TRUE(completion.empty());
}

// Asks for the capacity directly, without a pool. The fixture's 4 albums must come out at index 3
// and its 30 days at index 5.
TEST_F(HostedUploadTest, CapacityQueryAlone) {
    services::HostedUploadRequest request(host);
    ASSERT_EQ(0, request.RequestUploadCapacity());
    int counts[6];
    request.GetCapacity(counts);
    EXPECT_EQ(4, counts[3]);
    EXPECT_EQ(30, counts[5]);
    // The sender still reports 0 here, so the 1 expected below comes from the request itself,
    // which does not accept a capacity answer lacking the preview size.
    sender.answer = [](const srvmsg::Message&, srvmsg::Message* reply) {
        reply->response = std::make_unique<srvmsg::Response>();
        reply->response->GetUploadCapacityResponse = std::make_unique<srvmsg::GetUploadCapacityResponse>();
        return 0;  // no MaxPreviewRes
    };
    EXPECT_EQ(1, request.RequestUploadCapacity());
}

}  // namespace
