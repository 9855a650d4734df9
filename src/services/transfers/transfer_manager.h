// CTransferManager: the picture and file transfers between this client and its peers.
//
// Downloads are records keyed by a new random transfer key: peer file downloads (kind 1,
// queued by the user, started a few at a time, at most one per peer, in the order queued),
// picture view loads (kind 2) and picture fetches into memory (kind 4), which their owners
// request and follow through the record's start, complete and error events. An incoming
// attachment gets its data sink from OpenDownloadSink; every sink and upload source is
// followed on the manager's worker thread, which finishes a transfer when its stream's
// state leaves "active". A finished file download fires its complete event only once the
// file has been put in place by the completion step; a file that cannot be placed fires
// the error event instead. The list of file downloads is kept in the database as it changes
// (a row per file, durable when the change returns: queued, then how it ended, gone when taken
// off the list), so that a run that ends without its Stop (killed, crashed, a power cut) loses
// none of it: Start queues the unfinished ones again and lists the finished ones.
//
// Events: the start and complete events carry [the sink]; the list owns one reference of
// the sink, released with the list, so a subscriber that keeps the sink beyond its Release
// of the list takes its own (AddRef). The error event is fired empty.
//
// Side effects (the peer request, the database, the completion step, the log) go through
// ITransferHost; DefaultTransferHost is the program's.
//
// Threading: every public operation may be called from any thread. One lock guards both
// maps and every record; it is never held while the host is called (the database, the peer
// request, the completion step) nor while an event fires. Ownership: the manager holds one
// reference of every sink and source it opened until the transfer finishes; it owns its
// records; the host must outlive the manager.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/guid_key.h"
#include "core/listener_queue.h"

class CLiveDataSink;
class CLiveDataSource;
class CLiveEvent;

namespace services {

// Download kinds and sink kinds.
enum : int { kDownloadFile = 1, kDownloadView = 2, kDownloadPull = 4 };
enum : int { kSinkPipe = 1, kSinkMemory = 2, kSinkTempFile = 3 };
// Download states.
enum : int {
    kTransferReceiving = 0,
    kTransferRequested = 1,
    kTransferQueued = 2,
    kTransferOwnerOffline = 3,  // queued, waiting for its owner to come online
    kTransferCancelled = 4,
    kTransferDone = 6,
    kTransferFailed = 7,
    // A saved download that cannot be asked for again (its row names no valid file or sender):
    // listed, so the user sees what did not come back.
    kTransferNotResumed = 8,
};
// Why a download failed besides the network core's result codes: the finished file could not
// be put in place (its size differs from the listed one, or the download folder refused it).
inline constexpr int kFailureNotPlaced = -2;
// Upload kinds.
enum : int { kUploadFull = 1, kUploadResized = 2, kUploadThumbnail = 4 };

// A file download's saved row: an unfinished one is queued again at the next start, a
// finished one (state done, failed, cancelled or not resumed) is listed again.
struct SavedDownload {
    std::string file_id;
    std::string peer_id;
    std::string name;
    int state = kTransferQueued;
    std::int64_t bytes_total = 0;
};

// What a peer asked us to send: the file's facts from its record.
struct UploadFileFacts {
    std::string name;
    std::string path;
    std::string date;
    int res_x = 0;
    int res_y = 0;
};

class ITransferHost {
  public:
    virtual ~ITransferHost() = default;
    // TrafficMaxDownloads (1 when it cannot be read).
    virtual int MaxDownloads() = 0;
    // Asks the peer for the whole file under the transfer key; the answer arrives as an
    // attachment (OpenDownloadSink).
    virtual void RequestFile(const std::string& file_id, const std::string& key,
                             const std::string& peer_id) = 0;
    // Stores the size the peer announced in the file's record, when one exists.
    virtual void RecordAnnouncedSize(const std::string& file_id, std::int64_t size) = 0;
    // The id `peer_id` lists the file by, which his attachment names: the file's own id, unless
    // the user keeps his picture under an id of its own (another record held his id first).
    virtual std::string ListedIdOf(const std::string& file_id, const std::string& /*peer_id*/) {
        return file_id;
    }
    // A new private temporary file name for a file download; false when none can be made.
    virtual bool MakeTempPath(std::string* path) = 0;
    // Removes the partial downloads a run that ended without its Stop (killed, crashed) left
    // where MakeTempPath names them; nothing else. Called at Start.
    virtual void RemoveLeftoverDownloads() {}
    // The decoder pipe of a view load, sized for `size` bytes; null when it cannot be made.
    virtual CLiveDataSink* MakePipeSink(std::int64_t size) = 0;
    // Moves a finished download into the download folder and records it; false when the
    // file could not be placed.
    virtual bool CompleteFileDownload(const std::string& file_id, const std::string& temp_path) = 0;
    // A file download the user asked for has landed: its owner hears that it was downloaded.
    // Told here, when the picture is in place, not when it was queued: a download ends once
    // whether it waited in the queue, started again after a restart or was cancelled, so the
    // owner hears of each picture that reached the user once and of no other.
    virtual void TellOwnerDownloaded(const std::string& file_id, const std::string& peer_id) {
        (void)file_id, (void)peer_id;
    }
    // Takes a failed file's item out of the opened albums.
    virtual void RemoveFromOpenAlbums(const std::string& file_id) = 0;
    virtual std::string ContactName(const std::string& peer_id) = 0;
    virtual void Log(const std::string& line) = 0;
    // The saved list, a row per file id. Save writes every row before it returns (durable);
    // Delete removes the file's row.
    virtual bool SaveDownloads(const std::vector<SavedDownload>& downloads) = 0;
    virtual std::vector<SavedDownload> LoadSavedDownloads() = 0;
    virtual void DeleteSavedDownload(const std::string& file_id) = 0;
    // Uploads.
    virtual bool GetUploadFile(const std::string& file_id, UploadFileFacts* facts) = 0;
    // The file's JPEG bytes at a size, unturned: the peer turns it by the rotation it lists.
    virtual bool GetSizedJpeg(const std::string& file_id, int width, int height, const std::string& date,
                              std::vector<std::uint8_t>* bytes, int* out_width, int* out_height) = 0;
    virtual bool IsReadablePicture(const std::string& path) = 0;
    // Whether the contact is online now (a queued download waits for its owner).
    virtual bool IsPeerOnline(const std::string& peer_id) {
        (void)peer_id;
        return true;
    }
    // A file download the user asked for failed (`reason`: the network core's result code or
    // kFailureNotPlaced): tells the user why.
    virtual void ReportDownloadFailure(const std::string& name, const std::string& peer_id, int reason) {
        (void)name, (void)peer_id, (void)reason;
    }
};

// The copy handed to readers. A file download stays listed once it has finished (done,
// failed or cancelled; the newest kMaxFinishedListed), also across a restart, until it is
// cancelled from the list.
struct TransferInfo {
    std::string name;
    std::string file_id;
    std::string peer_id;
    int state = 0;
    std::int64_t bytes_total = 0;
    std::int64_t bytes_done = 0;
    double rate = 0;
};

// What OpenDownloadSink needs of an incoming attachment.
struct AttachmentInfo {
    std::string file_id;
    std::string key;          // the transfer key the request carried
    std::string result_code;  // "0000" when the peer sends the picture
    std::int64_t size = 0;
};

class CTransferManager {
  public:
    // The largest download kept in memory (picture fetches).
    static constexpr std::int64_t kMaxMemoryDownload = std::int64_t{64} << 20;
    // Finished file downloads kept in the list.
    static constexpr std::size_t kMaxFinishedListed = 100;

