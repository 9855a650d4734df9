// Cost of one delivery of a named event to listener-queue subscribers: a firing with one
// owned argument to 1, 10 and 100 worker mailboxes.
//   FireAndReceive: the firing plus each receiver's wait, pop and release (what a delivery
//   costs end to end, on one thread).
//   FireOnly: the firing alone; the mailboxes are drained outside the timed part.
// Items per second are deliveries (firings times subscribers).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/listener_queue.h"
#include "core/live_event.h"

namespace {

constexpr unsigned kMsg = 0xC100;

void FreeInt(std::intptr_t value) {
    delete reinterpret_cast<int*>(value);
}

ArgList MakeArgs() {
    ArgList args;
    args.Push(7);
    args.PushOwned(reinterpret_cast<std::intptr_t>(new int(1)), &FreeInt);
    return args;
}

struct Subscribers {
    explicit Subscribers(int n) : event("BenchEvent") {
        for (int i = 0; i < n; ++i) {
            queues.push_back(std::make_unique<CLiveListenerQueue>());
            event.SubscribeQueue(queues.back().get(), kMsg, 0);
        }
    }
    ~Subscribers() {
        for (auto& q : queues) event.UnsubscribeQueue(q.get());
    }
    void Drain() {
        unsigned msg = 0;
        ArgList note;
        for (auto& q : queues) {
            while (q->Wait(&msg, &note, 0)) {
                ArgList* list = reinterpret_cast<CLiveEvent*>(note[0])->PopArgList(static_cast<int>(note[1]));
                benchmark::DoNotOptimize(list);
                list->Release();
            }
        }
    }
    CLiveEvent event;
    std::vector<std::unique_ptr<CLiveListenerQueue>> queues;
};

void BM_FireAndReceive(benchmark::State& state) {
    Subscribers subs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        subs.event.Fire(MakeArgs());
        subs.Drain();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FireAndReceive)->Arg(1)->Arg(10)->Arg(100);

void BM_FireOnly(benchmark::State& state) {
    constexpr int kBatch = 256;
    Subscribers subs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) subs.event.Fire(MakeArgs());
        state.PauseTiming();
        subs.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_FireOnly)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
