// Hosted web-album upload: the service keeps an album's pictures and shows them on the web
// with an invitation. One upload runs in stages on a low-priority worker: 1 the hosting
// capacity and the wanted sizes, 2 resized JPEG copies in a private temporary folder, 3 the
// inquiry (which copies the service still needs, by MD5), 4 the album and invitation (the
// upload ticket), 5 the upload session, 6 a PUT per needed copy, then the session is closed
// ("0000" when every stage succeeded, else "0001") and the copies removed. A picture whose copy
// or PUT failed does not fail the upload: it only gets no token, and the result names it.
//
// Each running upload has a progress entry (stage, index, count, value, name) the traffic
// monitor reads; removing it cancels the upload after the current picture. When an upload
// ends its entry goes, its result stays and the host's report tells the user.
//
// Threading: Submit, the progress readers and RemoveUpload from any thread (the UI thread);
// uploads run one at a time in the order submitted on the pool's worker. The pool's lock
// guards the entries and results and is never held while a request or a PUT runs.
// Ownership: the pool owns its entries, results and worker; the host outlives the pool.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/guid_key.h"

namespace services {

struct HostedUploadEntry {
    int kind = 0;  // 0 a member by contact id, 1 an e-mail address
    std::string address;
    std::string coupon;
};

struct HostedUploadParams {
    std::vector<HostedUploadEntry> recipients;
    std::string personal_message;
    std::string invite_coupon;
    std::string invite_type;
    std::string unused;
    std::string album_id;
    std::string album_name;
    std::string album_description;
    std::string album_rating;
    int num_images = 0;
};

struct HostedUploadFile {
    std::string file_id;
    std::string copy_path, thumb_path;
    std::string copy_md5, thumb_md5;
    std::string copy_token, thumb_token;
};

struct HostedUploadProgress {
    int stage = 0;
    int index = 0;
    int count = 0;
    double value = 0;
    std::string name;
};

// How an upload ended.
struct HostedUploadResult {
    std::string name;
    bool completed = false;  // every stage succeeded (pictures may still be in failed_files)
    bool cancelled = false;
    int failed_stage = 0;                   // 0, or the stage that ended the upload
    std::vector<std::string> failed_files;  // file ids whose copy could not be made or sent
};

class IHostedUploadSessionProgressCallback {
  public:
    virtual ~IHostedUploadSessionProgressCallback() = default;
    virtual void OnProgress(int stage, int index, int count, double value) = 0;
    virtual void OnError(const std::string& text) = 0;
    virtual bool IsCancelled() = 0;
};

// One upload session with the service's upload host.
class IUploadSession {
  public:
    virtual ~IUploadSession() = default;
    virtual int Open() = 0;
    virtual int Put(const std::string& path, const std::string& item_token, double* speed) = 0;
    virtual int Close(bool success) = 0;
};

// What the upload needs besides the service's messages; the defaults are the picture
// library, the database and the network core.
struct HostedUploadHost {
    // Writes a JPEG copy of the file no larger than width x height to `path`.
    std::function<bool(const std::string& file_id, int width, int height, const std::string& path)> make_copy;
    std::function<bool(const std::string& file_id, std::string* name, std::string* description)> file_info;
    std::function<bool(const std::string& path, std::string* md5)> md5_of_file;
    std::function<std::unique_ptr<IUploadSession>(const std::string& ticket)> open_session;
    // Lowers the calling thread's priority.
    std::function<void()> lower_priority;
    // Tells the user how an upload ended; called on the pool's worker after its result is kept.
    std::function<void(const HostedUploadResult& result)> report;
};
// The default reports through DescribeHostedUpload: an error box (UI_SHOW_ERROR) for a failed
// upload or one with pictures left out, the main window's status text for a whole one.
HostedUploadHost DefaultHostedUploadHost();

// What the user is told of an upload that ended: nothing for a cancelled one.
struct HostedUploadOutcome {
    std::string text;
    bool is_error = false;
};
HostedUploadOutcome DescribeHostedUpload(const HostedUploadResult& result);

// The working record of one upload.
class HostedUploadRequest {
  public:
    // A capacity query.
    explicit HostedUploadRequest(const HostedUploadHost& host);
    HostedUploadRequest(const HostedUploadHost& host, const std::vector<std::string>& file_ids,
                        HostedUploadParams params, IHostedUploadSessionProgressCallback* callback);
    ~HostedUploadRequest();

    // Stage 1: 0 or 1.
    int RequestUploadCapacity();
    // Every stage; 0 when all succeeded. Fills `result`.
    int Run(HostedUploadResult* result);
    void GetCapacity(int out[6]) const;

    const std::vector<HostedUploadFile>& files() const { return files_; }

  private:
    void Progress(int stage, int index, int count, double value);
    bool Cancelled();
    int MakeCopies(HostedUploadResult* result);
    int Inquire();
    int SendInvite();
    int PutFiles(HostedUploadResult* result);
    void CleanUp();

    HostedUploadHost host_;
    std::vector<HostedUploadFile> files_;
    HostedUploadParams params_;
    IHostedUploadSessionProgressCallback* callback_ = nullptr;
    std::unique_ptr<IUploadSession> uploader_;
    int preview_x_ = 0, preview_y_ = 0, thumb_x_ = 0, thumb_y_ = 0;
    int capacity_[6] = {};
    std::string ticket_;
    std::string temp_folder_;
};

class HostedUploadThreadPool {
  public:
    explicit HostedUploadThreadPool(HostedUploadHost host = DefaultHostedUploadHost());
    ~HostedUploadThreadPool();

    // Queues an upload; returns its key (its progress entry exists from now on).
    GuidKey Submit(const std::vector<std::string>& file_ids, const HostedUploadParams& params);
    bool GetProgress(const GuidKey& key, HostedUploadProgress* out) const;
    void EnumProgress(const std::function<void(const GuidKey&)>& visitor) const;
    // Cancels: the upload stops at its next check.
    void RemoveUpload(const GuidKey& key);
    // The result of an upload that ended; false while it runs or when it is unknown.
    bool GetResult(const GuidKey& key, HostedUploadResult* out) const;
    // Waits until every submitted upload has ended (tests, shutdown).
    void WaitIdle();

  private:
    class WorkItem;
    void Worker();

    HostedUploadHost host_;
    mutable std::mutex mutex_;  // guards progress_, results_, queue_, busy_, stop_
    std::condition_variable wake_, idle_;
    std::map<GuidKey, HostedUploadProgress> progress_;
    std::map<GuidKey, HostedUploadResult> results_;
    std::deque<std::unique_ptr<WorkItem>> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

HostedUploadThreadPool* GetHostedUploadPool();
void DeleteHostedUploadPool();

}  // namespace services
