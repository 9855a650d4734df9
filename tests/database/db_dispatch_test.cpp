// The database dispatcher: start and stop, order of commands, waits, per-thread errors.
#include "database/db_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include "db_test_support.h"

namespace {

// Records its run (and its destruction) into shared state.
struct Log {
    std::mutex mutex;
    std::vector<int> order;
    std::thread::id thread;
    std::atomic<int> destroyed{0};
};

class RecordCmd : public CLiveCmd {
public:
    RecordCmd(Log* log, int id) : log_(log), id_(id) {}
    ~RecordCmd() override { log_->destroyed++; }
    int Execute() override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->order.push_back(id_);
        log_->thread = std::this_thread::get_id();
        return 1;
    }

private:
    Log* log_;
    int id_;
};

using dbtest::GateCmd;

TEST(DBDispatchTest, StartTwiceKeepsOneThread) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    EXPECT_TRUE(dispatch.IsStarted());
    Log log;
    ASSERT_TRUE(dispatch.Post(new RecordCmd(&log, 1)));
    ASSERT_TRUE(dispatch.WaitForQueue());
    const std::thread::id first = log.thread;
    EXPECT_NE(std::this_thread::get_id(), first);
    ASSERT_TRUE(dispatch.Start());
    ASSERT_TRUE(dispatch.Post(new RecordCmd(&log, 2)));
    ASSERT_TRUE(dispatch.WaitForQueue());
    EXPECT_EQ(first, log.thread);
    dispatch.Stop();
    EXPECT_TRUE(dispatch.IsStopped());
    EXPECT_FALSE(dispatch.IsStarted());
}

TEST(DBDispatchTest, NotStartedRefusesWithoutRunningOrBlocking) {
    DBDispatch dispatch;
    dispatch.Stop();
    EXPECT_FALSE(dispatch.IsStopped());
    Log log;
    EXPECT_FALSE(dispatch.Post(new RecordCmd(&log, 1)));
    EXPECT_TRUE(dispatch.HasError());
    EXPECT_EQ(1, log.destroyed.load());  // a refused command is deleted, unrun
    EXPECT_TRUE(log.order.empty());
    EXPECT_FALSE(dispatch.WaitForQueue());
    EXPECT_TRUE(dispatch.HasError());
}

TEST(DBDispatchTest, StopRunsWhatIsQueuedAndRefusesLaterPosts) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    core::OsEvent gate;
    Log log;
    ASSERT_TRUE(dispatch.Post(new GateCmd(&gate)));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(dispatch.Post(new RecordCmd(&log, i)));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Set();
    });
    int runs = 0;
    dispatch.Stop([&](const std::function<void()>& work) {
        ++runs;
        std::thread helper(work);
        helper.join();
    });
    opener.join();
    EXPECT_EQ(1, runs);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), log.order);
    EXPECT_EQ(3, log.destroyed.load());
    EXPECT_FALSE(dispatch.Post(new RecordCmd(&log, 4)));
    EXPECT_EQ(4, log.destroyed.load());
    EXPECT_EQ(3u, log.order.size());

    // And it can be started again.
    ASSERT_TRUE(dispatch.Start());
    ASSERT_TRUE(dispatch.Post(new RecordCmd(&log, 5)));
    EXPECT_TRUE(dispatch.WaitForQueue());
    EXPECT_EQ(5, log.order.back());
    dispatch.Stop();
}

TEST(DBDispatchTest, UrgentPostsRunNextNewestFirst) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    core::OsEvent gate;
    core::OsEvent entered;
    Log log;
    ASSERT_TRUE(dispatch.Post(new GateCmd(&gate, &entered)));
    entered.Wait();  // the database thread is busy: everything below waits in the queue
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(dispatch.Post(new RecordCmd(&log, i)));
    ASSERT_TRUE(dispatch.PostUrgent(new RecordCmd(&log, 100)));
    ASSERT_TRUE(dispatch.PostUrgent(new RecordCmd(&log, 200)));
    gate.Set();
    ASSERT_TRUE(dispatch.WaitForQueue());
    EXPECT_EQ((std::vector<int>{200, 100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), log.order);
    dispatch.Stop();
}

