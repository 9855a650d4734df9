// DBPending<Out>: what an N call writes, owned so that it cannot be read or dropped before
// its wait.
//
// An N function (db_dispatch.h) queues a command that writes into something its caller
// handed over and returns before the command ran: reading that output at once reads an empty
// or half-written row, and letting it go out of scope leaves the database thread writing
// into memory that is gone. A DBPending owns the output on the heap, hands its address to
// the N call, and waits for the database queue before the output can be read (Get, *, ->)
// and when it is dropped. So the only way to the output passes through the wait.
//
//     DBPending<CT_AlbumInfo> album([&](CT_AlbumInfo* row) {
//         return DBGetAlbumInfoFromAlbumGuid(guid, row);
//     });
//     if (const CT_AlbumInfo* row = album.Get()) ...   // waited; null when the post or wait failed
//
// The N functions keep their signatures for callers that queue on purpose (several posts
// before one wait, a store queued under a lock and waited for after it). A DBPending may also
// be made empty and posted later, so that it outlives a lock the post is made under: the
// wait then comes when it is read or dropped, after the lock was let go.
//
// Threading: one thread uses a DBPending (the poster); never on the database thread or
// inside a database command (its wait would be refused, db_dispatch.h). Ownership: the
// output belongs to the DBPending; a moved-from one holds nothing and waits for nothing. When
// the wait fails (refused, or the work failed), the command may still be queued: the output
// then goes to a command queued behind it, which frees it once the queue has passed it.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "core/live_cmd.h"
#include "database/db_dispatch.h"

template <class Out>
class DBPending {
  public:
    DBPending() = default;
    // Posts at once (see Post).
    template <class PostFn>
    explicit DBPending(PostFn&& post) {
        Post(std::forward<PostFn>(post));
    }
    ~DBPending() { Wait(); }
    DBPending(DBPending&& other) noexcept { *this = std::move(other); }
    DBPending& operator=(DBPending&& other) noexcept {
        if (this != &other) {
            Wait();
            out_ = std::move(other.out_);
            state_ = other.state_;
            other.state_ = State::kEmpty;
        }
        return *this;
    }
    DBPending(const DBPending&) = delete;
    DBPending& operator=(const DBPending&) = delete;

    // Makes a fresh output and lets `post` (bool(Out*): an N call) queue the command that
    // fills it; false when it could not be made or the call refused it (nothing to wait for
    // then). What was posted before is waited for first.
    template <class PostFn>
    bool Post(PostFn&& post) {
        Wait();
        state_ = State::kFailed;
        try {
            out_ = std::make_unique<Out>();
        } catch (const std::bad_alloc&) {
            out_.reset();
            return false;
        }
        if (!post(out_.get())) return false;
        state_ = State::kQueued;
        return true;
    }
    // Waits for the queue once, when something is queued; true when the output is there to
    // read (posted and waited for, without a failure).
    bool Wait() {
        if (state_ != State::kQueued) return state_ == State::kReady;
        if (DBWaitForQueue()) {
            state_ = State::kReady;
            return true;
        }
        state_ = State::kFailed;
        FreeAfterQueue();
        return false;
    }
    // The output once waited for; null when nothing was posted, or the post or wait failed.
    Out* Get() { return Wait() ? out_.get() : nullptr; }
    explicit operator bool() { return Get() != nullptr; }
    Out& operator*() { return *Get(); }
    Out* operator->() { return Get(); }

  private:
    // Lets go of the output only once the database thread has passed the command that writes
    // into it: a command queued behind it takes the output over. A dispatcher that refuses the
    // post runs nothing any more (what was queued went with its queue), and the output goes now.
    void FreeAfterQueue() {
        std::shared_ptr<Out> later(std::move(out_));
        g_DBDispatch.Post(new CLiveFunctionCmd([later] {}));
    }

    enum class State { kEmpty, kQueued, kReady, kFailed };
    std::unique_ptr<Out> out_;
    State state_ = State::kEmpty;
};
