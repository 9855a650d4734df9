/*
 * Checks the path of a command from the threads that post it to the one thread that runs it.
 * Posters push to the tail or the head of a queue, its event wakes the dispatch loop, and the loop
 * executes commands one at a time, deleting those whose auto-delete flag is set. Gates hold a
 * command in mid-execution so that others pile up behind it in a known order, and a journal
 * records the order in which they ran. Posting a signal command and waiting for it lets a test
 * catch up with the queue before it checks results. Stopping runs what is queued, while closing
 * discards it.
 */
#include "core/live_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/dispatch_thread.h"
#include "core/log_window.h"
#include "runtime_test_util.h"

using testrt::FnCmd;
using testrt::Gate;
using testrt::Journal;

namespace {

// A dispatch thread on its own std::thread, for tests that do not need the pool.
struct Dispatcher {
    // The thread starts in the body, once the members it uses are constructed. Its lambda captures
    // just this, so the queue is reached through the member, as the parameter of the same name
    // would hide it.
    explicit Dispatcher(CLiveQueue* queue) : queue(queue) {
        thread = std::thread([this] { result = worker.Run(this->queue); });
    }
    ~Dispatcher() { Stop(); }
    // Can be called twice, as the destructor does after an explicit call: the second time there is
    // no thread left to join. The result is read after the join, when Run has returned.
    int Stop() {
        worker.Stop();
        if (thread.joinable()) thread.join();
        return result;
    }
    CLiveQueue* queue;
    DispatchThread worker;
    // Starts at -1 because Run itself returns 0 or 1, so a thread that hasn't finished can be told
    // apart.
    std::atomic<int> result{-1};
    std::thread thread;
};

// The synchronous call pattern: post a signal command the poster owns and wait for it.
class SignalCmd : public CLiveCmd {
  public:
    // The poster keeps the command on its stack, so the dispatch thread must not delete it after
    // running it.
    SignalCmd() { SetAutoDelete(false); }
    int Execute() override { return event.Set() ? 1 : 0; }
    core::OsEvent event;
};

// The signal goes to the tail, so commands queued before it have run by the time the wait ends.
// Commands they push to the tail in turn may land behind it.
void WaitForQueue(CLiveQueue* queue) {
    SignalCmd signal;
    ASSERT_TRUE(queue->Push(&signal));
    signal.event.Wait();
}

}  // namespace

TEST(CLiveQueue, RunsTailPostsInOrderAndHeadPostsNewestFirst) {
    CLiveQueue queue("<DB_DISPATHCER>");
    Journal journal;
    Gate gate;
    Dispatcher dispatcher(&queue);
    ASSERT_TRUE(queue.Push(new FnCmd([&] {
        journal.Add(0);
        gate.Pass();
    })));
    // Without this wait, the head posts below could overtake command 0 and run before it.
    ASSERT_TRUE(testrt::WaitUntil([&] { return !journal.Ids().empty(); }));  // 0 is executing
    for (int id : {1, 2, 3}) ASSERT_TRUE(queue.Push(new FnCmd([&journal, id] { journal.Add(id); })));
    ASSERT_TRUE(queue.PushFront(new FnCmd([&] { journal.Add(10); })));
    ASSERT_TRUE(queue.PushFront(new FnCmd([&] { journal.Add(11); })));
    // Three tail posts and two head posts; the command being executed has left the queue and isn't
    // counted.
    EXPECT_EQ(queue.GetCount(), 5);
    gate.Open();
    WaitForQueue(&queue);
    // The tail posts give 1, 2, 3. Then 10 goes in front of them and 11 in front of that, so the
    // queue reads 11, 10, 1, 2, 3 behind the running 0.
    EXPECT_EQ(journal.Ids(), (std::vector<int>{0, 11, 10, 1, 2, 3}));
    EXPECT_EQ(dispatcher.Stop(), 1);
}

TEST(CLiveQueue, AutoDeleteDecidesWhoDeletesAndIsReadBeforeExecute) {
    CLiveQueue queue("q");
    std::atomic<int> deleted{0};
    // A plain int is enough: the dispatch thread writes it, and the test reads it after the
    // signal's event has put the two in order.
    int runs = 0;
    Dispatcher dispatcher(&queue);

    auto* owned = new FnCmd([&] { ++runs; }, &deleted);
    owned->SetAutoDelete(false);
    // Declared before it is assigned so that the lambda can reach the very command it runs in.
    FnCmd* flips = nullptr;
    flips = new FnCmd(
        [&] {
            ++runs;
            flips->SetAutoDelete(false);  // too late: the flag was read before Execute
        },
        &deleted);
    ASSERT_TRUE(queue.Push(owned));
    ASSERT_TRUE(queue.Push(flips));
    ASSERT_TRUE(queue.Push(new FnCmd([&] { ++runs; }, &deleted)));
    WaitForQueue(&queue);
    EXPECT_EQ(runs, 3);
    // The two are flips and the unnamed command; the owned one ran but was left to the test.
    EXPECT_EQ(deleted.load(), 2);
    ASSERT_EQ(owned->Execute(), 1) << "still alive and the poster's";
    delete owned;
    EXPECT_EQ(deleted.load(), 3);
}

