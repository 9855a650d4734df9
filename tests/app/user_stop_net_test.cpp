// The user's stop and the threads that answer peers: the application object over the real
// network core and collections (the other subsystems recorded), a firewalled user's link to a
// stand-in routing server, and a contact's request relayed over it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/net_core_seam.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "core/global_collections.h"
#include "messages/peermsg_action.h"
#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"
#include "net/net_core.h"
#include "recording_seams.h"
#include "router_double.h"
#include "services/net_core_control.h"
#include "services/service_hooks.h"
#include "support/settings_environment.h"
#include "support/test_support.h"

namespace {

const char kClientGuid[] = "C11E0000000000000000000000000001";
const char kContact[] = "C0A7AC7000000000000000000000000B";

// A latch one thread opens and others wait for (bounded: a failing run ends).
class Latch {
  public:
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool Wait(int seconds = 20) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(seconds), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The real collections, noting whether a relayed request was still being answered when the
// user's collections went.
class WatchedCollections : public CollectionsSeam {
  public:
    void DestroyGlobalCollections() override {
        if (answering) destroyed_while_answering = true;
        CollectionsSeam::DestroyGlobalCollections();
    }
    std::atomic<bool> answering{false};
    std::atomic<bool> destroyed_while_answering{false};
};

struct AppOnRealNetwork {
    explicit AppOnRealNetwork(const testsupport::ScopedHome& home)
        : app(Seams(), testsupport::TestEnvironment(home), nullptr) {}
    AppSeams Seams() {
        AppSeams seams = rec.Seams();
        seams.net = &net;
        seams.collections = &collections;
        return seams;
    }
    RecordingSeams rec;
    NetCoreSeam net;
    WatchedCollections collections;
    CTarvoApp app;
};

// A contact browses the user's albums through the routing server while the user switches to
// another profile. The relayed request is answered on the link's thread from the user's album
// collection, which it holds as the peer server's handlers did (by its bare pointer): the
// user's stop ends that thread, the answer finished, before the collections go.
TEST(UserStop, ARequestRelayedByTheRouterIsAnsweredBeforeTheUsersCollectionsGo) {
    testsupport::ScopedHome home;
    testsupport::RouterDouble router;
    ASSERT_TRUE(router.ok());
    AppOnRealNetwork program(home);
    ASSERT_TRUE(program.app.InitInstance(""));
    ASSERT_TRUE(program.app.user_open());
    TarvoNetCore* core = TarvoNetCore::Instance();
    ASSERT_NE(core, nullptr);
    core->SetProperty("ClientGUID", kClientGuid);
    core->SetIntProperty("RouterReconnectInterval", 0);

    Latch entered, release;
    PeerRequestHooks hooks;
    hooks.poll_server_actions = [&] {
        CBaseCollection* albums = g_pAlbumCollection;
        program.collections.answering = true;
        entered.Open();
        release.Wait();
        // Still the user's albums: the stop waited for this answer.
        if (albums) albums->GetCount();
        program.collections.answering = false;
    };
    SetPeerRequestHooks(hooks);

    ASSERT_TRUE(ConnectToRouter("127.0.0.1", router.port()));
    ASSERT_TRUE(router.WaitForNegotiations(1));
    peermsg::Message fetch;
    fetch.request = std::make_unique<peermsg::Request>();
    fetch.request->FetchPendingActions = std::make_unique<peermsg::FetchPendingActions>();
    ASSERT_TRUE(router.Send(4, std::string(kContact) + " c2ln w " + SerializeToString(fetch)));
    ASSERT_TRUE(entered.Wait()) << "the relayed request reached the user's services";

    std::thread stop([&] { program.app.StopUser(); });
    // The stop ends the link first; the answer under way finishes after that.
    EXPECT_TRUE(router.WaitForLinkClosed()) << "the user's stop left the routing-server link running";
    release.Open();
    stop.join();
    EXPECT_FALSE(program.collections.destroyed_while_answering)
        << "the user's collections went while the link's thread was still answering from them";
    EXPECT_FALSE(ConnectToRouter("127.0.0.1", router.port())) << "no link of his starts after his stop";

    SetPeerRequestHooks({});
    program.app.ExitInstance();
    OpenPeerTransports();
}

}  // namespace