    explicit CTransferManager(ITransferHost* host);
    ~CTransferManager();
    CTransferManager(const CTransferManager&) = delete;
    CTransferManager& operator=(const CTransferManager&) = delete;

    // Starts the worker, removes the partial files a killed run left (the host's
    // RemoveLeftoverDownloads), then queues every saved unfinished download again (from the
    // beginning) and lists the saved finished ones; a saved one that names no valid file or
    // sender is listed as not resumed. Queued downloads wait for their owners: the manager
    // follows the contacts' status (CONTACT_NS_STATUS_CHANGE) and schedules again when one
    // comes online. Returns 1.
    int Start();
    // Ends the worker (the saved list is current already). The records stay until the manager
    // is destroyed.
    void Stop();

    // A new download record in state "queued"; returns 1 with its key.
    int AddTransfer(const std::string& file_id, const std::string& peer_id, const std::string& name, int kind,
                    int sink_kind, GuidKey* key);
    // A peer file download (kind 1, temporary file sink), saved as queued, then Schedule.
    int QueueDownload(const std::string& file_id, const std::string& peer_id, const std::string& name,
                      GuidKey* key = nullptr);
    void Schedule();

    CLiveEvent* GetDownloadStartEvent(const GuidKey& key);
    CLiveEvent* GetDownloadCompleteEvent(const GuidKey& key);
    CLiveEvent* GetDownloadErrorEvent(const GuidKey& key);

    // The sink for an incoming attachment, or null (the caller answers "not found"). The
    // caller takes its own reference.
    CLiveDataSink* OpenDownloadSink(const AttachmentInfo& attachment);
    // Cancels a running download; a finished file download leaves the list.
    void CancelTransfer(const GuidKey& key);
    // `reason`: the network core's result code (or kFailureNotPlaced); the error event is
    // fired with it: [reason].
    void FailTransfer(const GuidKey& key, int reason = -1);
    bool FindTransfer(const std::string& file_id, int kind, GuidKey* key) const;
    bool GetDownloadInfo(const GuidKey& key, TransferInfo* info) const;
    void EnumDownloads(const std::function<void(const GuidKey&)>& visitor, int mask) const;

    // The source for a peer's file request, or null. `width`/`height` 0 ask for the file
    // itself. The caller takes its own reference.
    CLiveDataSource* OpenUploadSource(const std::string& file_id, const std::string& peer_id, int width,
                                      int height, int* out_width, int* out_height);
    void CancelUpload(const GuidKey& key);
    bool GetUploadInfo(const GuidKey& key, TransferInfo* info) const;
    void EnumUploads(const std::function<void(const GuidKey&)>& visitor, int mask) const;

