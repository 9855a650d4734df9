// Runs body(i) for every i in [0, n) on `threads` threads, each taking the next index as it
// becomes free (the benchmarks' file generation and cache warming).
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace bench {

template <class F>
void Parallel(int n, int threads, F&& body) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;) body(i);
        });
    for (auto& th : pool) th.join();
}

}  // namespace bench
