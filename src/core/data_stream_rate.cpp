/*
 * Turns byte counts into a moving average: AddBytes gathers bytes until a period is long enough,
 * stores it as a sample and recomputes the rate, so GetRate keeps its last value while no bytes
 * arrive.
 */
#include "core/data_stream_rate.h"

#include <chrono>

namespace {

std::uint64_t SteadyTickMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

CTransferRateMeter::CTransferRateMeter(TickFn tick) : tick_(tick ? std::move(tick) : TickFn(SteadyTickMs)) {
    period_start_ = tick_();
}

void CTransferRateMeter::AddBytes(std::int64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    period_bytes_ += count;
    const std::uint64_t now = tick_();
    const std::uint64_t elapsed = now - period_start_;
    if (elapsed < kSamplePeriodMs) return;
    samples_.push_back({elapsed, period_bytes_});
    if (samples_.size() > kMaxSamples) samples_.pop_front();
    std::uint64_t ms = 0;
    std::int64_t bytes = 0;
    for (const Sample& s : samples_) {
        ms += s.ms;
        bytes += s.bytes;
    }
    // Every stored period lasts at least 501 ms, so ms is never zero. Periods of 501 and 999 ms
    // with 3000 bytes together give 2000.0.
    rate_ = static_cast<double>(bytes) / static_cast<double>(ms) * 1000.0;
    period_bytes_ = 0;
    period_start_ = now;
}

double CTransferRateMeter::GetRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

void CTransferRateMeter::TEST_SetClock(TickFn tick) {
    std::lock_guard<std::mutex> lock(mutex_);
    tick_ = tick ? std::move(tick) : TickFn(SteadyTickMs);
    // Ticks of two different clocks cannot be subtracted. Bytes already counted stay in the
    // period.
    period_start_ = tick_();
}
