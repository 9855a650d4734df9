// Watched folders: each folder the user names feeds an album named after the folder's last
// path component ("/" itself gives "/"), holding every picture file directly inside it
// (subfolders are not scanned). The albums are kept current by full scans (after the
// watched list changes, and when the main window asks) and by the folder watcher's change
// events, each turned into a small scan command.
//
// All scan work runs on one queue, "<WF_DISPATHCER>", drained by the watched-folder thread
// at a priority below the UI thread's; nothing here makes the UI thread wait for a scan: PostWatchedFolderChange and
// PostWatchedFolderFullScan queue and return, and what follows a scan (scanning a changed
// folder, removing a file that went, telling the caller the count) runs on that thread.
//
// What a scan does to a file (new, or changed: its size or last-write time, both taken in
// UTC, differ from its record): it writes the file's record with the scanner's defaults,
// keeping the user's own fields of a changed picture (description, comment, rating,
// rotation); links it to the folder's album (made with the three AlbumScan settings when
// missing) and marks the album updated; and, when renditions are on, makes its thumbnail
// and find-alike signature from one decode (or the thumbnail alone, without signatures). An
// unchanged file touches nothing (its link is only checked). An unreadable file is skipped
// with a log line.
//
// Lifecycle: StartWatchedFolderDispatch at the per-user start (after the image queues);
// RegisterWatchedFolderNotifications once the main window is up; at shutdown
// DeregisterWatchedFolderNotifications, FlushWatchedFolderQueue, and after the image and
// database queues StopWatchedFolderDispatch.
//
// Threading: every function from any thread but the watched-folder thread and the database
// thread; the completion callbacks run on the watched-folder thread (post to the UI from
// there). The collections given must outlive the dispatcher (the global collections do).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/live_cmd.h"
#include "core/live_collection.h"
#include "pictures/command_thread.h"
#include "platform/thread_priority.h"

class CBaseCollection;
class CT_AlbumInfo;

namespace pictures {

// What a scan needs of the profile. The default reads the user's settings (AlbumScanPrivate,
// AlbumScanOffline, AlbumScanAdult, LocalClientGUID, MachineGUID) and the albums collection.
struct WatchedFolderEnvironment {
    struct AlbumDefaults {
        bool private_album = true;
        bool offline = false;
        bool adult = false;
        std::string local_client;
        std::string machine;
    };
    // False when the owner identifiers are missing (nothing can be recorded then).
    std::function<bool(AlbumDefaults*)> read_defaults;
    // The user's albums (null: none to tell); read when a scan needs it.
    std::function<CBaseCollection*()> albums;
    // Thumbnail and signature for every new or changed picture.
    bool make_renditions = true;
    // With make_renditions off, nothing; off alone, the thumbnail without the signature (from
    // a decode bounded to the thumbnail's own size).
    bool make_signatures = true;
};
// Replaces the environment (tests; an empty member falls back to the default).
void SetWatchedFolderEnvironment(WatchedFolderEnvironment environment);

// The kinds of a scan command.
enum WatchedChangeKind : std::uint32_t {
    kWFFileCreated = 1,   // added or rewritten: AddWatchedFile
    kWFFileDeleted = 2,   // RemoveWatchedFile
    kWFFileUpdated = 3,   // attributes changed: UpdateWatchedFile
    kWFFileRenamed = 4,   // RenameWatchedFile (old path, new path)
    kWFFolderUpdated = 5  // a watched folder changed as a whole: scan it
};

// The watched-folder dispatcher: one queue and one thread.
class WFDispatch {
  public:
    bool Start() { return thread_.Start(); }
    // Runs what is queued, then ends the thread; Start again at the next per-user start.
    // Scan commands wait only for the database thread, never for the UI thread.
    void Stop() { thread_.Stop(); }
    bool IsStarted() const { return thread_.IsStarted(); }
    // 0, or 2 when the start or the latest post failed.
    int GetLastError() const { return thread_.GetLastError(); }
    // Queues at the tail (an auto-delete command refused is deleted).
    bool Post(CLiveCmd* cmd) { return thread_.Post(cmd); }
    // Returns once everything queued before it has run; false when not started or when
    // called on the dispatcher's own thread.
    bool Flush() { return thread_.Flush(); }
    bool IsDispatchThread() const { return thread_.IsDispatchThread(); }

