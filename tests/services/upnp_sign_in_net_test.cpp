// The router's port forwarding as the program uses it: the core's start puts the UPnP gateway
// behind the sign-in, which asks it to forward the peer server's port when the user's
// UseUPNPPortForwarding is on (and asks nothing when it is off); sign-out and the core's stop
// remove the mapping again. The gateway is a double on the loopback that answers the SSDP
// search and the control calls (tests/support/upnp_gateway_double.h); the sign-in is the real
// worker against the service double, through the sharing services' sign-in needs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/live_option.h"
#include "net/login_controller.h"
#include "net/net_core.h"
#include "net/service_test_support.h"
#include "services/net_core_control.h"
#include "services/port_mappings.h"
#include "services/service_links.h"
#include "services_test_support.h"
#include "support/isolation.h"
#include "upnp_gateway_double.h"

namespace {

class LastStage : public ILoginControllerProgressCallback {
  public:
    void OnLoginStatus(int stage) override { last = stage; }
    bool OnVersionCheck(const std::string&, int) override { return false; }
    void OnLoginError(int, bool) override {}
    void OnLoginServerError(const std::string&, bool) override {}
    void OnLoginFinished() override { finished.set_value(); }
    std::atomic<int> last{-1};
    std::promise<void> finished;
};

class UpnpSignInTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        SetNetCoreCalls(nullptr);  // the real core from here on
        service_ = std::make_unique<testsupport::ServiceDouble>(dir_.path());
        ASSERT_TRUE(service_->ok());
        ASSERT_TRUE(gateway_.ok());
        search_.emplace("TARVO_UPNP_DISCOVERY", gateway_.SearchAddress().c_str());
        ASSERT_TRUE(global_.Open("Software\\Qarn\\Tarvo\\1.5\\UpnpGlobal"));
        for (const char* name : {"NetworkDirectoryURL", "ServerURL"})
            global_.Register(name, "Global", CLiveOption::kTypeString);
        global_.SetString("NetworkDirectoryURL", service_->DirectoryUrl());
        global_.SetString("ServerURL", service_->ServerUrl());
        ASSERT_TRUE(StartNetCore(global_));
        TarvoNetCore::Instance()->SetProperty("CertificatePath", service_->CaFile());
        g_userOptions.SetString("Username", "ann");
        g_userOptions.SetString("Password", "pw 1");
        g_userOptions.SetString("PublicKey", "KEY");
        g_userOptions.SetString("MachineGUID", "M1");
        // Ports no outgoing connection of another test can take meanwhile: the sign-in binds the
        // first (the router refuses it in one test) and moves on to the next.
        first_port_ = testsupport::UnusedFixedLoopbackPorts(8);
        ASSERT_GT(first_port_, 0);
        // A network where the router answered before: the sign-in waits for its answer, however
        // slow the machine, so that the port is forwarded before the service hears of it.
        ASSERT_EQ(GetLocalIPAddress(&network_), 1);
        GetRememberingPortMapper()->SetRouterNetworks(network_);
    }
    void TearDown() override {
        StopNetCore(nullptr);
        global_.Close();
        ServicesTest::TearDown();
    }
    // One sign-in to its end from the user's first port; the port it chose.
    int SignIn(bool upnp) {
        g_userOptions.SetInt("UseUPNPPortForwarding", upnp ? 1 : 0);
        g_userOptions.SetInt("HTTPPort", static_cast<uint32_t>(first_port_));
        LastStage stages;
        auto* controller = new LoginController(&g_userOptions, &global_, &login_);
        controller->SetCallback(&stages);
        EXPECT_TRUE(controller->Start(false));
        const bool ended =
            stages.finished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "waited for the sign-in to end";
        controller->SetCallback(nullptr);
        controller->Release();
        EXPECT_EQ(stages.last, kLoginSignedIn);
        uint32_t port = 0;
        g_userOptions.GetInt("HTTPPort", &port);
        return static_cast<int>(port);
    }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    testsupport::UpnpGatewayDouble gateway_;
    std::optional<testsupport::ScopedVariable> search_;
    CLiveOption global_;
    services::SharingLoginServices login_{std::make_shared<services::ServiceLinks>()};
    int first_port_ = 0;
    std::string network_;  // this machine's address on the service's network
};

