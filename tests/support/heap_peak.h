// The heap a piece of work holds at its height: the bytes the allocator has handed out and not
// taken back, sampled every millisecond on a thread of its own while the work runs, less what
// was held when the sampling began. The allocator's own count (the sanitizers' under them, the
// C library's otherwise), so freed memory the allocator keeps does not count, nor does memory
// that is not the heap's.
//
// Threading: made and read on one thread; the sampling thread is its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator count (their header comes with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testsupport {

inline std::size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

class HeapPeak {
  public:
    HeapPeak()
        : base_(LiveHeapBytes()), peak_(base_), thread_([this] {
              while (!stop_) {
                  Sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~HeapPeak() { Stop(); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // The most held above the start since then; the sampling ends.
    std::size_t Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            Sample();
        }
        return peak_ > base_ ? peak_ - base_ : 0;
    }

  private:
    void Sample() { peak_ = std::max<std::size_t>(peak_, LiveHeapBytes()); }

    const std::size_t base_;
    std::atomic<std::size_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
