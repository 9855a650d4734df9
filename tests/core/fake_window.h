// A window as the event bus sees it, for headless tests. Messages posted to it are queued per
// window and handled by `handler` on the UI thread (the platform::QueueUiDispatcher the test
// installs and drains), the way a toolkit window handles its posted messages. Close() turns it
// into a window that is gone: what was queued is dropped and later posts answer false.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui_dispatch.h"

class FakeWindow : public platform::IWindowTarget, public std::enable_shared_from_this<FakeWindow> {
  public:
    using Handler = std::function<void(unsigned msg, std::intptr_t wparam, std::intptr_t lparam)>;

    static std::shared_ptr<FakeWindow> Create(Handler handler) {
        return std::shared_ptr<FakeWindow>(new FakeWindow(std::move(handler)));
    }

    bool Post(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) override {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return false;
            queue_.push_back(Message{msg, wparam, lparam});
            wake = !wake_pending_;
            wake_pending_ = true;
        }
        if (wake && !platform::PostToUiThread([w = weak_from_this()] {
                if (auto self = w.lock()) self->Wake();
            })) {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.clear();
            closed_ = true;
            return false;
        }
        return true;
    }

    void DispatchPending() override { Drain(); }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        queue_.clear();
    }

    std::size_t Queued() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

  private:
    struct Message {
        unsigned msg;
        std::intptr_t wparam;
        std::intptr_t lparam;
    };

    explicit FakeWindow(Handler handler) : handler_(std::move(handler)) {}

    void Wake() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_pending_ = false;
        }
        Drain();
    }

    void Drain() {
        for (;;) {
            Message m;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (closed_ || queue_.empty()) return;
                m = queue_.front();
                queue_.pop_front();
            }
            handler_(m.msg, m.wparam, m.lparam);
        }
    }

    Handler handler_;
    mutable std::mutex mutex_;  // guards queue_, closed_ and wake_pending_
    std::deque<Message> queue_;
    bool closed_ = false;
    bool wake_pending_ = false;
};