TEST(CLiveQueue, StopRunsEverythingQueuedThenReturnsOne) {
    CLiveQueue queue("q");
    Journal journal;
    Gate gate;
    Gate running;
    Dispatcher dispatcher(&queue);
    ASSERT_TRUE(queue.Push(new FnCmd([&] {
        running.Open();
        gate.Pass();
    })));
    ASSERT_TRUE(running.PassWithin(5000));  // Stop before Run would rightly run nothing
    for (int id = 1; id <= 5; ++id) ASSERT_TRUE(queue.Push(new FnCmd([&journal, id] { journal.Add(id); })));
    // Calls the worker directly, because the dispatcher's own Stop would also join, and the thread
    // can't finish while the gate is closed.
    EXPECT_EQ(dispatcher.worker.Stop(), 1);
    gate.Open();
    EXPECT_EQ(dispatcher.Stop(), 1);
    EXPECT_EQ(journal.Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(CLiveQueue, RunWithoutQueueOrAfterStopRunsNothing) {
    DispatchThread worker;
    EXPECT_EQ(worker.Run(nullptr), 0);

    CLiveQueue queue("q");
    std::atomic<int> deleted{0};
    bool ran = false;
    ASSERT_TRUE(queue.Push(new FnCmd([&] { ran = true; }, &deleted)));
    DispatchThread stopped;
    EXPECT_EQ(stopped.Stop(), 0) << "no queue to wake yet";
    // The earlier Stop is remembered, so Run returns at once with the command still queued.
    // Closing the queue then deletes it without running it.
    EXPECT_EQ(stopped.Run(&queue), 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(queue.GetCount(), 1);
    queue.Close();
    EXPECT_EQ(deleted.load(), 1);
}

TEST(CLiveQueue, QueuesWithTheSameNameShareNothing) {
    CLiveQueue a("<IM_DISPATCHER>");
    CLiveQueue b("<IM_DISPATCHER>");
    ASSERT_NE(a.GetEvent(), b.GetEvent());
    std::atomic<int> deleted{0};
    ASSERT_TRUE(a.Push(new FnCmd([] {}, &deleted)));
    // Polled without waiting, and on the other queue first, to show that the push set one event
    // and not one shared by name.
    EXPECT_FALSE(b.GetEvent()->WaitFor(std::chrono::milliseconds(0)));
    EXPECT_TRUE(a.GetEvent()->WaitFor(std::chrono::milliseconds(0)));
    EXPECT_FALSE(a.GetEvent()->WaitFor(std::chrono::milliseconds(0))) << "auto-reset";
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(b.Pop(), nullptr);
}

TEST(CLiveQueue, CloseRunsNothingDeletesOnlyWhatItOwnsAndRefusesLaterPushes) {
    std::atomic<int> deleted{0};
    bool ran = false;
    auto* persistent = new FnCmd([&] { ran = true; }, &deleted);
    persistent->SetAutoDelete(false);
    {
        CLiveQueue queue("q");
        ASSERT_TRUE(queue.Push(persistent));
        ASSERT_TRUE(queue.Push(new FnCmd([&] { ran = true; }, &deleted)));
        ASSERT_TRUE(queue.Push(new FnCmd([&] { ran = true; }, &deleted)));
        queue.Close();
        EXPECT_EQ(queue.GetCount(), 0);
        EXPECT_EQ(queue.GetEvent(), nullptr);
        EXPECT_EQ(deleted.load(), 2);
        // A refused push leaves the command with its caller. This one is on the stack with its
        // auto-delete flag untouched, so a queue that deleted it would break the test.
        FnCmd refused([] {});
        EXPECT_FALSE(queue.Push(&refused));
        EXPECT_FALSE(queue.PushFront(&refused));
        EXPECT_FALSE(queue.Push(nullptr));
    }
    EXPECT_FALSE(ran);
    // Still 2 after the queue's destructor has run: neither closing nor destroying it deletes the
    // persistent command.
    EXPECT_EQ(deleted.load(), 2);
    delete persistent;
}

TEST(CLiveQueue, CloseWakesAWaitingDispatchThread) {
    CLiveQueue queue("q");
    Dispatcher dispatcher(&queue);
    WaitForQueue(&queue);  // the thread is in its loop
    queue.Close();
    // Joins without calling Stop, so it is the closing alone that ends the loop.
    dispatcher.thread.join();
    EXPECT_EQ(dispatcher.result.load(), 1);
}

TEST(CLiveQueue, CommandsPushedFromACommandRunInTheSameDrain) {
    CLiveQueue queue("q");
    Journal journal;
    Dispatcher dispatcher(&queue);
    ASSERT_TRUE(queue.Push(new FnCmd([&] {
        journal.Add(1);
        queue.Push(new FnCmd([&] { journal.Add(3); }));
        // Pushed after 3 but to the head, so it runs first and the journal reads 1, 2, 3.
        queue.PushFront(new FnCmd([&] { journal.Add(2); }));
    })));
    // Polls the journal instead of posting a signal, since a signal queued before command 1 runs
    // would stand ahead of 3 and end the wait too early.
    ASSERT_TRUE(testrt::WaitUntil([&] { return journal.Ids().size() == 3; }));
    EXPECT_EQ(journal.Ids(), (std::vector<int>{1, 2, 3}));
}

TEST(CLiveQueue, AFailingCommandIsLoggedAndTheLoopGoesOn) {
    CLiveQueue queue("<WF_DISPATHCER>");
    std::atomic<int> deleted{0};
    bool after = false;
    Dispatcher dispatcher(&queue);
    // The exception must not end the loop, and the command is still deleted after it, which the
    // tally of 1 shows.
    ASSERT_TRUE(queue.Push(new FnCmd([] { throw std::runtime_error("disk gone"); }, &deleted)));
    ASSERT_TRUE(queue.Push(new FnCmd([&] { after = true; })));
    WaitForQueue(&queue);
    EXPECT_TRUE(after);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_NE(GetLogWnd()->Text().find("<WF_DISPATHCER>: a command failed: disk gone"), std::string::npos);
}

TEST(CLiveQueue, HasPendingLooksAtQueuedCommandsOnly) {
    // No dispatch thread here: the test pops by hand, so it knows exactly what is queued at each
    // check.
    CLiveQueue queue("q");
    FnCmd first([] {});
    FnCmd second([] {});
    first.SetAutoDelete(false);
    second.SetAutoDelete(false);
    ASSERT_TRUE(queue.Push(&first));
    ASSERT_TRUE(queue.Push(&second));
    EXPECT_TRUE(queue.HasPending([&](const CLiveCmd& c) { return &c == &second; }));
    EXPECT_EQ(queue.Pop(), &first);
    EXPECT_FALSE(queue.HasPending([&](const CLiveCmd& c) { return &c == &first; }));
    EXPECT_EQ(queue.Pop(), &second);
    // The predicate accepts whatever it is shown, so false means that there was nothing left to
    // show it.
    EXPECT_FALSE(queue.HasPending([](const CLiveCmd&) { return true; }));
}

// Many posters, head and tail posts mixed, synchronous waits in between: every command runs
// exactly once, one at a time, and each poster's tail posts keep their order.
TEST(CLiveQueue, ConcurrentPostersAndWaiters) {
    constexpr int kPosters = 6;
    constexpr int kPerPoster = 400;
    CLiveQueue queue("q");
    std::atomic<int> deleted{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Sized up front, one list per poster. It needs no lock, as the test reads it after the
    // dispatch thread has been joined.
    std::vector<std::vector<int>> seen(kPosters);  // written only on the dispatch thread
    Dispatcher dispatcher(&queue);

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        // The poster's number is copied, because the loop variable goes on changing while the
        // thread runs.
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerPoster; ++i) {
                auto* cmd = new FnCmd(
                    [&, p, i] {
                        // fetch_add returns the value from before, so anything but 0 means that
                        // another command was still inside.
                        if (inside.fetch_add(1) != 0) overlapped = true;
                        seen[p].push_back(i);
                        inside.fetch_sub(1);
                    },
                    &deleted);
                // Picks 3, 10, 17 and so on up to 395: 57 of a poster's 400 commands go to the
                // head and 343 to the tail.
                bool front = (i % 7 == 3);
                // Once pushed, the command may run and be deleted at any moment, so the poster
                // doesn't touch it again.
                ASSERT_TRUE(front ? queue.PushFront(cmd) : queue.Push(cmd));
                if (i % 50 == 0) WaitForQueue(&queue);
            }
        });
    }
    for (auto& t : posters) t.join();
    WaitForQueue(&queue);
    EXPECT_EQ(dispatcher.Stop(), 1);
    EXPECT_FALSE(overlapped.load());
    // 6 * 400 = 2400. The signal commands don't count, as they belong to their posters and carry
    // no tally.
    EXPECT_EQ(deleted.load(), kPosters * kPerPoster);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerPoster));
        int last_tail = -1;
        for (int i : seen[p]) {
            // Head posts may overtake others, so they are left out; the rest must rise, as in 0,
            // 1, 2, 4, 5. Starting from -1 lets command 0 pass.
            if (i % 7 == 3) continue;
            EXPECT_LT(last_tail, i);
            last_tail = i;
        }
    }
}