TEST_F(UpnpSignInTest, TheSignInForwardsItsPortAndSignOutAndExitRemoveIt) {
    // The router has the first port in use already: the sign-in moves on to the next free one.
    gateway_.RefusePort(first_port_);
    const int port = SignIn(true);
    EXPECT_GT(port, first_port_);
    EXPECT_EQ(gateway_.Mapped(), std::vector<int>{port});
    int asked_first = 0;
    for (const auto& call : gateway_.Calls()) {
        if (call.action != "AddPortMapping") continue;
        if (call.args.at("NewExternalPort") == std::to_string(first_port_)) ++asked_first;
        if (call.args.at("NewExternalPort") != std::to_string(port)) continue;
        EXPECT_EQ(call.args.at("NewInternalPort"), std::to_string(port));
        EXPECT_EQ(call.args.at("NewProtocol"), "TCP");
        EXPECT_EQ(call.args.at("NewInternalClient"), "127.0.0.1") << "the address that reaches the directory";
        EXPECT_EQ(call.args.at("NewPortMappingDescription"), "Tarvo");
    }
    EXPECT_EQ(asked_first, 1) << "the router was asked for the first port once";

    StopPeerServer();  // what going offline does
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_TRUE(gateway_.Mapped().empty()) << "sign-out removes the forwarding";
    ASSERT_FALSE(gateway_.Calls().empty());
    EXPECT_EQ(gateway_.Calls().back().action, "DeletePortMapping");

    const int again = SignIn(true);
    EXPECT_EQ(gateway_.Mapped(), std::vector<int>{again});
    StopNetCore(nullptr);  // what the program's exit does
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));  // as the program's end does
    EXPECT_TRUE(gateway_.Mapped().empty()) << "the exit removes the forwarding";
}

// The forwarding lasts a lease, not for good (a crash would leave the port open), and is made
// again while the user stays signed in; sign-out ends the renewals with the mapping.
TEST_F(UpnpSignInTest, TheForwardingHasALeaseThatIsRenewedWhileSignedIn) {
    TEST_SetPortMappingRenewal(std::chrono::milliseconds(50));
    const int port = SignIn(true);
    auto adds = [&] {
        int n = 0;
        for (const auto& call : gateway_.Calls()) {
            if (call.action != "AddPortMapping" || call.args.at("NewExternalPort") != std::to_string(port))
                continue;
            EXPECT_EQ(call.args.at("NewLeaseDuration"), std::to_string(kPortMappingLeaseSeconds));
            ++n;
        }
        return n;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return adds() >= 3; }, 30000)) << "renewed twice";
    StopPeerServer();
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_TRUE(gateway_.Mapped().empty());
    TEST_SetPortMappingRenewal(services::PortMappings::kRenewEvery);
}

