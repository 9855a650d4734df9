// The sign-in worker end to end against the service double: the stages seen, what was sent,
// the version check, a refused login and a directory that cannot be used.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/live_option.h"
#include "core/settings_table.h"
#include "messages/srvmsg.h"
#include "net/login_controller.h"
#include "service_test_support.h"

namespace {

// Calls arrive while the test's own thread runs, so the mutex guards stages and checks, which a
// test may read in mid-run; the other results are read after finished. The finished promise can be
// set just once, so each sign-in needs a fresh object.
class RecordingCallback : public ILoginControllerProgressCallback {
  public:
    void OnLoginStatus(int stage) override {
        std::lock_guard<std::mutex> hold(mutex);
        stages.push_back(stage);
        // Cancels from inside the callback, which fixes the moment exactly. The mutex is still
        // held, so Cancel must not report a stage on this same call.
        if (cancel_at_stage == stage && controller) controller->Cancel();
    }
    bool OnVersionCheck(const std::string& url, int level) override {
        {
            // The entry is stored and the lock dropped before the wait below, so a test can see
            // that the check has begun while it is still held open.
            std::lock_guard<std::mutex> hold(mutex);
            checks.emplace_back(url, level);
        }
        // A promise gives out its future once, so a held promise serves a single version check.
        if (hold_version_check) hold_version_check->get_future().wait();
        return take_update;
    }
    void OnLoginError(int code, bool interactive) override { error_code = code; }
    void OnLoginServerError(const std::string& text, bool interactive) override { server_error = text; }
    void OnLoginFinished() override { finished.set_value(); }

