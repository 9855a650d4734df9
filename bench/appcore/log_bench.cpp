// The program log under load: one line appended by one thread and by four threads at once,
// into a buffer with room left (the default size, the run kept short enough never to fill it)
// and into a small buffer that is full from the first line (every append then also ages out
// the oldest quarter now and then). Each run starts from a fresh log, so the "room" lines never
// reach the full state the other lines measure. The ratio lines at the end read "full / room":
// how many times dearer a line is once the buffer is full (1.0 means filling costs nothing).
#include <benchmark/benchmark.h>

#include <memory>

#include "core/log_window.h"
#include "../ratio_lines.h"

namespace {

constexpr std::size_t kFullCapacity = 64 * 1024;
// About 70 bytes a line: 24,000 lines (1.7 MB) stay below the default 2 MB buffer.
constexpr int kRoomLines = 24000;

std::unique_ptr<CLogWnd> g_log;  // made afresh by thread 0 before the threads start together

void AppendLines(benchmark::State& state) {
    const std::size_t capacity = static_cast<std::size_t>(state.range(0));
    if (state.thread_index() == 0) {
        g_log = std::make_unique<CLogWnd>();
        g_log->SetCapacity(capacity);
        // The small buffer is full before the first timed line.
        if (capacity == kFullCapacity)
            for (std::size_t i = 0; i < 2 * kFullCapacity / 64; ++i) g_log->Printf("%062d\n", 0);
    }
    int i = 0;
    for (auto _ : state)
        g_log->Printf("Peer %s answered request %d in %d ms\n", "ABCDEF0123456789ABCDEF0123456789", ++i, 42);
    state.SetItemsProcessed(state.iterations());
}

void BM_LogLine_Room(benchmark::State& state) { AppendLines(state); }
void BM_LogLine_Full(benchmark::State& state) { AppendLines(state); }

// Lines per thread: the same total either way, under the default buffer's size.
BENCHMARK(BM_LogLine_Room)->Name("BM_LogLine_Room/threads1")->Arg(CLogWnd::kDefaultCapacity)
    ->Threads(1)->Iterations(kRoomLines)->UseRealTime();
BENCHMARK(BM_LogLine_Room)->Name("BM_LogLine_Room/threads4")->Arg(CLogWnd::kDefaultCapacity)
    ->Threads(4)->Iterations(kRoomLines / 4)->UseRealTime();
BENCHMARK(BM_LogLine_Full)->Name("BM_LogLine_Full/threads1")->Arg(kFullCapacity)
    ->Threads(1)->Iterations(kRoomLines)->UseRealTime();
BENCHMARK(BM_LogLine_Full)->Name("BM_LogLine_Full/threads4")->Arg(kFullCapacity)
    ->Threads(4)->Iterations(kRoomLines / 4)->UseRealTime();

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    g_log.reset();
    ratios.Print("log line, full / room, one thread", "BM_LogLine_Full/threads1", "BM_LogLine_Room/threads1",
                 "times dearer once the buffer is full");
    ratios.Print("log line, full / room, four threads", "BM_LogLine_Full/threads4", "BM_LogLine_Room/threads4",
                 "times dearer once the buffer is full");
    return 0;
}
