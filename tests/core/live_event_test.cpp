/*
 * Exercises event delivery to three kinds of receiver: a listener queue, an OS event handle and a
 * window. Each firing leaves a reference-counted argument list pending for every subscription it
 * reaches and then notifies the receiver, which pops the list by subscription id and releases it.
 * The tests put a counted owned value in their lists, so the counter shows when the last reference
 * went. Window messages wait in a UI dispatcher until a test drains it or unsubscribes the window,
 * which lets the tests look at the state in between.
 */
#include "core/live_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/listener_queue.h"
#include "core/os_event.h"
#include "fake_window.h"

namespace {

// An owned argument whose clean-up counts itself; a second clean-up of the same value is a
// double free that the sanitizer build reports, a missing one a leak.
struct Token {
    // Points at the test's counter, which must outlive every list that carries the token. It is
    // atomic because the last release may happen on another thread.
    std::atomic<int>* freed;
};
// Counts before deleting, since the counter's address is read from the token itself.
void FreeToken(std::intptr_t value) {
    auto* t = reinterpret_cast<Token*>(value);
    t->freed->fetch_add(1);
    delete t;
}
// Index 0 holds the plain value and index 1 the owned token. Each call makes one new token, so one
// fully released firing raises the counter by exactly one.
ArgList TrackedList(std::atomic<int>* freed, std::intptr_t plain = 5) {
    ArgList list;
    list.Push(plain);
    list.PushOwned(reinterpret_cast<std::intptr_t>(new Token{freed}), &FreeToken);
    return list;
}

constexpr unsigned kMsg = 0xC123;

class LiveEventTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetUiDispatcher(&ui_); }
    // Runs before the fixture's members are destroyed, so the platform is never left pointing at a
    // dead dispatcher.
    void TearDown() override { platform::SetUiDispatcher(nullptr); }

    platform::QueueUiDispatcher ui_;
    std::atomic<int> freed_{0};
};

TEST_F(LiveEventTest, SubscriptionIdsStartAt111AndAreNeverReused) {
    CLiveEvent ev("E");
    CLiveListenerQueue queue;
    core::OsEvent handle;
    auto window = FakeWindow::Create([](unsigned, std::intptr_t, std::intptr_t) {});
    EXPECT_EQ(ev.SubscribeQueue(&queue, kMsg, 0), 111);
    EXPECT_EQ(ev.SubscribeEvent(&handle), 112);
    EXPECT_EQ(ev.SubscribeWindow(window, kMsg, 0), 113);
    // Ids come from one sequence for all three kinds of receiver. Removing 113 does not give it
    // back: the next subscription gets 114, even though it names a handle that is already
    // subscribed.
    EXPECT_TRUE(ev.Unsubscribe(113));
    EXPECT_FALSE(ev.Unsubscribe(113));
    EXPECT_FALSE(ev.Unsubscribe(0));
    EXPECT_EQ(ev.SubscribeEvent(&handle), 114);
    // A null receiver yields 0, which is no valid id, and adds nothing: 111, 112 and 114 remain,
    // hence the count of 3.
    EXPECT_EQ(ev.SubscribeQueue(nullptr, kMsg, 0), 0);
    EXPECT_EQ(ev.SubscribeWindow(nullptr, kMsg, 0), 0);
    EXPECT_EQ(ev.GetSubscriptionCount(), 3u);
}

TEST_F(LiveEventTest, FiringWithoutReceiversFreesTheArgumentsAtOnce) {
    CLiveEvent ev("E");
    {
        ArgList args = TrackedList(&freed_);
        ev.Fire(args);
    }  // the raiser's own list is destroyed without releasing
    EXPECT_EQ(freed_, 1);

    core::OsEvent handle;
    ev.SubscribeEvent(&handle);
    // A receiver exists this time, but the target matches none, so the values are freed at once
    // and the handle stays unsignalled.
    ev.Fire(TrackedList(&freed_), /*target_id=*/999);  // no such subscription
    EXPECT_EQ(freed_, 2);
    EXPECT_FALSE(handle.WaitFor(std::chrono::milliseconds(0)));
}

