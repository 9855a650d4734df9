// A stand-in for the program's UI-stall watchdog in the headless benchmarks: the calling
// thread plays the UI thread (a QueueUiDispatcher it drains), a probe thread posts a tick every
// 5 ms and each tick records how late the "UI thread" ran it. What the measured work posts
// to the UI (progress updates, batches) is handled by the same thread, so the worst lateness
// is the longest time the UI would have been kept from its events.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ui_dispatch.h"

namespace bench {

class UiStallProbe {
  public:
    UiStallProbe() { platform::SetUiDispatcher(&ui_); }
    ~UiStallProbe() { platform::SetUiDispatcher(nullptr); }

    // Runs the UI loop until `done` answers true; ticks measure it meanwhile.
    void RunUntil(const std::function<bool()>& done) {
        std::atomic<bool> stop{false};
        std::thread ticker([&] {
            while (!stop) {
                const auto posted = std::chrono::steady_clock::now();
                ui_.Post([this, posted] {
                    const double late =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count();
                    worst_ms_ = std::max(worst_ms_, late);
                    ++ticks_;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        while (!done()) ui_.WaitAndDrain(5);
        stop = true;
        ticker.join();
        ui_.DrainPending();
    }
    double worst_ms() const { return worst_ms_; }
    long ticks() const { return ticks_; }

  private:
    platform::QueueUiDispatcher ui_;
    double worst_ms_ = 0;
    long ticks_ = 0;
};

}  // namespace bench