TEST(DBDispatchTest, WaitOnTheDatabaseThreadIsRefusedNotHung) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    std::atomic<int> waited{-1};
    std::atomic<bool> on_db_thread{false};
    ASSERT_TRUE(dispatch.Post(new CLiveFunctionCmd([&] {
        on_db_thread = dispatch.IsDispatchThread();
        waited = dispatch.WaitForQueue() ? 1 : 0;
    })));
    ASSERT_TRUE(dispatch.WaitForQueue());
    EXPECT_TRUE(on_db_thread.load());
    EXPECT_EQ(0, waited.load());
    EXPECT_FALSE(dispatch.IsDispatchThread());
    dispatch.Stop();
}

// A record that must be made on the database thread itself.
class ThreadBoundRecordCmd : public CDBThreadCmd {
public:
    ThreadBoundRecordCmd(Log* log, int id) : record_(log, id) {}
    int Execute() override { return record_.Execute(); }

private:
    RecordCmd record_;
};

class ThreadBoundFnCmd : public CDBThreadCmd {
public:
    explicit ThreadBoundFnCmd(std::function<void()> fn) : fn_(std::move(fn)) {}
    int Execute() override { return fn_.Execute(); }

private:
    CLiveFunctionCmd fn_;
};

TEST(DBDispatchTest, AWaitingCallRunsInPlaceOnlyWhenNothingIsQueuedOrRunning) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    Log log;
    const std::thread::id self = std::this_thread::get_id();

    // Idle: the command runs on the calling thread, and a bare wait has nothing to wait for.
    std::uint64_t before = dispatch.TEST_RunsInPlace();
    ASSERT_TRUE(dispatch.PostAndWait(new RecordCmd(&log, 1)));
    EXPECT_FALSE(dispatch.HasError());
    EXPECT_EQ(self, log.thread);
    EXPECT_EQ(1, log.destroyed.load());
    ASSERT_TRUE(dispatch.WaitForQueue());
    EXPECT_EQ(before + 2, dispatch.TEST_RunsInPlace());

    // A command bound to the database thread goes there even when idle.
    ASSERT_TRUE(dispatch.PostAndWait(new ThreadBoundRecordCmd(&log, 2)));
    EXPECT_NE(self, log.thread);

    // Busy: the database thread runs a command, so another thread's call queues behind it
    // and runs on the database thread, in order.
    core::OsEvent gate;
    core::OsEvent entered;
    ASSERT_TRUE(dispatch.Post(new GateCmd(&gate, &entered)));
    entered.Wait();
    ASSERT_TRUE(dispatch.Post(new RecordCmd(&log, 3)));
    before = dispatch.TEST_RunsInPlace();
    std::thread caller([&] { EXPECT_TRUE(dispatch.PostAndWait(new RecordCmd(&log, 4))); });
    // The record 3, the caller's command and the caller's signal.
    while (dispatch.TEST_QueuedCount() < 3) std::this_thread::yield();
    gate.Set();
    caller.join();
    EXPECT_EQ(before, dispatch.TEST_RunsInPlace());
    EXPECT_NE(self, log.thread);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), log.order);
    dispatch.Stop();

    // Stopped: nothing runs in place; the refusal is the queue's.
    EXPECT_FALSE(dispatch.PostAndWait(new RecordCmd(&log, 5)));
    EXPECT_TRUE(dispatch.HasError());
    EXPECT_EQ(4u, log.order.size());
}

// A call handed to the database thread is queued with its signal in one push, so that the
// database thread runs both on one wake-up: when the call runs, its signal already waits
// behind it (a signal pushed after the call could find the thread asleep again).
TEST(DBDispatchTest, AHandedOverCallFindsItsSignalQueuedBehindIt) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    std::vector<int> queued;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(dispatch.PostAndWait(new ThreadBoundFnCmd([&] { queued.push_back(dispatch.TEST_QueuedCount()); })));
    }
    EXPECT_EQ(std::vector<int>(20, 1), queued);
    dispatch.Stop();
}

