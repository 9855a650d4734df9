// Small helpers for the runtime's concurrency tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/live_cmd.h"
#include "core/os_event.h"

namespace testrt {

// A door that stays open once opened.
class Gate {
  public:
    void Open() { event_.Set(); }
    void Pass() { event_.Wait(); }
    bool PassWithin(int ms) { return event_.WaitFor(std::chrono::milliseconds(ms)); }

  private:
    core::OsEvent event_{core::OsEvent::Mode::kManualReset};
};

// Records the order in which commands ran, thread-safely.
class Journal {
  public:
    void Add(int id) {
        std::lock_guard<std::mutex> lock(mutex_);
        ids_.push_back(id);
    }
    std::vector<int> Ids() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> ids_;
};

// A command that runs `fn` and counts its destruction.
class FnCmd : public CLiveCmd {
  public:
    FnCmd(std::function<void()> fn, std::atomic<int>* deleted = nullptr)
        : fn_(std::move(fn)), deleted_(deleted) {}
    ~FnCmd() override {
        if (deleted_) ++*deleted_;
    }
    int Execute() override {
        fn_();
        return 1;
    }

  private:
    std::function<void()> fn_;
    std::atomic<int>* deleted_;
};

// Polls `cond` for up to five seconds; used only to wait for an expected state.
inline bool WaitUntil(const std::function<bool()>& cond) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testrt