TEST_F(LiveEventTest, QueueReceiverGetsEventAndIdThenPopsTheNamedCopy) {
    CLiveEvent ev("Some::m_pEvResult");
    CLiveListenerQueue queue;
    int plain = ev.SubscribeQueue(&queue, kMsg, 0);
    int cookied = ev.SubscribeQueue(&queue, kMsg + 1, 7);
    ev.Fire(TrackedList(&freed_, 42));

    unsigned msg = 0;
    ArgList note;
    // The zero timeout makes this a poll: the notification must already be in the queue when Fire
    // returns.
    ASSERT_TRUE(queue.Wait(&msg, &note, 0));
    EXPECT_EQ(msg, kMsg);
    EXPECT_EQ(note[0], reinterpret_cast<std::intptr_t>(&ev));
    // With a cookie of 0 the second value is the subscription id. A non-zero cookie takes its
    // place, so such a receiver must remember its id to be able to pop.
    EXPECT_EQ(note[1], plain);
    ASSERT_TRUE(queue.Wait(&msg, &note, 0));
    EXPECT_EQ(msg, kMsg + 1);
    EXPECT_EQ(note[1], 7);  // the cookie, not the id

    // The notification carries the event's address as an integer, so it may be used only while the
    // event is alive.
    ArgList* a = reinterpret_cast<CLiveEvent*>(note[0])->PopArgList(plain);
    ArgList* b = ev.PopArgList(cookied);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, b);  // one shared copy per firing
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(a->GetName(), "Some::m_pEvResult");
    EXPECT_EQ((*a)[0], 42);
    EXPECT_EQ(ev.PopArgList(plain), nullptr);
    a->Release();
    // Each subscription owns one reference: the first release takes the count from 2 to 1 and the
    // token survives until the second.
    EXPECT_EQ(freed_, 0);
    b->Release();
    EXPECT_EQ(freed_, 1);
}

TEST_F(LiveEventTest, TargetedFiringReachesOnlyThatSubscription) {
    CLiveEvent ev("E");
    core::OsEvent h1, h2, h3;
    ev.SubscribeEvent(&h1);
    int second = ev.SubscribeEvent(&h2);
    ev.SubscribeEvent(&h3);
    ASSERT_EQ(second, 112);

    ev.Fire(TrackedList(&freed_), second);
    EXPECT_FALSE(h1.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_TRUE(h2.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_FALSE(h3.WaitFor(std::chrono::milliseconds(0)));
    // The ids 111 and 113 follow from the check that the middle subscription got 112.
    EXPECT_EQ(ev.GetPendingCount(111) + ev.GetPendingCount(113), 0u);
    ArgList* list = ev.PopArgList(second);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRefCount(), 1);
    EXPECT_EQ(freed_, 0);
    list->Release();
    EXPECT_EQ(freed_, 1);
}

TEST_F(LiveEventTest, WindowGetsCookieAndPopsItsListsInFiringOrder) {
    CLiveEvent ev("E");
    std::vector<std::intptr_t> seen;
    int id = 0;
    // The id is captured by reference because the window must exist before the subscription that
    // yields the id.
    auto window = FakeWindow::Create([&](unsigned msg, std::intptr_t wparam, std::intptr_t lparam) {
        EXPECT_EQ(msg, kMsg);
        EXPECT_EQ(lparam, 7);
        // Takes over the popped reference and releases it when the handler returns, which is why
        // both tokens are freed after the drain.
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(id));
        // A failed assertion here leaves only the handler, not the test.
        ASSERT_TRUE(list);
        seen.push_back((*list)[0]);
    });
    id = ev.SubscribeWindow(window, kMsg, 7);
    ev.Fire(TrackedList(&freed_, 1));
    ev.Fire(TrackedList(&freed_, 2));
    EXPECT_EQ(ui_.DrainPending(), 1);  // one wake-up handles both messages
    EXPECT_EQ(seen, (std::vector<std::intptr_t>{1, 2}));
    EXPECT_EQ(freed_, 2);

    // Popping by window and message id finds the same subscription.
    ev.Fire(TrackedList(&freed_, 3));
    // The dispatcher is not drained after this firing, so the handler has not run. Draining first
    // would let it take the list.
    ArgListRef third(ev.PopArgListFor(window.get(), kMsg));
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)[0], 3);
}

TEST_F(LiveEventTest, UnsubscribingAWindowHandlesWhatWasPostedThenReleasesTheRest) {
    CLiveEvent ev("E");
    int handled = 0;
    int id = 0;
    // This window pops on its first message only: the second list stays pending.
    auto window = FakeWindow::Create([&](unsigned, std::intptr_t, std::intptr_t) {
        // The old value is tested, so only the first call pops. The temporary reference releases
        // its list at the end of the statement.
        if (handled++ == 0) ArgListRef(ev.PopArgList(id));
    });
    id = ev.SubscribeWindow(window, kMsg, 0);
    ev.Fire(TrackedList(&freed_));
    ev.Fire(TrackedList(&freed_));
    ASSERT_EQ(handled, 0);

    // Of the two lists, the first is freed by the handler and the second by the unsubscription.
    EXPECT_TRUE(ev.UnsubscribeWindow(window.get(), kMsg));
    EXPECT_EQ(handled, 2);  // both handlers ran during the unsubscription
    EXPECT_EQ(freed_, 2);   // and each list was released exactly once
    ui_.DrainPending();     // the stale wake-up finds nothing to do
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(freed_, 2);
}

