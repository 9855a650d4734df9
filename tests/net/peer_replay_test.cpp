// Signed peer requests are acted on once: the memory of answered requests (its bounds, its file,
// copies that arrive at once) and the path every request takes in (signature first, then the
// body within the budget the signature earns, then the handler once per signed request).
#include "net/peer_replay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "net/crypto.h"
#include "net/net_result.h"
#include "net/peer_signing.h"
#include "net_test_support.h"
#include "support/test_support.h"

namespace {

const std::string kReplaySender = "0123456789ABCDEF0123456789ABCDE1";
const std::string kReplayStranger = "0123456789ABCDEF0123456789ABCDE2";

struct ReplayKeys {
    std::string priv, pub;
};
const ReplayKeys& ReplaySigningKeys() {
    static const ReplayKeys keys = [] {
        ReplayKeys k;
        EXPECT_TRUE(GenerateKeyPair(1024, &k.priv, &k.pub));
        return k;
    }();
    return keys;
}

// A clock the test moves.
struct ReplayClock {
    std::int64_t now = 1000000;
    std::function<std::int64_t()> Fn() {
        return [this] { return now; };
    }
};

TEST(PeerReplayGuard, ARequestIsActedOnOnceAndItsAnswerGivenAgain) {
    ReplayClock clock;
    PeerReplayLimits limits;
    limits.max_kept_answer = 10;
    PeerReplayGuard guard(limits, clock.Fn());
    std::string answer;
    EXPECT_EQ(guard.Claim("sig-a", &answer), PeerReplayGuard::Verdict::kFirst);
    guard.Answered("sig-a", "ok-a");
    for (int i = 0; i < 4; ++i) {
        answer.clear();
        EXPECT_EQ(guard.Claim("sig-a", &answer), PeerReplayGuard::Verdict::kRepeat);
        EXPECT_EQ(answer, "ok-a");
    }
    // A long answer (a listing) is not kept: a repeat is served anew.
    EXPECT_EQ(guard.Claim("sig-b", &answer), PeerReplayGuard::Verdict::kFirst);
    guard.Answered("sig-b", std::string(11, 'x'));
    EXPECT_EQ(guard.Claim("sig-b", &answer), PeerReplayGuard::Verdict::kServeAfresh);
    // A request that failed before it was answered is forgotten: the sender's retry counts.
    EXPECT_EQ(guard.Claim("sig-c", &answer), PeerReplayGuard::Verdict::kFirst);
    guard.Abandon("sig-c");
    EXPECT_EQ(guard.Claim("sig-c", &answer), PeerReplayGuard::Verdict::kFirst);
    guard.Answered("sig-c", "ok-c");
    // A day later every one is new again.
    clock.now += limits.max_age_seconds - 1;
    EXPECT_EQ(guard.Claim("sig-a", &answer), PeerReplayGuard::Verdict::kRepeat);
    clock.now += 1;
    EXPECT_EQ(guard.Claim("sig-a", &answer), PeerReplayGuard::Verdict::kFirst);
    EXPECT_EQ(guard.size(), 1u);
}

TEST(PeerReplayGuard, TheMemoryIsBoundedByCount) {
    ReplayClock clock;
    PeerReplayLimits limits;
    limits.max_entries = 100;
    PeerReplayGuard guard(limits, clock.Fn());
    for (int i = 0; i < 250; ++i) {
        ++clock.now;
        ASSERT_EQ(guard.Claim("sig-" + std::to_string(i), nullptr), PeerReplayGuard::Verdict::kFirst);
        guard.Answered("sig-" + std::to_string(i), "ok");
        ASSERT_LE(guard.size(), limits.max_entries);
    }
    EXPECT_EQ(guard.Claim("sig-249", nullptr), PeerReplayGuard::Verdict::kRepeat);
    EXPECT_EQ(guard.Claim("sig-150", nullptr), PeerReplayGuard::Verdict::kRepeat);
    EXPECT_EQ(guard.Claim("sig-0", nullptr), PeerReplayGuard::Verdict::kFirst) << "the oldest went first";
}

TEST(PeerReplayGuard, TheFileCarriesTheMemoryAcrossARestart) {
    testsupport::TempDir dir;
    const std::string path = dir.File("answered-peer-requests.txt");
    ReplayClock clock;
    PeerReplayLimits limits;
    limits.max_entries = 10;
    {
        PeerReplayGuard before(limits, clock.Fn());
        std::string err;
        ASSERT_TRUE(before.UseFile(path, &err)) << err;
        before.Claim("old", nullptr);
        before.Answered("old", "first answer");
        clock.now += limits.max_age_seconds / 2;
        before.Claim("multi-line", nullptr);
        before.Answered("multi-line", "a\nb\\n\r");
        before.Claim("pending", nullptr);  // never answered: not written
        // Many more than the bound: the file is rewritten when it holds twice the bound's lines
        // since the last rewrite.
        for (int i = 0; i < 35; ++i) {
            before.Claim("n" + std::to_string(i), nullptr);
            before.Answered("n" + std::to_string(i), "ok");
        }
    }
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_LE(lines, 3 * limits.max_entries);

    clock.now += limits.max_age_seconds / 2;  // "old" is a day old now
    PeerReplayGuard after(limits, clock.Fn());
    std::string err;
    ASSERT_TRUE(after.UseFile(path, &err)) << err;
    std::string answer;
    EXPECT_EQ(after.Claim("n34", &answer), PeerReplayGuard::Verdict::kRepeat);
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(after.Claim("old", nullptr), PeerReplayGuard::Verdict::kFirst) << "a day old";
    EXPECT_EQ(after.Claim("pending", nullptr), PeerReplayGuard::Verdict::kFirst);

    // Line ends and backslashes in an answer survive the file.
    PeerReplayGuard one(PeerReplayLimits(), clock.Fn());
    testsupport::TempDir other;
    ASSERT_TRUE(one.UseFile(other.File("a.txt"), &err));
    one.Claim("multi-line", nullptr);
    one.Answered("multi-line", "a\nb\\n\r");
    PeerReplayGuard two(PeerReplayLimits(), clock.Fn());
    ASSERT_TRUE(two.UseFile(other.File("a.txt"), &err));
    EXPECT_EQ(two.Claim("multi-line", &answer), PeerReplayGuard::Verdict::kRepeat);
    EXPECT_EQ(answer, "a\nb\\n\r");

    EXPECT_FALSE(PeerReplayGuard().UseFile(dir.File("no/such/folder/file.txt"), &err));
    EXPECT_FALSE(err.empty());
}

TEST(PeerReplayGuard, ACopyArrivingWhileTheFirstIsAnsweredWaitsForItsAnswer) {
    PeerReplayGuard guard;
    ASSERT_EQ(guard.Claim("sig", nullptr), PeerReplayGuard::Verdict::kFirst);
    std::string copy_answer;
    PeerReplayGuard::Verdict copy_verdict = PeerReplayGuard::Verdict::kFirst;
    std::thread copy([&] { copy_verdict = guard.Claim("sig", &copy_answer); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    guard.Answered("sig", "the answer");
    copy.join();
    EXPECT_EQ(copy_verdict, PeerReplayGuard::Verdict::kRepeat);
    EXPECT_EQ(copy_answer, "the answer");

    PeerReplayLimits quick;
    quick.wait_for_first = std::chrono::milliseconds(20);
    PeerReplayGuard impatient(quick);
    ASSERT_EQ(impatient.Claim("slow", nullptr), PeerReplayGuard::Verdict::kFirst);
    EXPECT_EQ(impatient.Claim("slow", nullptr), PeerReplayGuard::Verdict::kBusy);
}

// ---------------------------------------------------------------------------------------
// The way in: AnswerPeerRequest

class CountingEvents : public nettest::RefusingEvents {
  public:
    int OnPeerRequest(const std::string& sender, peermsg::Message* request, PeerStanding standing,
                      peermsg::Message* reply) override {
        std::lock_guard<std::mutex> hold(mutex);
        seen.push_back(standing);
        *reply = peermsg::MakeSuccessReply();
        reply->response->SendChatMessageResponse = std::make_unique<peermsg::SendChatMessageResponse>();
        return 0;
    }
    std::mutex mutex;
    std::vector<PeerStanding> seen;  // guarded by mutex
};

class OneKeyContacts : public nettest::NoContacts {
  public:
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* info) override {
        if (guid != kReplaySender) return TNC_NoRecord;
        info->public_key = ReplaySigningKeys().pub;
        return TNC_OK;
    }
};

class AnswerPeerRequestTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK); }
    void TearDown() override { EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK); }
    TarvoNetCore& core() { return *TarvoNetCore::Instance(); }
    std::size_t Handled() {
        std::lock_guard<std::mutex> hold(events_.mutex);
        return events_.seen.size();
    }

    static std::string ChatText(const std::string& line) {
        return "<message><request><SendChatMessage><Message>" + line + "</Message></SendChatMessage></request>"
               "</message>";
    }
    static std::string Sign(const std::string& text) {
        std::string signature;
        EXPECT_TRUE(RsaSignText(ReplaySigningKeys().priv, text, &signature));
        return signature;
    }

    nettest::RecordingLog log_;
    CountingEvents events_;
    OneKeyContacts contacts_;
};

