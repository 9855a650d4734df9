// The picture chooser's rules without windows: its button states, and reading a folder on a
// worker (listing, matching against the database's rows, registering new and changed files).
//
// Reading a folder (FolderReadJob): the folder is registered (its path GUID), listed (names
// starting with ".", non-regular files and names the library does not read by extension are
// left out), the database's rows of the folder fetched at once (or the records kept from the
// folder's last read handed over, see ForgetKeptFolderRecords), and every file matched by
// name: unchanged (same FI_Date: the row's GUID), changed (other FI_Date: the row's GUID, the
// row rewritten, verified again and its stored thumbnail dropped, its albums marked changed,
// as the services ask) or new (a new GUID). The records reach the
// UI in batches, the first screenful before anything is written, so the dialog fills while
// the new rows are still being added (in batches, one transaction each). Cancel (another
// folder, the dialog closing) stops between files; what was registered stays.
//
// Updates reach the UI thread only as a post to the window's target (platform::PostToUiThread
// without one), one post outstanding.
//
// Threading: FolderReadJob's Start/Cancel/Join/SetListener on the UI thread; Run on the
// calling thread (never the database thread).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_dispatch.h"

#include "database/db_tables.h"

namespace dialogs {

struct ChooserButtonStates {
    bool view = false;
    bool add_selected = false;
    bool add_all = false;
    bool remove_selected = false;
    bool remove_all = false;
    bool finish = false;
};
ChooserButtonStates ComputeChooserButtons(int folder_items, int folder_selected, int album_items,
                                          int album_selected);

// Match states of a folder file.
enum class FileMatch { kUnmatched = 0, kUnchanged = 1, kChanged = 2, kNew = 3 };

// The first batch (a screenful of the largest list) goes out before anything is written.
inline constexpr std::size_t kChooserFirstBatch = 48;
inline constexpr std::size_t kChooserBatch = 500;
// The most records the UI takes in one post.
inline constexpr std::size_t kChooserUiBatch = 100;

struct ChooserFolderBatch {
    std::vector<std::unique_ptr<CT_FileInfo>> records;  // in name order
    bool listed = false;      // every record of the folder has been handed over
    bool registered = false;  // and every new or changed one is written: the read is over
    std::string folder_guid;
};

struct ChooserReadServices {
    std::function<bool(std::string* machine, std::string* local_client)> read_identity;
    // Told (on the worker) after the records were matched, before registration starts.
    std::function<void()> matched;
    // A changed file's rewritten row is verified at once (its size and MD5 read again).
    bool verify_changed = false;
    // And the albums that hold a changed file are marked changed (stamped, stored, their cards
    // drawn again) and, when one of them is shared, the contacts are told once the folder is
    // registered.
    bool mark_changed_albums = false;
};

class FolderReadJob : public std::enable_shared_from_this<FolderReadJob> {
  public:
    // `type_map`: FI_TypeMap of new records (the new album's content map).
    static std::shared_ptr<FolderReadJob> Create(std::string folder, std::string type_map,
                                                 ChooserReadServices services = {});
    ~FolderReadJob();

    // Updates go to `target` as message `msg` (the window then calls Deliver); without a
    // target they go through platform::PostToUiThread.
    void SetTarget(std::shared_ptr<platform::IWindowTarget> target, unsigned msg);
    // On the UI thread: hands the pending update to the listener.
    void Deliver();
    void SetListener(std::function<void(ChooserFolderBatch)> listener);
    bool Start();
    void Cancel() { cancel_ = true; }
    bool IsCancelled() const { return cancel_; }
    void Join();
    void Run();
    // The pending batch (tests, when no listener is set).
    ChooserFolderBatch TakeBatch();
    const std::string& folder() const { return folder_; }

  private:
    FolderReadJob(std::string folder, std::string type_map, ChooserReadServices services);
    void Publish(std::vector<std::unique_ptr<CT_FileInfo>> records, bool listed, bool registered,
                 const std::string& folder_guid);
    void PostLocked();  // with mutex_ held
    // Hands over the kept records of `folder` when they still stand (see KeptFolder in the
    // source); false, with nothing done, when the folder must be read.
    bool HandOverKept(const std::string& database, const std::string& folder, const std::string& folder_guid,
                      const struct stat& folder_st, const std::vector<std::pair<std::string, struct stat>>& files);

    std::string folder_;
    std::string type_map_;
    ChooserReadServices services_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
    std::mutex mutex_;  // guards pending_ and post_pending_
    ChooserFolderBatch pending_;
    bool post_pending_ = false;
    std::shared_ptr<platform::IWindowTarget> target_;
    unsigned target_msg_ = 0;
    std::function<void(ChooserFolderBatch)> listener_;  // UI thread only
};

// The records of the folders read lately (the last four, 40,000 records at most, packed) are
// kept for the process, across dialogs: a later read of one of them hands copies over (after
// listing the folder) instead of reading every row again, while the folder and each of its
// files keep their inode, size and times, and no write has moved the folder's rows since
// (database/folder_row_stamps.h). A read that finds them stale reads the rows and keeps
// them anew. ForgetKeptFolderRecords lets go of them all.
void ForgetKeptFolderRecords();
// How many reads handed kept records over; for tests.
std::uint64_t TEST_KeptFolderUses();

// Verifies a chosen picture: its size, depth and MD5 read from the file (the sized decoder,
// no pixels) and written to its row; `row` gets the result. False when it cannot be read.
// Waits for the database: never on the UI or database thread.
bool VerifyPicture(CT_FileInfo* row);
// Whether a record still needs verifying (a size not known or no 32-digit MD5).
bool NeedsVerifying(const CT_FileInfo& row);

}  // namespace dialogs
