// CTransferRateMeter: the transfer rate shown for every upload and download. Bytes are
// counted as they move; at most every 501 ms the period's bytes and length become a sample,
// and the rate is the bytes of the last 20 samples over their time, in bytes per second.
//
// Threading: AddBytes from the thread moving the bytes, GetRate from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class CTransferRateMeter {
  public:
    // Milliseconds from any fixed start; a steady clock unless a test gives its own.
    using TickFn = std::function<std::uint64_t()>;
    static constexpr std::uint64_t kSamplePeriodMs = 501;
    static constexpr std::size_t kMaxSamples = 20;

    explicit CTransferRateMeter(TickFn tick = nullptr);

    void AddBytes(std::int64_t count);
    // The rate computed at the last sample (0 before the first).
    double GetRate() const;

    // Replaces the clock and restarts the current period from its present tick.
    void TEST_SetClock(TickFn tick);

  private:
    struct Sample {
        std::uint64_t ms;
        std::int64_t bytes;
    };

    mutable std::mutex mutex_;  // guards everything below
    TickFn tick_;
    std::deque<Sample> samples_;
    std::uint64_t period_start_ = 0;
    std::int64_t period_bytes_ = 0;
    double rate_ = 0.0;
};
