// A unit of work for a dedicated thread (the database, the watched-folder scanner, image
// decoding). Commands are pushed onto a CLiveQueue and executed one at a time, in queue
// order, by the DispatchThread draining that queue.
//
// Ownership: a command marked auto-delete (the default) belongs to its queue as soon as it
// is pushed; the dispatch thread deletes it after Execute, so nobody may keep a pointer to
// it. A command with auto-delete off stays its poster's: the poster waits for it and then
// deletes it. The flag is read before Execute runs, so Execute cannot change the
// command's own fate.
//
// Threading: Execute runs on the dispatch thread. Set the flag before pushing.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

class CLiveCmd {
  public:
    CLiveCmd() = default;
    virtual ~CLiveCmd() = default;
    CLiveCmd(const CLiveCmd&) = delete;
    CLiveCmd& operator=(const CLiveCmd&) = delete;

    // The work. The result is not seen by the poster: commands report through the objects
    // they were given.
    virtual int Execute() = 0;

    bool GetAutoDelete() const { return auto_delete_; }
    void SetAutoDelete(bool on) { auto_delete_ = on; }

    // A number the owner of a queue may give the command when it is posted, to know later
    // which posts have run (0: none). Set before pushing; read by the dispatch thread.
    std::uint64_t GetStamp() const { return stamp_; }
    void SetStamp(std::uint64_t stamp) { stamp_ = stamp; }

  private:
    bool auto_delete_ = true;
    std::uint64_t stamp_ = 0;
};

// A command that runs a function (for work that needs no command class of its own, such as
// handing on what the commands before it in the queue read).
class CLiveFunctionCmd : public CLiveCmd {
  public:
    explicit CLiveFunctionCmd(std::function<void()> run) : run_(std::move(run)) {}
    int Execute() override {
        run_();
        return 1;
    }

  private:
    std::function<void()> run_;
};
