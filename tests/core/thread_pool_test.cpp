/*
 * Drives CGrowableThreadPool through growth, thread parameters, refusals and shutdown, using an
 * Item that records what the pool did with it. Gates make the timing definite: an item opens
 * `started` on entering Run and can then be held at a second gate while the test looks at the
 * pool. Items belong to the tests and the pool gets plain pointers, so each test that queues work
 * calls Shutdown before its items go away. The dispatcher test replaces Item with a DispatchThread
 * that serves a CLiveQueue until it is stopped.
 */
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/live_queue.h"
#include "runtime_test_util.h"

using testrt::FnCmd;
using testrt::Gate;

namespace {

// An item that records the parameter it ran with and whether it was stopped.
class Item : public ThreadableBase {
  public:
    // With a gate, Run blocks until the test opens it; without one the item finishes at once.
    explicit Item(Gate* gate = nullptr) : gate_(gate) {}
    // The parameter and the run count are stored before `started` opens, so a test that has passed
    // that gate can read both.
    int Run(void* param) override {
        param_ = param;
        ++runs;
        started.Open();
        if (gate_) gate_->Pass();
        return 1;
    }
    int Stop() override {
        ++stops;
        return 1;
    }
    void* param() const { return param_.load(); }
    std::atomic<int> runs{0};
    std::atomic<int> stops{0};
    Gate started;

  private:
    Gate* gate_;
    std::atomic<void*> param_{nullptr};
};

}  // namespace

TEST(CGrowableThreadPool, GrowsOneThreadPerEnqueueUpToTheMaximum) {
    struct Case {
        int initial, maximum, enqueues, threads;
    };
    // The expected count is the smaller of maximum and initial + enqueues: {2, 5, 2, 4} starts two
    // and adds one per item, while {1, 2, 2, 2} is held at its maximum.
    const Case cases[] = {
        {1, 1, 1, 1},                // no second thread
        {0, 1, 0, 0},                // no thread before the first item
        {0, 1, 1, 1}, {1, 2, 1, 2},  // the first Enqueue already adds the second thread
        {1, 2, 2, 2}, {2, 5, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "," << c.maximum << " x" << c.enqueues);
        CGrowableThreadPool pool;
        ASSERT_TRUE(pool.Init(c.initial, c.maximum, nullptr, "test-pool"));
        std::vector<std::unique_ptr<Item>> items;
        for (int i = 0; i < c.enqueues; ++i) {
            items.push_back(std::make_unique<Item>());
            ASSERT_TRUE(pool.Enqueue(items.back().get()));
        }
        EXPECT_EQ(pool.GetStartedCount(), c.threads);
        // Every item must have begun before Shutdown, which stops queued items instead of running
        // them and would leave their run count at 0.
        for (auto& item : items) EXPECT_TRUE(item->started.PassWithin(5000));
        pool.Shutdown();
        for (auto& item : items) EXPECT_EQ(item->runs.load(), 1);
    }
}

TEST(CGrowableThreadPool, HandsEachThreadItsParameter) {
    int queue_stand_in = 0;
    int later = 0;
    {
        void* params[] = {&queue_stand_in};
        CGrowableThreadPool pool;
        ASSERT_TRUE(pool.Init(1, 1, params));
        Item item;
        ASSERT_TRUE(pool.Enqueue(&item, &later));  // no new thread, so not `later`
        ASSERT_TRUE(item.started.PassWithin(5000));
        EXPECT_EQ(item.param(), &queue_stand_in);
        pool.Shutdown();
    }
    {
        CGrowableThreadPool pool;
        ASSERT_TRUE(pool.Init(0, 1, nullptr, nullptr));
        Item item;
        ASSERT_TRUE(pool.Enqueue(&item, &later));
        ASSERT_TRUE(item.started.PassWithin(5000));
        EXPECT_EQ(item.param(), &later);
        pool.Shutdown();
    }
}

TEST(CGrowableThreadPool, RefusesBadCountsASecondInitAndWorkAfterShutdown) {
    const int bad[][2] = {{-1, 1}, {0, 0}, {3, 2}};
    for (const auto& b : bad) {
        CGrowableThreadPool pool;
        EXPECT_FALSE(pool.Init(b[0], b[1])) << b[0] << "," << b[1];
    }
    CGrowableThreadPool pool;
    Item item;
    EXPECT_FALSE(pool.Enqueue(&item)) << "not initialised";
    ASSERT_TRUE(pool.Init(1, 1));
    EXPECT_FALSE(pool.Init(1, 1));
    EXPECT_FALSE(pool.Enqueue(nullptr));
    pool.Shutdown();
    EXPECT_FALSE(pool.Enqueue(&item));
    pool.Shutdown();  // a second Shutdown does nothing
    // Neither a refused Enqueue nor Shutdown may touch the item, so it is neither run nor stopped.
    EXPECT_EQ(item.runs.load() + item.stops.load(), 0);
}