    // Set after every progress update.
    CLiveEvent* GetProgressEvent() { return progress_event_.get(); }
    // Runs the worker's pending messages on the calling thread (tests without Start).
    void TEST_DrainQueue();
    int TEST_Kind(const GuidKey& key) const;

  private:
    struct DownloadRecord;
    struct UploadRecord;
    using DownloadMap = std::map<GuidKey, std::unique_ptr<DownloadRecord>>;
    using UploadMap = std::map<GuidKey, std::unique_ptr<UploadRecord>>;

    void WorkerLoop();
    bool HandleMessage(unsigned msg, const ArgList& list);
    void OnDownloadProgress(const CLiveEvent* event, int subscription);
    void OnUploadProgress(const CLiveEvent* event, int subscription);
    void FinishDownload(const GuidKey& key);
    void FinishUpload(const GuidKey& key);
    void EndDownload(DownloadRecord* record);
    // Keeps a finished file download listed (the oldest go beyond kMaxFinishedListed); the
    // file ids of those that went are added to `dropped`.
    void KeepFinished(const GuidKey& key, std::unique_ptr<DownloadRecord> record,
                      std::vector<std::string>* dropped);
    // Writes the saved row of `file_id` as the list holds the file now: its unfinished
    // download as queued, else its newest finished one, else no row. Rows are written one
    // file at a time, each from the list as it is then, so the last write holds the last state.
    void StoreDownload(const std::string& file_id);
    CLiveEvent* RecordEvent(const GuidKey& key, int which);

    ITransferHost* host_;
    CLiveListenerQueue queue_;
    std::unique_ptr<CLiveEvent> progress_event_;
    std::thread worker_;
    mutable std::recursive_mutex mutex_;  // guards downloads_, uploads_, subscriptions, next_order_
    // Held across a row's write (the host's database call), never with mutex_ held on entry.
    std::mutex store_mutex_;
    DownloadMap downloads_;
    UploadMap uploads_;
    // (stream's notify event, subscription id) -> transfer key: ids count per event.
    using SubKey = std::pair<const CLiveEvent*, int>;
    std::map<SubKey, GuidKey> download_subs_;
    std::map<SubKey, GuidKey> upload_subs_;
    std::uint64_t next_order_ = 0;
    bool started_ = false;
    CLiveEvent* contact_status_ = nullptr;  // CONTACT_NS_STATUS_CHANGE while started
    int contact_status_sub_ = 0;
};

// The program's host: the database, the picture library and the log. The peer request and
// the completion step belong to the network handlers and the sharing commands, which the
// application registers.
class DefaultTransferHost : public ITransferHost {
  public:
    using RequestFn =
        std::function<void(const std::string& file_id, const std::string& key, const std::string& peer)>;
    using CompleteFn = std::function<bool(const std::string& file_id, const std::string& temp_path)>;
    using RemoveFn = std::function<void(const std::string& file_id)>;
    // `remove_from_albums` null: a failed download's picture leaves the opened albums
    // (pictures::RemoveFromOpenAlbums).
    DefaultTransferHost(RequestFn request, CompleteFn complete, RemoveFn remove_from_albums = nullptr);

    int MaxDownloads() override;
    void RequestFile(const std::string& file_id, const std::string& key, const std::string& peer_id) override;
    void RecordAnnouncedSize(const std::string& file_id, std::int64_t size) override;
    std::string ListedIdOf(const std::string& file_id, const std::string& peer_id) override;
    // Partial downloads go to "downloads-<LocalClientGUID>" in the user's private temporary
    // folder, named "tmp" and six characters: the profile's own, which the next start clears.
    bool MakeTempPath(std::string* path) override;
    void RemoveLeftoverDownloads() override;
    CLiveDataSink* MakePipeSink(std::int64_t size) override;
    bool CompleteFileDownload(const std::string& file_id, const std::string& temp_path) override;
    // NotifyFileDownloaded (services/view_history.h).
    void TellOwnerDownloaded(const std::string& file_id, const std::string& peer_id) override;
    void RemoveFromOpenAlbums(const std::string& file_id) override;
    std::string ContactName(const std::string& peer_id) override;
    void Log(const std::string& line) override;
    bool SaveDownloads(const std::vector<SavedDownload>& downloads) override;
    std::vector<SavedDownload> LoadSavedDownloads() override;
    void DeleteSavedDownload(const std::string& file_id) override;
    bool GetUploadFile(const std::string& file_id, UploadFileFacts* facts) override;
    bool GetSizedJpeg(const std::string& file_id, int width, int height, const std::string& date,
                      std::vector<std::uint8_t>* bytes, int* out_width, int* out_height) override;
    bool IsReadablePicture(const std::string& path) override;
    bool IsPeerOnline(const std::string& peer_id) override;
    // UI_SHOW_ERROR with the picture's name, its owner and why.
    void ReportDownloadFailure(const std::string& name, const std::string& peer_id, int reason) override;

  private:
    RequestFn request_;
    CompleteFn complete_;
    RemoveFn remove_;
};

}  // namespace services
