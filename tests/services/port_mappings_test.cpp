// The forwarding the program keeps: a sign-in right after a sign-out maps the port again while
// the sign-out's removal of it may still be on its way to the router. The removal must not undo
// the new mapping, whether it was still waiting for the router thread or the router was making it.
// And a sign-in's mapping waits for a router still being looked for only where one answered
// before.
#include "services/port_mappings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A router whose removals can be held until the test lets them go.
class HeldRouter : public IPortMapper {
  public:
    int AddPortMapping(int external_port, int, const std::string&, std::string*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        mapped_.insert(external_port);
        return 0;
    }
    void RemovePortMapping(int external_port) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++removing_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        mapped_.erase(external_port);
        --removing_;
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void Let() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until a removal is held at the router (the deadline only ends a failing run).
    bool WaitForHeldRemoval() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return removing_ > 0; });
    }
    std::set<int> Mapped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mapped_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> mapped_;
    bool held_ = false;
    int removing_ = 0;
};

TEST(PortMappingsTest, ASignOutsRemovalDoesNotUndoTheNextSignInsMapping) {
    for (const bool on_its_way : {false, true}) {
        SCOPED_TRACE(on_its_way ? "the router was removing it" : "its removal waited its turn");
        auto router = std::make_shared<HeldRouter>();
        services::PortMappings mappings;
        mappings.SetInner(router);
        ASSERT_EQ(mappings.AddPortMapping(2001, 2001, "Tarvo", nullptr), 0);
        ASSERT_EQ(mappings.AddPortMapping(2002, 2002, "Tarvo", nullptr), 0);
        router->Hold();
        // The sign-out: with the router held at the first removal, the second waits its turn.
        mappings.RemovePortMapping(on_its_way ? 2002 : 2001);
        if (!on_its_way) mappings.RemovePortMapping(2002);
        ASSERT_TRUE(router->WaitForHeldRemoval());
        // The sign-in that follows maps 2002 again (on a thread of its own: it may wait).
        std::future<int> mapped = std::async(
            std::launch::async, [&] { return mappings.AddPortMapping(2002, 2002, "Tarvo", nullptr); });
        router->Let();
        EXPECT_EQ(mapped.get(), 0);
        ASSERT_TRUE(mappings.WaitForRouter(std::chrono::seconds(30)));
        EXPECT_EQ(router->Mapped().count(2002), 1u) << "the sign-out's removal undid the new mapping";
        EXPECT_EQ(router->Mapped().count(2001), on_its_way ? 1u : 0u);
        EXPECT_EQ(mappings.Held(), (on_its_way ? std::vector<int>{2001, 2002} : std::vector<int>{2002}));
        mappings.RemoveAll();
        ASSERT_TRUE(mappings.WaitForRouter(std::chrono::seconds(30)));
    }
}

// A router still being looked for (a search begun ahead) until the test says how the search
// ended; a mapping asked for meanwhile waits for that.
class SearchedRouter : public IPortMapper {
  public:
    int AddPortMapping(int external_port, int, const std::string&, std::string*) override {
        std::unique_lock<std::mutex> lock(mutex_);
        callers_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait(lock, [&] { return ended_; });
        if (!found_) return 2;
        mapped_.insert(external_port);
        return 0;
    }
    void RemovePortMapping(int external_port) override {
        std::lock_guard<std::mutex> lock(mutex_);
        mapped_.erase(external_port);
    }
    bool SearchingAhead() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return !ended_;
    }
    void End(bool found) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        found_ = found;
        changed_.notify_all();
    }
    // The thread of the first mapping asked for, once one is (the deadline only ends a failing run).
    std::thread::id FirstCaller() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !callers_.empty(); });
        return callers_.empty() ? std::thread::id() : callers_.front();
    }
    std::set<int> Mapped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mapped_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread::id> callers_;
    std::set<int> mapped_;
    bool ended_ = false;
    bool found_ = false;
};

// The sign-in asks for the mapping while the search for the router begun with it still waits.
// Where a router answered before, the sign-in waits for the search (the mapping is asked for on
// its own thread and its result returned); elsewhere it goes on at once (3), the mapping made
// once a router answers, and not at all once the mappings were let go of (a failed sign-in, a
// sign-out). Each outcome teaches the network.
TEST(PortMappingsTest, ASignInWaitsForARouterOnlyWhereOneAnsweredBefore) {
    std::string network;
    if (!GetLocalIPAddress(&network)) GTEST_SKIP() << "this machine has no address to remember a network by";
    struct Case {
        const char* name;
        bool known;   // a router answered here before
        bool found;   // one answers now
        bool let_go;  // the mappings are let go of before it does
        int result;   // what the sign-in is told
        bool mapped;
        bool remembered;  // the network afterwards
    } cases[] = {
        {"a network where none answered before, a router answers late", false, true, false, 3, true, true},
        {"a network where none answered before, nor now", false, false, false, 3, false, false},
        {"a sign-out while the router is awaited", false, true, true, 3, false, true},
        {"a network where a router answered before", true, true, false, 0, true, true},
        {"a network whose router no longer answers", true, false, false, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto router = std::make_shared<SearchedRouter>();
        services::PortMappings mappings;
        mappings.SetInner(router);
        mappings.SetRouterNetworks(c.known ? "10.9.8.7 " + network : "10.9.8.7");
        std::promise<std::thread::id> signing_in;
        std::future<int> asked = std::async(std::launch::async, [&] {
            signing_in.set_value(std::this_thread::get_id());
            return mappings.AddPortMapping(2001, 2001, "Tarvo", nullptr);
        });
        const std::thread::id sign_in_thread = signing_in.get_future().get();
        if (!c.known) {
            const bool at_once = asked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            EXPECT_TRUE(at_once) << "the sign-in waited for a router that had not answered";
            if (!at_once) router->End(c.found);  // the deadline only ends a failing run
            EXPECT_EQ(asked.get(), c.result);
            EXPECT_NE(router->FirstCaller(), sign_in_thread);
            if (c.let_go) mappings.RemoveAll();
        } else {
            EXPECT_EQ(router->FirstCaller(), sign_in_thread) << "the sign-in did not wait for the router";
        }
        router->End(c.found);
        if (c.known) {
            EXPECT_EQ(asked.get(), c.result);
        }
        ASSERT_TRUE(mappings.WaitForRouter(std::chrono::seconds(30)));
        EXPECT_EQ(router->Mapped().count(2001), c.mapped ? 1u : 0u);
        EXPECT_EQ(mappings.Held(), c.mapped ? std::vector<int>{2001} : std::vector<int>{});
        EXPECT_EQ(mappings.RouterNetworks(), c.remembered ? network + " 10.9.8.7" : "10.9.8.7");
        mappings.RemoveAll();
        ASSERT_TRUE(mappings.WaitForRouter(std::chrono::seconds(30)));
    }
}

}  // namespace