TEST_F(AnswerPeerRequestTest, ASignedRequestSentFiveTimesReachesTheHandlerOnce) {
    const std::string text = ChatText("hello");
    const std::string signature = Sign(text);
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(AnswerPeerRequest(core(), kReplaySender, text, signature));
    EXPECT_EQ(Handled(), 1u);
    for (const std::string& a : answers) EXPECT_EQ(a, answers[0]);
    EXPECT_NE(answers[0].find("<SendChatMessageResponse"), std::string::npos) << answers[0];

    // Another line is another request; copies sent at the same moment are still one.
    const std::string again = ChatText("again");
    const std::string again_signature = Sign(again);
    std::vector<std::thread> copies;
    for (int i = 0; i < 5; ++i)
        copies.emplace_back([&] { AnswerPeerRequest(core(), kReplaySender, again, again_signature); });
    for (std::thread& t : copies) t.join();
    EXPECT_EQ(Handled(), 2u);

    // Unverified requests have no signature to remember: each one is judged by the policy.
    for (int i = 0; i < 3; ++i) AnswerPeerRequest(core(), kReplayStranger, text, "");
    for (int i = 0; i < 2; ++i) AnswerPeerRequest(core(), kReplaySender, text, "");
    EXPECT_EQ(Handled(), 7u);
    std::lock_guard<std::mutex> hold(events_.mutex);
    EXPECT_EQ(events_.seen[0], PeerStanding::kVerified);
    EXPECT_EQ(events_.seen[2], PeerStanding::kNoPublicKey);
    EXPECT_EQ(events_.seen[6], PeerStanding::kNotVerified);
}