TEST_F(LiveEventTest, ListsOfAWindowThatIsGoneAreReleasedExactlyOnce) {
    CLiveEvent ev("E");
    int handled = 0;
    auto window = FakeWindow::Create([&](unsigned, std::intptr_t, std::intptr_t) { ++handled; });
    core::OsEvent other;
    int id = ev.SubscribeWindow(window, kMsg, 0);
    int other_id = ev.SubscribeEvent(&other);
    ev.Fire(TrackedList(&freed_));
    ev.Fire(TrackedList(&freed_));
    window->Close();  // closed with two notifications in its queue
    ui_.DrainPending();
    EXPECT_EQ(handled, 0);
    // Closing the window drops its messages but not its pending lists, which still belong to the
    // subscription.
    EXPECT_EQ(ev.GetPendingCount(id), 2u);

    // The next delivery finds the window gone: its share and the two stranded lists go.
    ev.Fire(TrackedList(&freed_));
    EXPECT_EQ(ev.GetPendingCount(id), 0u);
    EXPECT_EQ(freed_, 0);  // the other subscriber still holds all three
    // The window's references are already gone, so each pop here holds the last one and frees one
    // token.
    for (int i = 0; i < 3; ++i) ArgListRef(ev.PopArgList(other_id));
    EXPECT_EQ(freed_, 3);
    // The subscription outlived its window and still has to be removed, but nothing is left to
    // release.
    EXPECT_TRUE(ev.Unsubscribe(id));
    EXPECT_EQ(freed_, 3);
}

TEST_F(LiveEventTest, UnsubscribingAQueueRemovesItsWaitingNotifications) {
    CLiveEvent ev("E"), other("F");
    CLiveListenerQueue queue;
    ev.SubscribeQueue(&queue, kMsg, 0);
    int other_id = other.SubscribeQueue(&queue, kMsg, 0);
    ev.Fire(TrackedList(&freed_));
    queue.PostEmpty(1);
    other.Fire(TrackedList(&freed_));
    ev.Fire(TrackedList(&freed_));

    // The queue holds four entries: this event's, the empty message, the other event's, and this
    // event's again. Only the first and last go, and their lists are released; the others keep
    // their order.
    EXPECT_TRUE(ev.UnsubscribeQueue(&queue));
    EXPECT_EQ(freed_, 2);
    EXPECT_FALSE(ev.UnsubscribeQueue(&queue));

    unsigned msg = 0;
    ArgList note;
    ASSERT_TRUE(queue.Wait(&msg, &note, 0));
    EXPECT_EQ(msg, 1u);
    ASSERT_TRUE(queue.Wait(&msg, &note, 0));
    EXPECT_EQ(note[0], reinterpret_cast<std::intptr_t>(&other));
    EXPECT_FALSE(queue.Wait(&msg, &note, 0));
    ArgListRef(other.PopArgList(other_id));
    EXPECT_EQ(freed_, 3);
}

TEST_F(LiveEventTest, SynchronousCallWaitsOnAPrivateEvent) {
    // The requester's side of a synchronous call: a private event, a handle, one result.
    CLiveEvent result(nullptr, "Sync_SendServerMessage");
    core::OsEvent handle;
    int id = result.SubscribeEvent(&handle);
    std::thread worker([&] {
        result.Fire(TrackedList(&freed_, 1));
        result.Fire(TrackedList(&freed_, 2));
    });
    handle.Wait();
    // Waiting on the handle proves only that one firing arrived. The join ensures that both lists
    // are pending before the first is popped.
    worker.join();
    // Two firings may arrive as one signal; both lists wait in order.
    ArgListRef first(result.PopArgList(id));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 1);
    // Frees the first token now, so the final count of 2 shows that unsubscribing released exactly
    // the other one.
    first.reset();
    EXPECT_TRUE(result.Unsubscribe(id));  // releases the second
    EXPECT_EQ(freed_, 2);
}

TEST_F(LiveEventTest, DestroyingAnEventReleasesWhatIsStillPending) {
    // Declared outside the block so that it outlives the event subscribed to it.
    core::OsEvent handle;
    {
        CLiveEvent ev("E");
        ev.SubscribeEvent(&handle);
        ev.Fire(TrackedList(&freed_));
        ev.Fire(TrackedList(&freed_));
    }
    EXPECT_EQ(freed_, 2);
}

