// Cost of one delivery of a named event to listener-queue subscribers: a firing with one
// owned argument to 1, 10 and 100 worker mailboxes.
//   FireAndReceive: the firing plus each receiver's wait, pop and release (what a delivery
//   costs end to end, on one thread).
//   FireOnly: the firing alone, into the same empty mailboxes; they are drained after it,
//   outside the timed part, so both lines fire at the same queue depth (none) and differ only
//   by the receiving. Both are timed by hand with the same clock pair around each round.
// Items per second are deliveries (firings times subscribers). The ratio lines at the end
// read "fire only / fire and receive": the share of a delivery that is the firing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/listener_queue.h"
#include "core/live_event.h"
#include "../ratio_lines.h"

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

using Clock = std::chrono::steady_clock;

void BM_FireAndReceive(benchmark::State& state) {
    Subscribers subs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        subs.event.Fire(MakeArgs());
        subs.Drain();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FireAndReceive)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Repetitions(5);

void BM_FireOnly(benchmark::State& state) {
    Subscribers subs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        subs.event.Fire(MakeArgs());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        subs.Drain();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FireOnly)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    for (const char* n : {"1", "10", "100"}) {
        const std::string label = std::string("fire only / fire and receive, ") + n + " mailboxes (medians)";
        ratios.Print(label.c_str(), std::string("BM_FireOnly/") + n, std::string("BM_FireAndReceive/") + n,
                     "the firing's share of a delivery");
    }
    return 0;
}
