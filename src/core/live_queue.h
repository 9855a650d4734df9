// A named queue of commands (CLiveCmd) drained by one DispatchThread: "<DB_DISPATHCER>",
// "<WF_DISPATHCER>", "<IM_DISPATCHER>". Push appends at the tail, PushFront puts a command
// before everything queued; the queue's own auto-reset event is set by every push, and one
// signal may stand for several pushes (the dispatch thread drains the whole queue per
// wake-up). The name only identifies the queue: two queues with the same name share nothing.
//
// Ownership: the queue holds pointers. Auto-delete commands belong to the queue once
// pushed; others stay their posters'. A refused push (false) leaves the command with the
// caller. Owners stop the dispatch thread and drain the queue before closing it.
//
// Threading: any thread may push; exactly one dispatch thread pops. The lock guards the
// list only; commands execute outside it, so a command may push onto its own queue.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/live_cmd.h"
#include "core/os_event.h"

class CLiveQueue {
  public:
    explicit CLiveQueue(std::string name);
    virtual ~CLiveQueue();
    CLiveQueue(const CLiveQueue&) = delete;
    CLiveQueue& operator=(const CLiveQueue&) = delete;

    // Appends `cmd` and sets the event. False (nothing queued) for a null command, a closed
    // queue, or when memory runs out.
    bool Push(CLiveCmd* cmd);
    // The same, at the head: `cmd` runs before everything already queued.
    bool PushFront(CLiveCmd* cmd);
    // Appends `first` and then `second` at once, with one set of the event: the dispatch
    // thread finds both on the same wake-up (a call and the signal its caller waits for).
    // False (neither queued) as for Push.
    bool PushPair(CLiveCmd* first, CLiveCmd* second);
    // Removes and returns the head command; null when empty.
    CLiveCmd* Pop();
    int GetCount() const;
    // The event the dispatch thread waits on; null once the queue is closed.
    core::OsEvent* GetEvent() const;
    // Removes every queued command without running it: auto-delete commands (which belong
    // to the queue) are deleted, the others are left to their posters. Later pushes are
    // refused and GetEvent answers null. A dispatch thread waiting on the queue wakes up.
    void Close();
    // True when a queued command satisfies `match` (called under the queue's lock; it must
    // not touch the queue). The image dispatcher's check for a request that is already
    // waiting is built on it.
    bool HasPending(const std::function<bool(const CLiveCmd&)>& match) const;

    const std::string& GetName() const { return name_; }

  private:
    bool Insert(CLiveCmd* cmd, bool at_front);

    const std::string name_;
    mutable std::mutex mutex_;    // guards list_
    std::deque<CLiveCmd*> list_;  // head = next to run
    std::atomic<bool> closed_{false};
    // Lives as long as the queue, so that a dispatch thread still waiting when the queue is
    // closed wakes up on a valid object.
    const std::unique_ptr<core::OsEvent> event_;
};