TEST(LiveEventRegistry, NamesGiveOneEventEachAndNullNamesAreNumbered) {
    // A registry of its own, so the numbering of unnamed events starts at 0 whatever other tests
    // have created.
    CLiveEventRegistry registry;
    EXPECT_EQ(registry.Find("UI_SHOW_ERROR"), nullptr);
    EXPECT_EQ(registry.Find("UI_SHOW_ERROR"), nullptr);  // Find creates nothing
    CLiveEvent* ev = registry.GetOrCreate("UI_SHOW_ERROR", "label");
    EXPECT_EQ(registry.GetOrCreate("UI_SHOW_ERROR"), ev);
    EXPECT_EQ(registry.Find("UI_SHOW_ERROR"), ev);
    // Lookup is case-sensitive.
    EXPECT_EQ(registry.Find("ui_show_error"), nullptr);
    CLiveEvent* a = registry.GetOrCreate(nullptr, "CCreateAccountProgressDlg::m_pEvServerResult");
    CLiveEvent* b = registry.GetOrCreate(nullptr);
    EXPECT_NE(a, b);
    // The label passed with a null name does not become the event's name.
    EXPECT_EQ(a->GetName(), "_UnnamedEvent0");
    EXPECT_EQ(b->GetName(), "_UnnamedEvent1");
}

TEST(LiveEventRegistry, FiringAnUnknownNameFreesTheArguments) {
    std::atomic<int> freed{0};
    EXPECT_FALSE(core::FireNamedEvent("NoSuchEventAnywhere", TrackedList(&freed)));
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(GetLiveEventRegistry()->Find("NoSuchEventAnywhere"), nullptr);

    CLiveEvent* ev = GetLiveEventRegistry()->GetOrCreate("LiveEventRegistryTest_Known");
    CLiveListenerQueue queue;
    int id = ev->SubscribeQueue(&queue, kMsg, 0);
    EXPECT_TRUE(core::FireNamedEvent("LiveEventRegistryTest_Known", TrackedList(&freed)));
    EXPECT_EQ(queue.GetCount(), 1u);
    // The event stays in the shared registry after the test, so the local queue must be
    // unsubscribed. This also frees the unpopped list, taking the count from 1 to 2.
    EXPECT_TRUE(ev->Unsubscribe(id));
    EXPECT_EQ(freed, 2);
}

// Firing, subscribing, unsubscribing and popping from many threads at once: every list's
// owned value is freed exactly once, and nothing stays queued for a removed subscription.
TEST(LiveEventConcurrency, ManyFirersAndSubscribersReleaseEveryListOnce) {
    CLiveEvent ev("Busy");
    std::atomic<int> freed{0};
    std::atomic<int> fired{0};
    std::atomic<bool> stop{false};
    constexpr int kFirers = 4;
    constexpr int kFiresEach = 400;
    constexpr int kWorkers = 4;

    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&] {
            // A worker that subscribes its queue, handles some notifications, and leaves again.
            while (!stop) {
                CLiveListenerQueue queue;
                ev.SubscribeQueue(&queue, kMsg, 0);
                for (int i = 0; i < 20; ++i) {
                    unsigned msg = 0;
                    ArgList note;
                    if (!queue.Wait(&msg, &note, 1)) continue;
                    ArgListRef list(
                        reinterpret_cast<CLiveEvent*>(note[0])->PopArgList(static_cast<int>(note[1])));
                }
                // Must run before the queue goes out of scope, as other threads keep firing at it.
                // It also releases lists whose notifications were not handled in the 20 rounds.
                ev.UnsubscribeQueue(&queue);
            }
        });
    }
    core::OsEvent handle;
    // Subscribed before the firing threads start, so every firing has at least this receiver, even
    // while no worker is subscribed.
    int handle_id = ev.SubscribeEvent(&handle);
    threads.emplace_back([&] {
        // A waiter that takes its lists and releases them on its own thread.
        while (!stop) {
            if (handle.WaitFor(std::chrono::milliseconds(1))) {
                while (ArgList* list = ev.PopArgList(handle_id)) list->Release();
            }
        }
    });
    std::vector<std::thread> firers;
    for (int f = 0; f < kFirers; ++f) {
        firers.emplace_back([&] {
            for (int i = 0; i < kFiresEach; ++i) {
                ev.Fire(TrackedList(&freed));
                ++fired;
            }
        });
    }
    for (auto& t : firers) t.join();
    // Set only after all firing threads have finished, so the receivers stay active throughout the
    // firing.
    stop = true;
    for (auto& t : threads) t.join();
    // Releases lists the waiter had not popped when it stopped. Without this the count could fall
    // short of 4 * 400 = 1600.
    ev.Unsubscribe(handle_id);
    EXPECT_EQ(ev.GetSubscriptionCount(), 0u);
    EXPECT_EQ(freed, kFirers * kFiresEach);
}

}  // namespace