TEST(CGrowableThreadPool, BusyCountFollowsRunningItems) {
    CGrowableThreadPool pool;
    ASSERT_TRUE(pool.Init(1, 1));
    EXPECT_EQ(pool.GetBusyCount(), 0);
    Gate gate;
    Item item(&gate);
    ASSERT_TRUE(pool.Enqueue(&item));
    ASSERT_TRUE(item.started.PassWithin(5000));
    EXPECT_EQ(pool.GetBusyCount(), 1);
    gate.Open();
    // The count drops only after Run has returned on the pool thread, some time after the gate
    // opens, so it is polled.
    EXPECT_TRUE(testrt::WaitUntil([&] { return pool.GetBusyCount() == 0; }));
    pool.Shutdown();
}

TEST(CGrowableThreadPool, ShutdownWaitsForTheRunningItemAndStopsTheQueuedOne) {
    CGrowableThreadPool pool;
    ASSERT_TRUE(pool.Init(1, 1));
    Gate gate;
    Item running(&gate);
    Item queued;
    ASSERT_TRUE(pool.Enqueue(&running));
    ASSERT_TRUE(running.started.PassWithin(5000));
    ASSERT_TRUE(pool.Enqueue(&queued));

    std::atomic<bool> returned{false};
    std::thread shutter([&] {
        pool.Shutdown();
        returned = true;
    });
    // Nobody opens this temporary gate, so PassWithin is a 50 ms pause that ends in false.
    EXPECT_FALSE(testrt::Gate().PassWithin(50));  // give Shutdown time to (wrongly) return
    EXPECT_FALSE(returned.load());
    gate.Open();
    shutter.join();
    EXPECT_EQ(running.runs.load(), 1);
    // Shutdown calls Stop on the item still queued, not on the one already running.
    EXPECT_EQ(running.stops.load(), 0);
    EXPECT_EQ(queued.runs.load(), 0);
    EXPECT_EQ(queued.stops.load(), 1);
}

// The dispatcher recipe: one pool thread whose parameter is the queue, the dispatch thread
// as its single item; Stop, then Shutdown, then the queue goes.
TEST(CGrowableThreadPool, RunsADispatchThreadUntilStopped) {
    auto queue = std::make_unique<CLiveQueue>("<DB_DISPATHCER>");
    CGrowableThreadPool pool;
    void* params[] = {queue.get()};
    ASSERT_TRUE(pool.Init(1, 1, params, "<DB_DISPATHCER>"));
    DispatchThread worker;
    ASSERT_TRUE(pool.Enqueue(&worker, queue.get()));
    EXPECT_EQ(pool.GetStartedCount(), 1);

    // Stop before the worker's Run has begun would make it return at once, so the
    // dispatcher waits for its thread to be in the loop.
    Gate in_loop;
    ASSERT_TRUE(queue->Push(new FnCmd([&] { in_loop.Open(); })));
    ASSERT_TRUE(in_loop.PassWithin(5000));

    std::atomic<int> ran{0};
    // A plain variable written on the pool thread; the test reads it only after Shutdown has
    // waited for that thread's item.
    std::thread::id db_thread;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue->Push(new FnCmd([&] {
            db_thread = std::this_thread::get_id();
            ++ran;
        })));
    }
    // Stop comes first because Shutdown waits for a running item without stopping it, and this
    // item loops until told. The three commands pushed before Stop are still run.
    worker.Stop();
    pool.Shutdown();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_NE(db_thread, std::this_thread::get_id());
    EXPECT_EQ(queue->GetCount(), 0);
    queue.reset();
}

TEST(CGrowableThreadPool, ManyPostersEveryItemRunsOnce) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 250;
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < kPosters * kPerPoster; ++i) items.push_back(std::make_unique<Item>());
    CGrowableThreadPool pool;
    ASSERT_TRUE(pool.Init(1, 4));
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            // Each poster has its own range, such as 250 to 499 for p = 1. A refused Enqueue is
            // not checked here but shows below as an item that never starts.
            for (int i = 0; i < kPerPoster; ++i) pool.Enqueue(items[p * kPerPoster + i].get());
        });
    }
    for (auto& t : posters) t.join();
    for (auto& item : items) ASSERT_TRUE(item->started.PassWithin(5000));
    pool.Shutdown();
    EXPECT_EQ(pool.GetStartedCount(), 4);
    for (auto& item : items) EXPECT_EQ(item->runs.load(), 1);
}
