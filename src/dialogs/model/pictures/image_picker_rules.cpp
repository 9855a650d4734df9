/*
 * Normalises folder names and runs slow tasks one at a time on a worker thread, where only the
 * newest request counts. Each Run or Cancel raises a shared counter, and a token whose ticket no
 * longer equals it is cancelled.
 */
#include "dialogs/model/pictures/image_picker_rules.h"

namespace dialogs {

std::string WithTrailingSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

bool CLatestTaskRunner::Token::Cancelled() const {
    return !latest_ || latest_->load() != ticket_;
}

void CLatestTaskRunner::Token::Post(std::function<void()> fn) const {
    if (!post_ || Cancelled()) return;
    // Checked again when the function runs, as a newer request may arrive while it is queued. The
    // shared pointers are captured by value so that the check still works after the runner is
    // destroyed.
    post_([latest = latest_, alive = alive_, ticket = ticket_, fn = std::move(fn)] {
        if (*alive && latest->load() == ticket) fn();
    });
}

CLatestTaskRunner::CLatestTaskRunner(PostFn post)
    : post_(std::move(post)),
      latest_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      alive_(std::make_shared<bool>(true)) {}

CLatestTaskRunner::~CLatestTaskRunner() {
    *alive_ = false;
    // Raised before the join, so that a running task which polls Cancelled can end early.
    ++*latest_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        has_task_ = false;
        task_ = nullptr;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void CLatestTaskRunner::Run(Task task) {
    const std::uint64_t ticket = ++*latest_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces a task still waiting; there is one slot, not a queue.
        task_ = std::move(task);
        ticket_ = ticket;
        has_task_ = true;
    }
    if (!worker_.joinable()) worker_ = std::thread([this] { Loop(); });
    wake_.notify_one();
}

void CLatestTaskRunner::Cancel() {
    ++*latest_;
    std::lock_guard<std::mutex> lock(mutex_);
    has_task_ = false;
    task_ = nullptr;
}

void CLatestTaskRunner::Loop() {
    for (;;) {
        Task task;
        Token token;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || has_task_; });
            if (stop_) return;
            task = std::move(task_);
            task_ = nullptr;
            has_task_ = false;
            token.ticket_ = ticket_;
        }
        token.latest_ = latest_;
        token.alive_ = alive_;
        token.post_ = post_;
        // Runs without the mutex, so Run and Cancel need not wait for the task.
        if (task && !token.Cancelled()) task(token);
    }
}

}  // namespace dialogs
