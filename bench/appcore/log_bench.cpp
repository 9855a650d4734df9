// The program log under load: one line appended by one thread, by several threads at once,
// and when the buffer is full (every append then also ages out old text).
#include <benchmark/benchmark.h>

#include "core/log_window.h"

namespace {

CLogWnd& SharedLog() {
    static CLogWnd log;
    return log;
}

void BM_LogLine(benchmark::State& state) {
    CLogWnd& log = SharedLog();
    if (state.thread_index() == 0) log.SetCapacity(static_cast<std::size_t>(state.range(0)));
    int i = 0;
    for (auto _ : state)
        log.Printf("Peer %s answered request %d in %d ms\n", "ABCDEF0123456789ABCDEF0123456789", ++i, 42);
    state.SetItemsProcessed(state.iterations());
}
// The default buffer, and a small one that is full all the time.
BENCHMARK(BM_LogLine)->Arg(CLogWnd::kDefaultCapacity)->Arg(64 * 1024)->Threads(1)->Threads(4)->UseRealTime();

void BM_ReaderFollows(benchmark::State& state) {
    CLogWnd log;
    std::uint64_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) log.Printf("line %d\n", i);
        benchmark::DoNotOptimize(log.TextSince(seen, &seen));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ReaderFollows);

}  // namespace

BENCHMARK_MAIN();
