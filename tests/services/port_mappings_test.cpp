// The forwarding the program keeps: a sign-in right after a sign-out maps the port again while
// the sign-out's removal of it may still be on its way to the router. The removal must not undo
// the new mapping, whether it was still waiting for the router thread or the router was making it.
#include "services/port_mappings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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

}  // namespace