// The signature is judged before the body is read: a body no key vouches for is measured
// against the stranger's budget and refused before any tree is built (the text of the refusal
// is the measure's, which runs before the library); the same body signed reads.
TEST_F(AnswerPeerRequestTest, TheSignatureDecidesHowMuchOfTheBodyIsRead) {
    std::string filler;
    while (filler.size() <= kStrangerXmlBudget.max_bytes) filler += "<a/>";
    const std::string big = ChatText("big" + filler);
    ASSERT_LT(big.size(), kPeerXmlBudget.max_bytes);

    struct Case {
        const char* what;
        std::string sender, signature;
        std::string error;  // empty: handled
    } cases[] = {
        {"unsigned stranger", kReplayStranger, "", "Parse failed: document too large"},
        {"signed by a key not held", kReplayStranger, Sign(big), "Parse failed: document too large"},
        {"badly signed contact", kReplaySender, Sign(ChatText("other")), "Parse failed: document too large"},
        {"verified contact", kReplaySender, Sign(big), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = Handled();
        std::string error;
        try {
            AnswerPeerRequest(core(), c.sender, big, c.signature);
        } catch (const XMLBindingException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Handled(), before + (c.error.empty() ? 1 : 0));
    }

    // A signed request whose body cannot be read is not remembered (nothing was acted on), so
    // its copies fail alike.
    const std::string broken = "<message><request>";
    const std::string broken_signature = Sign(broken);
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(AnswerPeerRequest(core(), kReplaySender, broken, broken_signature), XMLBindingException);
    }
}

// A member's notices and questions carry nothing that changes between two sendings: the second
// "AlbumUpdate" (it has no field) or status of the same member is the first one's exact copy,
// signature and all, and must be heard again; a chat line is said once.
TEST_F(AnswerPeerRequestTest, NoticesAndQuestionsAreActedOnEveryTimeTheyCome) {
    auto request = [](const std::string& inner) { return "<message><request>" + inner + "</request></message>"; };
    const struct {
        const char* what;
        std::string text;
        std::size_t handled;  // of three copies
    } cases[] = {
        {"album update", request("<AlbumUpdate/>"), 3},
        {"status", request("<OnlineStatusUpdate><StatusCode>0001</StatusCode></OnlineStatusUpdate>"), 3},
        {"status question", request("<GetOnlineStatus/>"), 3},
        {"album list", request("<GetAlbumInfoList/>"), 3},
        {"relationship", request("<InformPeerType><Type>0003</Type></InformPeerType>"), 3},
        {"chat line", ChatText("bye"), 1},
        {"comment", request("<SendComment><CommentGUID>C0FFEE00000000000000000000000001</CommentGUID>"
                            "<FromUserName>bob</FromUserName><FromAlias>Bob</FromAlias><ToFilename>a.jpg</ToFilename>"
                            "<ToFileGuid>F11E0000000000000000000000000001</ToFileGuid><Message>nice</Message>"
                            "</SendComment>"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = Handled();
        const std::string signature = Sign(c.text);
        for (int i = 0; i < 3; ++i) AnswerPeerRequest(core(), kReplaySender, c.text, signature);
        EXPECT_EQ(Handled(), before + c.handled);
    }
}

}  // namespace
