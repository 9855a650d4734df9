// Round trip of the synchronous call pattern: a command posted to a dispatch thread,
// followed by a signal command the caller waits for; beside it, the bare hand-off the
// pattern is built from (one mutex, one condition variable, a worker thread answering).
//
//   build/bench/bench/runtime/bench_runtime --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/dispatch_thread.h"
#include "core/live_queue.h"
#include "core/os_event.h"
#include "core/thread_pool.h"

namespace {

// The floor: request and answer through a mutex and a condition variable.
void BM_BareHandoff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    bool request = false;
    bool answer = false;
    bool quit = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return request || quit; });
            if (quit) return;
            request = false;
            answer = true;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        request = true;
        cv.notify_all();
        cv.wait(lock, [&] { return answer; });
        answer = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    cv.notify_all();
    worker.join();
}
BENCHMARK(BM_BareHandoff)->UseRealTime();

class NoopCmd : public CLiveCmd {
  public:
    int Execute() override {
        benchmark::ClobberMemory();
        return 1;
    }
};

class SignalCmd : public CLiveCmd {
  public:
    SignalCmd() { SetAutoDelete(false); }
    int Execute() override { return event.Set() ? 1 : 0; }
    core::OsEvent event;
};

// A dispatcher built as the database's is: one pool thread running a DispatchThread.
struct Dispatcher {
    Dispatcher() : queue("<DB_DISPATHCER>") {
        void* params[] = {&queue};
        pool.Init(1, 1, params, "bench-dispatch");
        pool.Enqueue(&worker, &queue);
    }
    ~Dispatcher() {
        worker.Stop();
        pool.Shutdown();
    }
    // The caller's wait: a fresh signal command (and its event) per call, as a DB function does.
    void WaitForQueue() {
        auto signal = std::make_unique<SignalCmd>();
        queue.Push(signal.get());
        signal->event.Wait();
    }
    CLiveQueue queue;
    DispatchThread worker;
    CGrowableThreadPool pool;
};

void BM_DispatchSignalOnly(benchmark::State& state) {
    Dispatcher d;
    for (auto _ : state) d.WaitForQueue();
}
BENCHMARK(BM_DispatchSignalOnly)->UseRealTime();

void BM_DispatchCommandAndSignal(benchmark::State& state) {
    Dispatcher d;
    for (auto _ : state) {
        d.queue.Push(new NoopCmd);
        d.WaitForQueue();
    }
}
BENCHMARK(BM_DispatchCommandAndSignal)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