    std::mutex mutex;
    std::vector<int> stages;
    std::vector<std::pair<std::string, int>> checks;
    int error_code = 0;
    std::string server_error;
    bool take_update = false;
    // -1 matches no stage; 0 would not do, as it is the stage reported when a sign-in ends without
    // success.
    int cancel_at_stage = -1;
    LoginController* controller = nullptr;
    std::promise<void>* hold_version_check = nullptr;
    std::promise<void> finished;
};

// Starting the peer server is recorded and then really done, so the port sent to the service is a
// live one. The other overrides replace the default work with records the tests can read.
class RecordingServices : public DefaultLoginServices {
  public:
    bool StartPeerServer(int port) override {
        started_port = port;
        return DefaultLoginServices::StartPeerServer(port);
    }
    void StopPeerServer() override { ++stops; }
    bool AddInitialContact(const std::string& guid, const std::string& username,
                           const std::string&) override {
        added.push_back(guid + "/" + username);
        return true;
    }
    // Called for refused logins too, so processed counts replies, while applied_login tells
    // whether the latest one carried a login. The GUID changes only when it did.
    void ProcessResponse(srvmsg::Message*, srvmsg::Message* reply) override {
        ++processed;
        applied_login = reply->response && reply->response->ClientLoginResponse;
        if (applied_login) client_guid = reply->response->ClientLoginResponse->ClientGUID;
    }
    int started_port = 0;
    int stops = 0;
    int processed = 0;
    bool applied_login = false;
    std::string client_guid;
    std::vector<std::string> added;
};

class LoginTest : public nettest::ServiceTest {
  protected:
    // The base comes first, since it brings up the service the sign-in talks to. Options are
    // declared before they are set, so the values below override the declared defaults.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(user_.Open("Software\\Qarn\\Tarvo\\1.5\\LoginTest"));
        settings::DeclareUserOptions(user_, settings::DefaultEnvironment(), {});
        user_.SetString("Username", "ann");
        user_.SetString("Password", "pw 1");
        user_.SetString("PublicKey", "KEY");
        user_.SetString("MachineGUID", "M1");
        // A port nothing listens on, so that the peer server can take it; port forwarding is off
        // to keep the test from asking a router for anything.
        user_.SetInt("HTTPPort", static_cast<uint32_t>(nettest::ClosedPort()));
        user_.SetInt("UseUPNPPortForwarding", 0);
    }
    void TearDown() override {
        user_.Close();
        ServiceTest::TearDown();
    }
    // Runs one sign-in to its end.
    void SignIn(RecordingCallback* cb, bool interactive = true) {
        // Made with new and given up through Release, never deleted directly.
        auto* controller = new LoginController(&user_, nullptr, &services_);
        // Set before Start, because a callback that cancels at a stage uses this pointer as soon
        // as that stage is reported.
        cb->controller = controller;
        controller->SetCallback(cb);
        ASSERT_TRUE(controller->Start(interactive));
        // The wait is bounded, so a sign-in that hangs fails the test instead of blocking the run.
        ASSERT_EQ(cb->finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(controller->IsRunning());
        // The callback belongs to the calling test and may be gone before the controller is, so it
        // is detached first.
        controller->SetCallback(nullptr);
        controller->Release();
    }
    // Replaces the first match only. If the text is not there, the EXPECT names it and replace
    // then throws std::out_of_range, so a changed directory cannot go unnoticed.
    std::string DirectoryWith(const std::string& from, const std::string& to) {
        std::string xml = service_->DefaultDirectory();
        const std::size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return xml.replace(at, from.size(), to);
    }
    // Leaves out the directory's GET, so index 0 is the login itself.
    std::vector<testsupport::HttpRequest> Posts() {
        std::vector<testsupport::HttpRequest> posts;
        for (const auto& r : service_->server().Requests()) {
            if (r.method == "POST") posts.push_back(r);
        }
        return posts;
    }

    // Declared before user_, so it is built earlier and destroyed later than the options.
    testsupport::ScopedHome home_;
    CLiveOption user_;
    RecordingServices services_;
};

TEST_F(LoginTest, SignsInEndToEnd) {
    RecordingCallback cb;
    SignIn(&cb);
    // Stage 1 covers the directory and the version check, 2 the login, 3 success. A sign-in that
    // stops ends in 0 instead: {1, 0} before the login, {1, 2, 0} during it.
    EXPECT_EQ(cb.stages, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(cb.checks.empty());
    EXPECT_TRUE(services_.applied_login);
    EXPECT_EQ(services_.client_guid, service_->GuidOf("ann"));

    const auto requests = service_->server().Requests();
    ASSERT_GE(requests.size(), 2u);
    // The directory is fetched before the login, because it may name the server that the login
    // goes to.
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/nd?Version=1.5.0.7");  // no ProductCode part when it is empty
    const std::string body = Posts().at(0).body;
    EXPECT_NE(body.find("<Username>ann</Username><Password>pw 1</Password>"), std::string::npos) << body;
    EXPECT_NE(body.find("<InternalIPAddress>127.0.0.1</InternalIPAddress>"), std::string::npos) << body;
    // The port announced is the one the peer server was started on, or other clients would be sent
    // to the wrong place.
    EXPECT_NE(body.find("<InternalPort>" + std::to_string(services_.started_port) + "</InternalPort>"),
              std::string::npos);
    // SetUp stores no ClientGUID, and the element is then left out and not sent empty.
    EXPECT_EQ(body.find("<ClientGUID>"), std::string::npos);
    EXPECT_NE(body.find("<Speed>0003</Speed>"), std::string::npos);

    uint32_t added = 0;
    EXPECT_TRUE(user_.GetInt("InitialContactAdded", &added));
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(services_.added, (std::vector<std::string>{"00000000000000000000000000000001/tarvo"}));
    uint32_t port = 0;
    EXPECT_TRUE(user_.GetInt("HTTPPort", &port));
    // The port in use is written back to the settings.
    EXPECT_EQ(static_cast<int>(port), services_.started_port);
}

TEST_F(LoginTest, RefusedLoginReportsTheServiceCodeAndAppliesNothing) {
    service_->RefuseUser("ann");
    RecordingCallback cb;
    SignIn(&cb, false);
    EXPECT_EQ(cb.stages, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(cb.error_code, 4002);
    // The peer server was started before the login was posted, so a refusal has to stop it again,
    // and just once.
    EXPECT_EQ(services_.stops, 1);
    EXPECT_EQ(services_.processed, 1);  // the errors still go on
    EXPECT_FALSE(services_.applied_login);
}

TEST_F(LoginTest, BrokenServiceRepliesEndInAServerError) {
    for (const char* path : {"/status/500", "/garbage"}) {
        // Only the server address inside the directory changes. The directory itself still loads,
        // so the failure falls on the login post and not on the fetch.
        service_->SetDirectory(DirectoryWith(service_->ServerUrl(), Url(path)));
        RecordingCallback cb;
        services_.processed = 0;
        SignIn(&cb);
        EXPECT_EQ(cb.stages, (std::vector<int>{1, 2, 0})) << path;
        EXPECT_FALSE(cb.server_error.empty()) << path;
        EXPECT_FALSE(services_.applied_login);
    }
}

TEST_F(LoginTest, VersionCheckComparesNumbers) {
    struct Case {
        const char* current;
        const char* required;
        bool take;
        int level;  // 0: no check
        std::vector<int> stages;
    };
    const Case cases[] = {
        {"1.5.0.10", "1.5.0.7", false, 1, {1, 2, 3}},  // newer by number, not by text
        {"1.5.0.10", "1.5.0.7", true, 1, {1, 0}},      // the user takes the update
        {"1.6", "1.6", false, 2, {1, 0}},              // required: stops whatever the answer
        {"1.5.0.6", "", false, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::string xml = DirectoryWith(
            "<Required>1.5.0.7</Required><Current>1.5.0.7</Current>",
            std::string("<Required>") + c.required + "</Required><Current>" + c.current + "</Current>");
        service_->SetDirectory(xml);
        RecordingCallback cb;
        cb.take_update = c.take;
        SignIn(&cb);
        EXPECT_EQ(cb.stages, c.stages) << c.current << " " << c.required;
        // The size is asserted before checks[0] is read; a second prompt in one sign-in would fail
        // here too.
        if (c.level) {
            ASSERT_EQ(cb.checks.size(), 1u);
            EXPECT_EQ(cb.checks[0], std::make_pair(std::string("https://127.0.0.1/update"), c.level));
        } else {
            EXPECT_TRUE(cb.checks.empty());
        }
    }
}

TEST_F(LoginTest, UnusableDirectoryDoesNotStopTheSignIn) {
    const std::string unchanged = service_->ServerUrl();
    // The second case swaps the login address for a plain http one; the third puts 40000 spaces in
    // front of a directory that is otherwise good, so only its size can rule it out.
    const std::string cases[] = {
        DirectoryWith("<InitialContact>", "<Other>"),  // a group missing
        DirectoryWith("<ServerLocation><Business>" + unchanged,
                      "<ServerLocation><Business>http://127.0.0.1:1/x"),
        std::string(40000, ' ') + service_->DefaultDirectory(),  // larger than a directory may be
    };
    for (const std::string& xml : cases) {
        service_->SetDirectory(xml);
        RecordingCallback cb;
        SignIn(&cb);
        EXPECT_EQ(cb.stages, (std::vector<int>{1, 2, 3}));
        std::string url;
        core()->GetProperty("ServerURL", &url, true);
        // Nothing from a rejected directory may stick: the address is the one from before, and the
        // login goes there.
        EXPECT_EQ(url, unchanged);
    }
    // Here the fetch itself fails, and that is logged without ending the sign-in either.
    service_->SetRoute("/nd", [](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.status = 500;
        return r;
    });
    RecordingCallback cb;
    SignIn(&cb);
    EXPECT_EQ(cb.stages, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(log_.Contains(kLogInfo, "Network Directory fetch: TNC_ServerError"));
}

TEST_F(LoginTest, CancelAndSecondStart) {
    RecordingCallback cancelled;
    cancelled.cancel_at_stage = 1;
    SignIn(&cancelled);
    // No stage 2: the cancel takes effect before the login, so no password is posted.
    EXPECT_EQ(cancelled.stages, (std::vector<int>{1, 0}));

    // A second Start while the first waits in the version check is refused.
    service_->SetDirectory(DirectoryWith("<Current>1.5.0.7</Current>", "<Current>1.5.1</Current>"));
    std::promise<void> release;
    RecordingCallback cb;
    cb.hold_version_check = &release;
    auto* controller = new LoginController(&user_, nullptr, &services_);
    controller->SetCallback(&cb);
    ASSERT_TRUE(controller->Start(true));
    // Polls until the worker is inside the version check, which makes the second Start certain to
    // meet a running sign-in. The lock is released on every pass so that the worker can add its
    // entry.
    while (true) {
        std::lock_guard<std::mutex> hold(cb.mutex);
        if (!cb.checks.empty()) break;
    }
    EXPECT_FALSE(controller->Start(true));
    // Cancel must come before the release. The answer given is "no update", with which the sign-in
    // would otherwise go on to stage 2.
    controller->Cancel();
    release.set_value();
    ASSERT_EQ(cb.finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(cb.stages, (std::vector<int>{1, 0}));
    controller->Release();
}

TEST(VersionOrder, PartsCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.5.0.7", "1.5.0.10", -1},
        {"1.5.0.10", "1.5.0.7", 1},
        {"1.5.0.7", "1.5.0.7", 0},
        {"1.5", "1.5.0.0", 0},
        {"", "1.5.0.7", -1},
        {"1.6", "1.5.9.9", 1},
        {"2", "10", -1},
        {"1.5.0.7b", "1.5.0.7", 1},
        {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

}  // namespace
