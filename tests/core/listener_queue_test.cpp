/*
 * Checks the queue through which a worker receives notifications, each a message id with a list of
 * values. Wait takes the oldest entry, at once, within a time limit or without one, while TryPop
 * only looks at it. Entries come out in the order posted, and RemoveEvent drops the pending
 * notices of one event without disturbing the rest.
 */
#include "core/listener_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/live_event.h"

namespace {

using Clock = std::chrono::steady_clock;

ArgList Values(std::initializer_list<std::intptr_t> values) {
    ArgList list;
    for (auto v : values) list.Push(v);
    return list;
}

TEST(ListenerQueue, PollingTakesTheOldestOrAnswersFalseAtOnce) {
    CLiveListenerQueue queue;
    unsigned msg = 0;
    ArgList list;
    auto start = Clock::now();
    EXPECT_FALSE(queue.Wait(&msg, &list, 0));
    // A timeout of zero must poll and return; the 50 ms leave room for a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));

    queue.Post(3, Values({30, 31}));
    queue.PostEmpty(4);
    // TryPop leaves the entry where it is.
    EXPECT_TRUE(queue.TryPop(&msg, &list));
    EXPECT_TRUE(queue.TryPop(&msg, &list));
    EXPECT_EQ(msg, 3u);
    EXPECT_EQ(queue.GetCount(), 2u);

    ASSERT_TRUE(queue.Wait(&msg, &list, 0));
    EXPECT_EQ(msg, 3u);
    EXPECT_EQ(list.Values(), (std::vector<std::intptr_t>{30, 31}));
    ASSERT_TRUE(queue.Wait(&msg, &list, 0));
    EXPECT_EQ(msg, 4u);
    EXPECT_EQ(list.GetCount(), 0u);  // the out list's contents are replaced
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(ListenerQueue, WaitTimesOutOrWakesOnAPost) {
    CLiveListenerQueue queue;
    unsigned msg = 0;
    ArgList list;
    auto start = Clock::now();
    EXPECT_FALSE(queue.Wait(&msg, &list, 100));
    // The bound of 95 ms tolerates a wait that ends slightly early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post(9, Values({1}));
    });
    // The post comes about 20 ms later, so this normally blocks first. If the post wins the race,
    // the entry is already queued and the result is the same.
    EXPECT_TRUE(queue.Wait(&msg, &list, CLiveListenerQueue::kInfinite));
    poster.join();
    EXPECT_EQ(msg, 9u);
    EXPECT_EQ(list[0], 1);
}

TEST(ListenerQueue, EntriesPostedBeforeTheWorkerWakesComeInPostOrder) {
    CLiveListenerQueue queue;
    std::thread poster([&] {
        for (unsigned i = 1; i <= 50; ++i) queue.Post(i, Values({static_cast<std::intptr_t>(i)}));
    });
    // Joining first means all 50 entries are queued before the first read, so the order checked
    // does not depend on thread timing.
    poster.join();
    for (unsigned i = 1; i <= 50; ++i) {
        unsigned msg = 0;
        ArgList list;
        ASSERT_TRUE(queue.Wait(&msg, &list, 1000));
        EXPECT_EQ(msg, i);
        EXPECT_EQ(list[0], static_cast<std::intptr_t>(i));
    }
}

TEST(ListenerQueue, RemoveEventTakesOnlyThatEventsNotifications) {
    CLiveEvent e("E"), f("F");
    CLiveListenerQueue queue;
    // Builds a notification with the event's address as first value and an id as second.
    // RemoveEvent has to match both the message id and that address.
    auto note = [](CLiveEvent* ev, std::intptr_t id) {
        ArgList l;
        l.Push(ev);
        l.Push(id);
        return l;
    };
    queue.Post(1, note(&e, 111));
    queue.PostEmpty(2);
    queue.Post(1, note(&f, 112));
    queue.Post(2, note(&e, 113));  // same event, other message id: stays

    // Of the four entries only the first has message 1 and event e. Left in order are the empty
    // entry, the one for f with 112, and the one for e with 113.
    queue.RemoveEvent(1, &e);

    unsigned msg = 0;
    ArgList list;
    ASSERT_TRUE(queue.Wait(&msg, &list, 0));
    EXPECT_EQ(msg, 2u);
    EXPECT_EQ(list.GetCount(), 0u);
    ASSERT_TRUE(queue.Wait(&msg, &list, 0));
    EXPECT_EQ(msg, 1u);
    EXPECT_EQ(list[0], reinterpret_cast<std::intptr_t>(&f));
    EXPECT_EQ(list[1], 112);
    ASSERT_TRUE(queue.Wait(&msg, &list, 0));
    EXPECT_EQ(list[1], 113);
    EXPECT_FALSE(queue.Wait(&msg, &list, 0));
}

}  // namespace