// The router stops answering while the sign-in asks it to forward the port, and the program
// exits meanwhile: the core's stop (on the window thread) returns while the router still holds
// the sign-in's call, and the mapping the router makes in the end is removed again. The
// deadlines only end a failing run.
TEST_F(UpnpSignInTest, TheCoresStopDoesNotWaitForAStalledRouter) {
    g_userOptions.SetInt("UseUPNPPortForwarding", 1);
    g_userOptions.SetInt("HTTPPort", static_cast<uint32_t>(first_port_));
    gateway_.Stall("AddPortMapping");
    std::thread sign_in([] {
        int port = 0;
        std::string address;
        ChooseListenPort(&g_userOptions, GetRememberingPortMapper(), &port, &address);
    });
    ASSERT_TRUE(gateway_.WaitUntilStalled(30000));
    std::future<void> stopped = std::async(std::launch::async, [] { StopNetCore(nullptr); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(gateway_.HoldsAWaitingCaller()) << "the stop waited for the router";
    gateway_.Unstall();
    stopped.wait();
    sign_in.join();
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_TRUE(gateway_.Mapped().empty()) << "what the router made after the stop is removed again";
}

// The router stops answering as the sign-out removes the forwarding: going offline returns at
// once, and the removal reaches the router once it answers again.
TEST_F(UpnpSignInTest, SignOutDoesNotWaitForAStalledRouter) {
    const int port = SignIn(true);
    EXPECT_EQ(gateway_.Mapped(), std::vector<int>{port});
    gateway_.Stall("DeletePortMapping");
    std::future<bool> signed_out = std::async(std::launch::async, [] { return StopPeerServer(); });
    EXPECT_EQ(signed_out.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(gateway_.WaitUntilStalled(30000));
    EXPECT_TRUE(gateway_.HoldsAWaitingCaller()) << "the sign-out waited for the router";
    gateway_.Unstall();
    EXPECT_TRUE(signed_out.get());
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_TRUE(gateway_.Mapped().empty());
}

// A gateway whose description sends the control calls to another host is not used: the
// sign-in goes on without a forwarding, and nothing is sent to that host.
TEST_F(UpnpSignInTest, AGatewayWhoseControlIsOnAnotherHostIsNotUsed) {
    testsupport::UpnpGatewayDouble elsewhere(true);
    ASSERT_TRUE(elsewhere.ok());
    search_.reset();
    search_.emplace("TARVO_UPNP_DISCOVERY", elsewhere.SearchAddress().c_str());
    EXPECT_EQ(SignIn(true), first_port_);
    EXPECT_GT(elsewhere.Searches(), 0);
    EXPECT_EQ(elsewhere.CallsOnAnotherHost(), 0);
    EXPECT_TRUE(elsewhere.Mapped().empty());
}

TEST_F(UpnpSignInTest, WithTheOptionOffNoRouterIsAsked) {
    SignIn(false);
    EXPECT_EQ(gateway_.Searches(), 0) << "no gateway is searched for";
    EXPECT_TRUE(gateway_.Calls().empty());

    // Turned on, the next sign-in asks; turned off again, the one after leaves the router alone.
    const int port = SignIn(true);
    EXPECT_EQ(gateway_.Mapped(), std::vector<int>{port});
    StopPeerServer();
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    const std::size_t calls = gateway_.Calls().size();
    const int searches = gateway_.Searches();
    SignIn(false);
    EXPECT_EQ(gateway_.Calls().size(), calls);
    EXPECT_EQ(gateway_.Searches(), searches);
    EXPECT_TRUE(gateway_.Mapped().empty());
}

// A network where no router has answered before, and none answers now (the common case in many
// homes and every office): the sign-in request reaches the service while the search for the
// router is still waiting (here for a minute: the deadlines only end a failing run), and when
// the router answers after all, the port is forwarded then and the network remembered.
TEST_F(UpnpSignInTest, TheSignInDoesNotWaitForARouterThatHasNotAnswered) {
    GetRememberingPortMapper()->SetRouterNetworks("");
    gateway_.HoldSearches();
    const std::unique_ptr<IPortMapper> patient =
        MakeUpnpPortMapper(gateway_.SearchAddress(), std::chrono::minutes(1));
    SetPortMapper(patient.get());
    g_userOptions.SetInt("UseUPNPPortForwarding", 1);
    g_userOptions.SetInt("HTTPPort", static_cast<uint32_t>(first_port_));
    LastStage stages;
    auto* controller = new LoginController(&g_userOptions, &global_, &login_);
    controller->SetCallback(&stages);
    ASSERT_TRUE(controller->Start(false));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return service_->CountRequests("ClientLogin") > 0; }, 20000))
        << "the sign-in waited for the router";
    EXPECT_GT(gateway_.Searches(), 0) << "the router was looked for";
    EXPECT_TRUE(gateway_.Calls().empty()) << "nothing was asked of a router that had not answered";
    EXPECT_EQ(stages.finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    controller->SetCallback(nullptr);
    controller->Release();
    EXPECT_EQ(stages.last, kLoginSignedIn);

    // The router answers at last: the signed-in program's port is forwarded.
    gateway_.AnswerHeldSearches();
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return gateway_.Mapped() == std::vector<int>{first_port_}; }, 30000));
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_EQ(GetRememberingPortMapper()->Held(), std::vector<int>{first_port_});
    EXPECT_EQ(GetRememberingPortMapper()->RouterNetworks(), network_) << "a network with a router";
    SaveUserNetConfig(g_userOptions);  // as the user's stop does, for the next run
    std::string kept;
    EXPECT_TRUE(g_userOptions.GetString("UPNPRouterNetworks", &kept));
    EXPECT_EQ(kept, network_);
    StopPeerServer();
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_TRUE(gateway_.Mapped().empty()) << "sign-out removes the forwarding made late";
    SetPortMapper(nullptr);
}

// No gateway answers (the loopback port of the search is closed): the sign-in goes on without a
// forwarding, at once.
TEST_F(UpnpSignInTest, WithoutAGatewayTheSignInGoesOnUnmapped) {
    search_.reset();
    search_.emplace("TARVO_UPNP_DISCOVERY",
                    ("127.0.0.1:" + std::to_string(testsupport::UnusedUdpPort())).c_str());
    EXPECT_EQ(SignIn(true), first_port_);
    EXPECT_EQ(gateway_.Searches(), 0);
}

}  // namespace
