// FolderWatcher: tells which picture files appeared, changed, moved or went in a set of
// folders, from the kernel's inotify events, one non-recursive watch per folder.
//
// A file counts once it is complete: when it is closed after writing or moved in, never at
// its creation (a half-copied file is not reported until its writer closes it). The two
// halves of a move are paired by their cookie: a move between watched folders is a
// rename; a half whose partner never comes (the file went to, or came from, a folder not
// watched) is reported as a deletion or an addition. When the kernel's queue overflows,
// events were lost and a full rescan is asked for. Folders themselves (created, removed,
// renamed inside a watched one) are not reported.
//
// Threading: the watcher reads events on a thread of its own ("FolderWatcher") and calls
// the sink there, one event at a time. Watch/Stop from the owner's thread; Stop joins the
// thread, so a sink must never wait for the owner's thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pictures {

struct FolderChange {
    enum Kind {
        kAdded = 1,        // closed after writing, or moved in from an unwatched folder
        kDeleted = 2,      // deleted, or moved out to an unwatched folder
        kUpdated = 3,      // its attributes (times) changed
        kRenamed = 4,      // moved from `path` to `new_path`, both in watched folders
        kOverflow = 6,     // events were lost: rescan everything
    };
    Kind kind;
    std::string path;      // full path of the file; empty for kOverflow
    std::string new_path;  // kRenamed only
};

class FolderWatcher {
  public:
    using Sink = std::function<void(const FolderChange&)>;

    FolderWatcher() = default;
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches the folders (paths with or without a trailing "/"), replacing any earlier
    // set, and starts the thread. Folders that cannot be watched are returned in `failed`
    // (may be null); false when inotify itself cannot be had.
    bool Watch(const std::vector<std::string>& folders, Sink sink, std::vector<std::string>* failed);
    // Ends the watches and the thread; nothing is reported afterwards.
    void Stop();
    bool IsWatching() const { return fd_ >= 0; }

  private:
    void Run();
    void Deliver(const FolderChange& change);

    int fd_ = -1;
    int wake_[2] = {-1, -1};  // a pipe that ends the thread's wait
    std::thread thread_;
    Sink sink_;
    std::map<int, std::string> folders_;  // watch descriptor -> folder with "/"; read by the thread only after Watch
};

}  // namespace pictures