TEST(DBDispatchTest, AWaitInsideACommandRunInPlaceIsRefusedNotHung) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    Log log;
    std::atomic<int> waited{-1};
    std::atomic<int> called{-1};
    std::thread::id ran_on;
    const std::uint64_t before = dispatch.TEST_RunsInPlace();
    ASSERT_TRUE(dispatch.PostAndWait(new CLiveFunctionCmd([&] {
        ran_on = std::this_thread::get_id();
        waited = dispatch.WaitForQueue() ? 1 : 0;
        called = dispatch.PostAndWait(new RecordCmd(&log, 1)) ? 1 : 0;
    })));
    EXPECT_EQ(before + 1, dispatch.TEST_RunsInPlace());
    EXPECT_EQ(std::this_thread::get_id(), ran_on);
    EXPECT_EQ(0, waited.load());
    EXPECT_EQ(0, called.load());
    EXPECT_TRUE(log.order.empty());
    EXPECT_EQ(1, log.destroyed.load());  // refused and deleted unrun
    EXPECT_FALSE(dispatch.HasError());   // the outer call itself went through
    dispatch.Stop();
}

// Effects land in one plain vector that only commands touch: wherever a command runs, it
// runs alone (ThreadSanitizer checks that) and in posting order.
TEST(DBDispatchTest, WaitingAndNoWaitCallsKeepPostingOrderAcrossThreads) {
    DBDispatch dispatch;
    ASSERT_TRUE(dispatch.Start());
    constexpr int kThreads = 2;
    constexpr int kRounds = 400;
    std::vector<std::pair<int, int>> effects;  // (thread, sequence), touched by commands only
    std::atomic<int> failures{0};
    auto seen_of = [&effects](int t) {
        std::vector<int> seen;
        for (const auto& e : effects) {
            if (e.first == t) seen.push_back(e.second);
        }
        return seen;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int next = 0;
            for (int round = 0; round < kRounds; ++round) {
                // None to a few no-wait posts, then a waiting call that must see every one of
                // them (with none, it mostly runs in place).
                for (int k = 0; k < round % 3; ++k) {
                    const int seq = next++;
                    if (!dispatch.Post(new CLiveFunctionCmd([&effects, t, seq] { effects.emplace_back(t, seq); }))) failures++;
                }
                const int expected = next;
                const int seq = next++;
                bool in_order = false;
                bool ok = dispatch.PostAndWait(new CLiveFunctionCmd([&, t, seq, expected] {
                    std::vector<int> seen = seen_of(t);
                    in_order = static_cast<int>(seen.size()) == expected;
                    for (int i = 0; in_order && i < expected; ++i) in_order = seen[i] == i;
                    effects.emplace_back(t, seq);
                }));
                if (!ok || !in_order) failures++;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    dispatch.Stop();
    EXPECT_EQ(0, failures.load());
    for (int t = 0; t < kThreads; ++t) {
        std::vector<int> seen = seen_of(t);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(static_cast<int>(seen.size()) - 1, seen.back());
    }
}

TEST(DBDispatchTest, ErrorsBelongToTheCallingThread) {
    DBDispatch started;
    DBDispatch idle;
    ASSERT_TRUE(started.Start());
    Log log;
    EXPECT_FALSE(idle.Post(new RecordCmd(&log, 1)));
    EXPECT_TRUE(idle.HasError());
    std::thread other([&] {
        EXPECT_FALSE(started.HasError());  // nothing posted from here yet
        EXPECT_TRUE(started.Post(new RecordCmd(&log, 2)));
        EXPECT_FALSE(started.HasError());
        EXPECT_FALSE(idle.HasError());
    });
    other.join();
    EXPECT_TRUE(idle.HasError());  // this thread's failure is still its own
    EXPECT_TRUE(started.WaitForQueue());
    EXPECT_FALSE(started.HasError());
    started.Stop();
}

TEST(DBDispatchTest, AbandonedSignalWakesItsWaiter) {
    CSignalCmd signal(std::make_unique<core::OsEvent>());
    std::thread waiter([&] { signal.GetEvent()->Wait(); });
    signal.Abandon();
    waiter.join();
    EXPECT_TRUE(signal.WasAbandoned());
    EXPECT_FALSE(signal.GetAutoDelete());
    CSignalCmd no_event(nullptr);
    EXPECT_EQ(0, no_event.Execute());
}

}  // namespace
