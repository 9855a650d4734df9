// The picture pickers' rules without their windows: a folder's name as they give it, and a
// worker that does a picker's slow work while the user may already have moved on.
//
// Threading: CLatestTaskRunner is made, asked and
// destroyed on the user-interface thread; its tasks run on its worker and hand results back
// through the given post function; a task asked later makes the earlier one stop and drops
// what it still posts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dialogs {

// `folder` with one trailing "/" ("" stays "").
std::string WithTrailingSlash(const std::string& folder);

class CLatestTaskRunner {
  public:
    // What a task sees of its request.
    class Token {
      public:
        // True once a newer task was asked for (or the runner is going): stop early.
        bool Cancelled() const;
        // Runs `fn` on the user-interface thread unless the task was cancelled by then.
        void Post(std::function<void()> fn) const;

      private:
        friend class CLatestTaskRunner;
        std::shared_ptr<std::atomic<std::uint64_t>> latest_;
        std::shared_ptr<bool> alive_;  // user-interface thread only
        std::function<void(std::function<void()>)> post_;
        std::uint64_t ticket_ = 0;
    };
    using Task = std::function<void(const Token& token)>;
    using PostFn = std::function<void(std::function<void()>)>;

    explicit CLatestTaskRunner(PostFn post);
    ~CLatestTaskRunner();  // cancels and waits for the running task
    CLatestTaskRunner(const CLatestTaskRunner&) = delete;
    CLatestTaskRunner& operator=(const CLatestTaskRunner&) = delete;

    void Run(Task task);
    // Cancels the running and waiting tasks.
    void Cancel();

  private:
    void Loop();

    PostFn post_;
    std::shared_ptr<std::atomic<std::uint64_t>> latest_;
    std::shared_ptr<bool> alive_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Task task_;                 // guarded by mutex_
    std::uint64_t ticket_ = 0;  // guarded by mutex_
    bool has_task_ = false;     // guarded by mutex_
    bool stop_ = false;         // guarded by mutex_
    std::thread worker_;
};

}  // namespace dialogs
