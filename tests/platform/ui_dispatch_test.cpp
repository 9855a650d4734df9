/*
 * Checks how work handed to the user-interface thread runs, with the test's own thread in that
 * role. The fixture installs a queue dispatcher; a worker makes a call and waits, and the test
 * thread drains the queue so that the worker can go on. A call made on the draining thread itself
 * runs in place, and with the dispatcher shut down or absent the calls return false and run
 * nothing.
 */
#include "platform/ui_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::QueueUiDispatcher;

class UiDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetUiDispatcher(&ui_); }
    // Clears the global pointer while ui_ still exists, since the fixture's members are destroyed
    // after this.
    void TearDown() override { platform::SetUiDispatcher(nullptr); }
    QueueUiDispatcher ui_;
};

TEST_F(UiDispatchTest, RunOnUiThreadRunsThereAndWaits) {
    std::thread::id ran_on;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        EXPECT_TRUE(platform::RunOnUiThread([&] { ran_on = std::this_thread::get_id(); }));
        returned = true;
    });
    // The worker may not have queued its call yet, so an empty wait is repeated. Joining first
    // would hang both threads, each waiting for the other.
    while (ui_.WaitAndDrain(50) == 0) {
    }
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Only a call another thread waits for counts as cross-thread; a posted one and the UI
// thread's own do not.
TEST_F(UiDispatchTest, ACallAnotherThreadWaitsForIsMarked) {
    // The two flags that must end false start as true, so a call that never ran fails the test as
    // well.
    bool inside = false, posted_inside = true, own_inside = true;
    std::thread worker([&] { platform::RunOnUiThread([&] { inside = platform::InCrossThreadCall(); }); });
    while (ui_.WaitAndDrain(50) == 0) {
    }
    worker.join();
    platform::PostToUiThread([&] { posted_inside = platform::InCrossThreadCall(); });
    ui_.DrainPending();
    platform::RunOnUiThread([&] { own_inside = platform::InCrossThreadCall(); });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(posted_inside);
    EXPECT_FALSE(own_inside);
    EXPECT_FALSE(platform::InCrossThreadCall());
}

TEST_F(UiDispatchTest, OnTheUiThreadItRunsAtOnce) {
    int n = 0;
    EXPECT_TRUE(platform::RunOnUiThread([&] { ++n; }));
    EXPECT_EQ(n, 1);
    // Nothing left to drain shows that the call was not queued as well.
    EXPECT_EQ(ui_.DrainPending(), 0);
}

TEST_F(UiDispatchTest, ShutdownReleasesAWaiterWithoutRunning) {
    std::atomic<int> ran{0};
    std::atomic<int> result{-1};
    std::thread worker([&] { result = platform::RunOnUiThread([&] { ++ran; }) ? 1 : 0; });
    // Let the worker queue its call (or not yet), then stop the dispatcher instead of draining it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui_.Shutdown();
    worker.join();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(platform::PostToUiThread([] {}));
}

TEST(UiDispatch, WithoutADispatcherNothingRuns) {
    platform::SetUiDispatcher(nullptr);
    bool ran = false;
    EXPECT_FALSE(platform::RunOnUiThread([&] { ran = true; }));
    EXPECT_FALSE(platform::PostToUiThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
}