  private:
    // Below the window's thread: a scan of thousands of files would otherwise take a processor
    // from it as often as it asks for one. The window waits for this queue only at shutdown.
    CommandThread thread_{"<WF_DISPATHCER>", "WatchedFolders", platform::kBackgroundNiceness};
};

WFDispatch& GetWFDispatch();
bool StartWatchedFolderDispatch();
bool FlushWatchedFolderQueue();
void StopWatchedFolderDispatch();

// One change of one file or folder. After its kind's work: a changed watched folder is
// scanned whole; a file found gone is removed from every album (and from `collection`,
// when given) and its records deleted. `done` (may be null) gets the kind's result.
class CWFScanCmd : public CLiveCmd {
  public:
    CWFScanCmd(std::uint32_t kind, std::string path, std::string new_path, CBaseCollection* collection,
               std::function<void(int result)> done);
    int Execute() override;

  private:
    std::uint32_t kind_;
    std::string path_;
    std::string new_path_;
    CollectionRef<CBaseCollection> collection_;  // a reference while queued
    std::function<void(int)> done_;
};

// A full scan of folders named by path GUIDs; `done` (may be null) gets the number of new
// or changed files.
class CWFFullScanCmd : public CLiveCmd {
  public:
    CWFFullScanCmd(std::vector<std::string> folder_guids, std::function<void(int count)> done)
        : folder_guids_(std::move(folder_guids)), done_(std::move(done)) {}
    int Execute() override;

  private:
    std::vector<std::string> folder_guids_;
    std::function<void(int)> done_;
};

// Queues one change and returns at once; false when it could not be queued.
bool PostWatchedFolderChange(std::uint32_t kind, const std::string& path, const std::string& new_path,
                             CBaseCollection* collection, std::function<void(int result)> done = nullptr);
// Queues a full scan of the folders (path GUIDs); false when it could not be queued.
bool PostWatchedFolderFullScan(std::vector<std::string> folder_guids, std::function<void(int count)> done);
// Reads the watched list from the database and queues a full scan of it.
bool RescanWatchedFolders(std::function<void(int count)> done);

// Reads the watched list from the database and watches each folder (non-recursive);
// events become scan commands, a lost event a full rescan. Folders that cannot be watched
// are logged and returned in `failed` (may be null). `collection` is the one gone files
// leave (may be null). `changed` (may be empty) runs on the watched-folder thread after each
// scan command of an event that changed a record or an album, so the caller can show the
// album again and tell the contacts (once for a burst: the calls come one per file). False
// when nothing can be watched at all.
bool RegisterWatchedFolderNotifications(CBaseCollection* collection, std::vector<std::string>* failed = nullptr,
                                        std::function<void()> changed = nullptr);
// The albums that scans of the watched folders filed pictures into since the last call (their
// ids), with an empty id when a picture left every album. Any thread.
std::set<std::string> TakeWatchedAlbumChanges();
// Watches the list anew (it changed) with the collection and follow-up of the last
// registration.
bool WatchWatchedFoldersAgain(std::vector<std::string>* failed = nullptr);
void DeregisterWatchedFolderNotifications();

// Makes an empty local album of that name (type "0003" private or "0002" public, "0001"
// offline or "0002" online, "9999" adult or "0001" general audience, type map "000000"),
// owned by the environment's user, and adds it to the user's albums collection.
bool CreateFolderAlbum(const std::string& name, bool private_album, bool offline, bool adult,
                       CT_AlbumInfo* album);

// The album a file of that path belongs in: its folder's last component ("/" for a file
// in the root); empty when the path has no folder part.
std::string AlbumNameForFolder(const std::string& file_path);
// The album name of a folder path (with or without the trailing "/").
std::string AlbumNameOfFolder(const std::string& folder_path);

}  // namespace pictures
