#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/live_event.h"
#include "core/os_event.h"

namespace live_event_handover_test {

struct Counted {
    std::atomic<int>* freed;
};
void FreeCounted(std::intptr_t value) {
    auto* c = reinterpret_cast<Counted*>(value);
    c->freed->fetch_add(1);
    delete c;
}

// Both threads on one processor: the receiver, woken while the firing thread still holds the
// event's lock, then runs the moment that lock is released, in the gap before Fire returns.
void ShareOneProcessor(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(thread, sizeof set, &set);
}

// The sole receiver of a private event (a window waiting for the answer of its own request)
// hands each list it pops on to a second event: the second firing's copy takes the owned
// values, and the popped list is deleted without releasing. That is sound only if nobody else
// still holds the popped list, the firing thread included: the receiver pops as soon as it is
// told, often before the Fire that told it has returned. Every owned value is freed once.
TEST(LiveEventHandOver, TheSoleReceiverMayHandItsListOnBeforeTheFireReturns) {
    CLiveEvent result("HandOver::Result");
    CLiveEvent onward("HandOver::Onward");  // no receiver: its firing frees the values at once
    core::OsEvent told;
    const int id = result.SubscribeEvent(&told);
    std::atomic<int> freed{0};
    constexpr int kFires = 2000;

    const int cpu = sched_getcpu() < 0 ? 0 : sched_getcpu();
    cpu_set_t before;
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    ShareOneProcessor(pthread_self(), cpu);
    std::thread receiver([&] {
        ShareOneProcessor(pthread_self(), cpu);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int handed = 0;
        while (handed < kFires && std::chrono::steady_clock::now() < deadline) {
            if (!told.WaitFor(std::chrono::milliseconds(5))) continue;
            while (ArgList* list = result.PopArgList(id)) {
                onward.Fire(*list);
                delete list;
                ++handed;
            }
        }
    });
    for (int i = 0; i < kFires; ++i) {
        ArgList list;
        list.Push(static_cast<std::intptr_t>(i));
        list.PushOwned(reinterpret_cast<std::intptr_t>(new Counted{&freed}), &FreeCounted);
        result.Fire(list);
    }
    receiver.join();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    EXPECT_EQ(freed, kFires);
    EXPECT_EQ(result.GetPendingCount(id), 0u);
}

}  // namespace live_event_handover_test
