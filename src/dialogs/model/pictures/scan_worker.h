// The folder scan into albums, run on a worker thread of its own: it walks a folder (and its
// sub-folders), files every picture the library reads by extension into an album named after
// its folder or its month, making the albums it needs, and reports what it did.
//
// What reaches the user-interface thread: ScanJob coalesces the worker's progress (folder,
// last album made, counts, previews of the thumbnails made, the end) into one pending update
// and tells the UI through the window's target (SetTarget; platform::PostToUiThread without
// one), at most one post outstanding, so a quick scan never floods the UI queue and a slow UI
// sees the newest state. The listener runs on the UI thread; a window gone before the post
// arrives only drops it.
//
// A write the database refuses for want of room (or any other failure to store) stops the
// scan at once: nothing after it could be stored either. It is told once, in the last update
// (ScanProgress::error); nothing that failed is counted or shown as made.
//
// Filing: a file is new (no record), changed (size or last-write time differ: its record is
// rewritten, its user fields kept, its stored thumbnail dropped) or unchanged (nothing
// written). Albums are found by their name as stored (40 characters), so a long folder name
// keeps one album on every rescan. Copy first (pictures on removable media): the picture is
// copied into the copies folder of its album; a file already there is used when it is the
// same file (size and MD5), else the copy takes a free name; copies go to a temporary name
// first and are renamed when complete (file_copies.h), and what killed copies left in a copies
// folder is removed once a run.
//
// Listing: names starting with "." are skipped; files must be regular (a link to one counts),
// directory links are never followed; entries are taken in name order.
//
// Threading: Start/Cancel/Join/SetListener on the UI thread; Run on the calling thread (it
// waits for the database thread, so never on it or on the UI thread in the program).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_dispatch.h"

#include "dialogs/model/pictures/scan_rules.h"
#include "pictures/bitmap.h"

class CBaseCollection;

namespace dialogs {

struct ScanParameters {
    std::string folder;
    bool by_folder = true;  // one album per folder, else one per month
    bool private_album = true;
    bool offline = false;
    bool adult = false;
    bool sub_dirs = true;
    bool make_thumbs = true;
    bool copy_first = false;
    int size_code = 0;    // ImageSelectMinSize
    int colour_code = 3;  // ImageSelectMinColours
    std::string copies_root;
};

// What the scan needs of the profile; DefaultScanServices reads the user's.
struct ScanServices {
    // MachineGUID and LocalClientGUID; false (or an empty user) and nothing is scanned.
    std::function<bool(std::string* machine, std::string* local_client)> read_identity;
    // The ignored folders' paths.
    std::function<std::vector<std::string>()> ignored_folders;
    // The user's albums collection (null: none to tell).
    std::function<CBaseCollection*()> albums;
    std::shared_ptr<IMountTable> mounts;
    // The current time as timestamp text ("%Y%m%d %H:%M:%S", UTC).
    std::function<std::string()> now;
    // Told (on the worker) after each picture filed; tests use it to act mid-scan.
    std::function<void(const std::string& path)> filed;
};
ScanServices DefaultScanServices();

// One update as the UI gets it: the latest texts and counts, the previews made since the
// last update.
struct ScanProgress {
    struct Preview {
        int slot = 0;  // 0..7, in turn
        pictures::Bitmap bitmap;
    };
    std::string folder;
    std::string last_album;  // display name of the last album made
    unsigned new_albums = 0;
    unsigned pictures = 0;
    std::vector<Preview> previews;
    bool finished = false;
    int change_count = 0;  // albums made + records written + links added
    // With `finished`: why the scan stopped early because its work could not be stored (the
    // message for the user), else "".
    std::string error;
};

class ScanJob : public std::enable_shared_from_this<ScanJob> {
  public:
    static std::shared_ptr<ScanJob> Create(ScanParameters params, ScanServices services);
    ~ScanJob();

    // Called on the UI thread with each update (null: updates are kept for TakeProgress).
    // Updates go to `target` as message `msg` (the window then calls Deliver); without a
    // target they go through platform::PostToUiThread.
    void SetTarget(std::shared_ptr<platform::IWindowTarget> target, unsigned msg);
    // On the UI thread: hands the pending update to the listener.
    void Deliver();
    void SetListener(std::function<void(ScanProgress)> listener);
    // Starts the worker; the last update has `finished` set.
    bool Start();
    // Asks the worker to stop after the current picture.
    void Cancel() { cancel_ = true; }
    bool IsCancelled() const { return cancel_; }
    void Join();
    // The scan itself, on the calling thread; the change count.
    int Run();
    // The pending update (tests, and a UI that polls).
    ScanProgress TakeProgress();
    int ChangeCount() const { return change_count_; }

  private:
    ScanJob(ScanParameters params, ScanServices services);
    struct Walk;
    void Publish(const std::function<void(ScanProgress&)>& change);

    ScanParameters params_;
    ScanServices services_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> change_count_{0};
    std::thread thread_;

    std::mutex mutex_;  // guards pending_ and post_pending_
    ScanProgress pending_;
    bool post_pending_ = false;
    std::shared_ptr<platform::IWindowTarget> target_;
    unsigned target_msg_ = 0;
    std::function<void(ScanProgress)> listener_;  // UI thread only
};

// The message for a scan stopped because the database could not store its work, from the
// engine's words (LastWorkFailure).
std::string ScanStoreFailureText(const std::string& engine_words);

// Copies `source` into `folder` for the scan and the copy commands: an existing file of the
// same name is used when it is the same file (size and MD5); otherwise the copy takes a free
// name. The copy is written under a temporary name and renamed when complete. `copied` gets
// the path of the file to use. False when nothing could be copied.
bool CopyIntoFolder(const std::string& source, const std::string& folder, std::string* copied);
// Same size and same MD5 (both readable).
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace dialogs
