/*
 * Uploads a set of pictures as a hosted web album, one upload at a time on a background thread.
 * Submit queues a WorkItem, and the pool's worker runs it through a HostedUploadRequest: capacity,
 * copies, inquiry, invite, session and transfer, later stages using the sizes, files_ and ticket_
 * that earlier ones filled in. The first non-zero status skips the stages that remain. The entry
 * in progress_ doubles as permission to go on, so removing it cancels the upload. Picture access,
 * hashing, the session and the final report come in through HostedUploadHost, while server
 * requests go through the registered IServiceSender.
 */
#include "services/transfers/hosted_upload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "core/paths.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "messages/srvmsg.h"
#include "net/crypto.h"
#include "net/http_transfer.h"
#include "net/net_result.h"
#include "pictures/searches.h"
#include "pictures/sized_data.h"
#include "platform/random.h"
#include "platform/thread_priority.h"
#include "services/server/server_config.h"
#include "services/service_sender.h"

namespace services {

namespace {

class ConnectionSession : public IUploadSession {
  public:
    explicit ConnectionSession(const std::string& ticket) : connection_(ticket) {}
    int Open() override { return connection_.Open(); }
    int Put(const std::string& path, const std::string& token, double* speed) override {
        // The source lives only for this call, so PutItem must be done with it on return. A copy
        // that cannot be opened gives TNC_Error, which PutFiles counts against that picture alone.
        FileDataSource source;
        if (source.Open(path) != 0) return TNC_Error;
        return connection_.PutItem(&source, token, speed);
    }
    int Close(bool success) override { return connection_.Close(success); }

  private:
    UploadSessionConnection connection_;
};

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose stands first in the test so that the file is closed even after a short write. Its
    // result counts because buffered data may reach the disk, and fail, only at that point.
    return std::fclose(file) == 0 && ok;
}

// One synchronous exchange checked as every reply is; null on failure.
std::unique_ptr<srvmsg::Message> Exchange(std::unique_ptr<srvmsg::Request> request) {
    IServiceSender* sender = GetServiceSender();
    if (!sender) return nullptr;
    srvmsg::Message message;
    message.request = std::move(request);
    auto reply = std::make_unique<srvmsg::Message>();
    const int result = sender->SendServerMessageSync(message, reply.get());
    if (!CheckServerResponse(result, reply.get())) return nullptr;
    return reply;
}

}  // namespace

HostedUploadHost DefaultHostedUploadHost() {
    HostedUploadHost host;
    host.make_copy = [](const std::string& file_id, int width, int height, const std::string& path) {
        CT_FileInfo row;
        if (!DBGetFileInfoAndWait(file_id, &row)) return false;
        pictures::SizedImageData data;
        int w = 0, h = 0;
        if (!pictures::GetSizedImageData(file_id, width, height, &w, &h, row.FI_Rotate.value,
                                         row.FI_Date.Value(), &data) ||
            !data.data()) {
            return false;
        }
        return WriteBytes(path, data.data(), data.size());
    };
    host.file_info = [](const std::string& file_id, std::string* name, std::string* description) {
        CT_FileInfo row;
        if (!DBGetFileInfoAndWait(file_id, &row)) return false;
        *name = row.FI_Name.Value();
        *description = row.FI_Descrip.Value();
        return true;
    };
    host.md5_of_file = [](const std::string& path, std::string* md5) { return Md5HexOfFile(path, md5); };
    host.open_session = [](const std::string& ticket) -> std::unique_ptr<IUploadSession> {
        return std::make_unique<ConnectionSession>(ticket);
    };
    host.lower_priority = [] { platform::LowerCurrentThreadPriority(platform::kBackgroundNiceness); };
    // A cancelled upload has an empty text and is not reported. One that completed with pictures
    // missing is flagged as an error, so it goes out as UI_SHOW_ERROR and not as status text.
    host.report = [](const HostedUploadResult& result) {
        const HostedUploadOutcome outcome = DescribeHostedUpload(result);
        if (outcome.text.empty()) return;
        if (!outcome.is_error) {
            pictures::ShowStatusText(outcome.text);
            return;
        }
        ArgList list;
        list.PushOwnedText(outcome.text);
        core::FireNamedEvent("UI_SHOW_ERROR", list);
    };
    return host;
}

// Cancellation is tested first, because a cancelled upload also has completed false and would
// otherwise be shown as a failure. Three failed pictures give "but 3 of its pictures could not be
// copied or sent.", one gives "but 1 picture of it could not be copied or sent."
HostedUploadOutcome DescribeHostedUpload(const HostedUploadResult& result) {
    if (result.cancelled) return {};
    const std::string album = "\"" + result.name + "\"";
    if (!result.completed) return {"The web album " + album + " could not be uploaded.", true};
    if (result.failed_files.empty()) return {"The web album " + album + " was uploaded.", false};
    const std::size_t n = result.failed_files.size();
    return {"The web album " + album + " was uploaded, but " + std::to_string(n) +
                (n == 1 ? " picture of it could not be copied or sent." : " of its pictures could not be copied or sent."),
            true};
}

HostedUploadRequest::HostedUploadRequest(const HostedUploadHost& host) : host_(host) {}

HostedUploadRequest::HostedUploadRequest(const HostedUploadHost& host,
                                         const std::vector<std::string>& file_ids, HostedUploadParams params,
                                         IHostedUploadSessionProgressCallback* callback)
    : host_(host), params_(std::move(params)), callback_(callback) {
    for (const std::string& id : file_ids) files_.push_back({id});
}

HostedUploadRequest::~HostedUploadRequest() {
    CleanUp();
}

void HostedUploadRequest::Progress(int stage, int index, int count, double value) {
    if (callback_) callback_->OnProgress(stage, index, count, value);
}

// Without a callback an upload cannot be cancelled. Only MakeCopies and PutFiles ask, after each
// picture, so a cancellation during a server exchange takes effect once the next picture has been
// handled.
bool HostedUploadRequest::Cancelled() {
    return callback_ && callback_->IsCancelled();
}

void HostedUploadRequest::GetCapacity(int out[6]) const {
    for (int i = 0; i < 6; ++i) out[i] = capacity_[i];
}

// The preview size is required, since MakeCopies scales to it; without it the upload ends here
// with status 1. The thumbnail size is optional, and later stages deal with thumbnails only when
// both its numbers are above zero. The counts are stored for GetCapacity and do not stop the
// upload.
int HostedUploadRequest::RequestUploadCapacity() {
    Progress(1, 0, 1, 0);
    auto request = std::make_unique<srvmsg::Request>();
    request->GetUploadCapacity = std::make_unique<srvmsg::GetUploadCapacity>();
    auto reply = Exchange(std::move(request));
    Progress(1, 1, 1, 0);
    const srvmsg::GetUploadCapacityResponse* response =
        reply ? reply->response->GetUploadCapacityResponse.get() : nullptr;
    if (!response || !response->MaxPreviewRes || !response->MaxPreviewRes->Size) return 1;
    preview_x_ = response->MaxPreviewRes->Size->x;
    preview_y_ = response->MaxPreviewRes->Size->y;
    if (response->DesiredThumbnailRes && response->DesiredThumbnailRes->Size) {
        thumb_x_ = response->DesiredThumbnailRes->Size->x;
        thumb_y_ = response->DesiredThumbnailRes->Size->y;
    }
    const int counts[6] = {response->PrivateAlbumsUsed,     response->PrivateAlbumsRemaining,
                           response->PublicAlbumsUsed,      response->PublicAlbumsRemaining,
                           response->AllowedImagesPerAlbum, response->NumDaysHosted};
    for (int i = 0; i < 6; ++i) capacity_[i] = counts[i];
    return 0;
}

// Writes a scaled copy of each picture, and a thumbnail when wanted, into a fresh folder and notes
// the hashes. Status 3 means no temporary folder, 4 a cancellation. A picture that cannot be
// copied goes into failed_files and the rest go on; a missing thumbnail is not counted as a
// failure.
int HostedUploadRequest::MakeCopies(HostedUploadResult* result) {
    std::string probe;
    if (!MakeTempFileName(&probe, "tmp")) return 3;
    // mkdtemp rewrites the six X characters in place, so it needs a writable string. The probe
    // name serves only to find the temporary folder.
    std::string pattern = std::filesystem::path(probe).parent_path().string() + "/tmpXXXXXX";
    if (!::mkdtemp(pattern.data())) return 3;
    temp_folder_ = pattern;
    const int n = static_cast<int>(files_.size());
    const bool thumbs = thumb_x_ > 0 && thumb_y_ > 0;
    for (int i = 0; i < n; ++i) {
        Progress(2, i, n, 0);
        HostedUploadFile& file = files_[i];
        const std::string copy = temp_folder_ + "/img" + std::to_string(i) + ".jpg";
        std::string md5;
        // The path is stored only once the hash is known too, since Inquire takes a non-empty path
        // for a usable copy. A copy written but not hashed goes with the folder in CleanUp.
        if (host_.make_copy(file.file_id, preview_x_, preview_y_, copy) && host_.md5_of_file(copy, &md5)) {
            file.copy_path = copy;
            file.copy_md5 = md5;
        } else {
            result->failed_files.push_back(file.file_id);
        }
        if (thumbs) {
            const std::string thumb = temp_folder_ + "/thm" + std::to_string(i) + ".jpg";
            if (host_.make_copy(file.file_id, thumb_x_, thumb_y_, thumb) && host_.md5_of_file(thumb, &md5)) {
                file.thumb_path = thumb;
                file.thumb_md5 = md5;
            }
        }
        if (Cancelled()) return 4;
    }
    return 0;
}

// Announces each picture as "I" plus its index and, with thumbnails, "T" plus its index, and
// learns which of them the server wants sent. An ID asked for becomes the upload token; the others
// keep an empty token, so SendInvite names them by hash and PutFiles sends nothing for them.
int HostedUploadRequest::Inquire() {
    Progress(3, 0, 1, 0);
    const bool thumbs = thumb_x_ > 0 && thumb_y_ > 0;
    auto request = std::make_unique<srvmsg::Request>();
    request->UploadInquiryRequest = std::make_unique<srvmsg::UploadInquiryRequest>();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        srvmsg::UploadInquiryFile entry;
        entry.ID = "I" + std::to_string(i);
        entry.FileGUID = files_[i].file_id;
        entry.MD5 = files_[i].copy_md5;
        request->UploadInquiryRequest->UploadInquiryFile.push_back(entry);
        if (thumbs) {
            entry.ID = "T" + std::to_string(i);
            entry.MD5 = files_[i].thumb_md5;
            request->UploadInquiryRequest->UploadInquiryFile.push_back(entry);
        }
    }
    auto reply = Exchange(std::move(request));
    Progress(3, 1, 1, 0);
    const srvmsg::UploadInquiryResponse* response =
        reply ? reply->response->UploadInquiryResponse.get() : nullptr;
    if (!response || !response->RequiredFiles) return 1;
    // These IDs come from the reply and index files_, so each must parse whole and lie in range.
    // With three pictures "T2" marks the third one's thumbnail, while "I3", "I2x" and "I" are
    // skipped. A number too large for long is clamped by strtol and falls out at the range test.
    for (const std::string& id : response->RequiredFiles->ID) {
        if (id.size() < 2 || (id[0] != 'I' && id[0] != 'T')) continue;
        char* end = nullptr;
        const long index = std::strtol(id.c_str() + 1, &end, 10);
        if (*end != '\0' || index < 0 || index >= static_cast<long>(files_.size())) continue;
        // Only a copy that exists can be asked for.
        HostedUploadFile& file = files_[index];
        if (id[0] == 'I' && !file.copy_path.empty()) file.copy_token = id;
        if (id[0] == 'T' && !file.thumb_path.empty()) file.thumb_token = id;
    }
    return 0;
}

// Describes the album, its recipients and its pictures to the server and gets back the ticket that
// open_session needs. It must follow Inquire, because the tokens decide how each picture is named.
int HostedUploadRequest::SendInvite() {
    Progress(4, 0, 1, 0);
    auto request = std::make_unique<srvmsg::Request>();
    request->InviteUpload = std::make_unique<srvmsg::InviteUpload>();
    srvmsg::InviteUpload& invite = *request->InviteUpload;
    for (const HostedUploadEntry& entry : params_.recipients) {
        srvmsg::InviteReceiverList receiver;
        // Kind 0 is addressed by peer GUID and kind 1 by e-mail; another kind leaves both unset,
        // while the coupon is set regardless.
        if (entry.kind == 0) receiver.PeerGUID = entry.address;
        if (entry.kind == 1) receiver.Email = entry.address;
        receiver.Coupon = entry.coupon;
        invite.InviteReceiverList.push_back(std::move(receiver));
    }
    invite.PersonalMessage = params_.personal_message;
    invite.InviteType = params_.invite_type;
    invite.InviteCoupon = params_.invite_coupon;
    invite.InviteContentContainer = std::make_unique<srvmsg::InviteContentContainer>();
    invite.InviteContentContainer->GUID = params_.album_id;
    invite.InviteContentContainer->Name = params_.album_name;
    invite.InviteContentContainer->Description = params_.album_description;
    invite.InviteContentContainer->Rating = params_.album_rating;
    invite.InviteContentContainer->NumImages = params_.num_images;
    for (const HostedUploadFile& file : files_) {
        srvmsg::InviteContentList content;
        content.GUID = file.file_id;
        host_.file_info(file.file_id, &content.Name, &content.Description);
        content.MediaType = "0001";
        content.Preview = std::make_unique<srvmsg::ImageDetails>();
        // A token announces data that PutFiles will send; a hash refers to data the server did not
        // ask for.
        if (!file.copy_token.empty()) {
            content.Preview->Token = file.copy_token;
        } else {
            content.Preview->MD5 = file.copy_md5;
        }
        if (!file.thumb_token.empty() || !file.thumb_md5.empty()) {
            content.Thumbnail = std::make_unique<srvmsg::ImageDetails>();
            if (!file.thumb_token.empty()) {
                content.Thumbnail->Token = file.thumb_token;
            } else {
                content.Thumbnail->MD5 = file.thumb_md5;
            }
        }
        invite.InviteContentList.push_back(std::move(content));
    }
    auto reply = Exchange(std::move(request));
    Progress(4, 1, 1, 0);
    const srvmsg::InviteUploadResponse* response =
        reply ? reply->response->InviteUploadResponse.get() : nullptr;
    if (!response) return 1;
    ticket_ = response->UploadSessionTicket;
    return 0;
}

// Sends what the server asked for, the copy before its thumbnail. The flag makes this stage list a
// picture once even if both fail. A failed Put leaves the status at 0; only a cancellation returns
// non-zero.
int HostedUploadRequest::PutFiles(HostedUploadResult* result) {
    const int n = static_cast<int>(files_.size());
    for (int i = 0; i < n; ++i) {
        const HostedUploadFile& file = files_[i];
        double speed = 0;
        bool failed = false;
        if (!file.copy_token.empty()) {
            const int put = uploader_->Put(file.copy_path, file.copy_token, &speed);
            if (put != TNC_OK) {
                if (callback_) callback_->OnError(GetResultName(put));
                failed = true;
            }
        }
        if (!file.thumb_token.empty()) {
            double thumb_speed = 0;
            const int put = uploader_->Put(file.thumb_path, file.thumb_token, &thumb_speed);
            if (put != TNC_OK) {
                if (callback_) callback_->OnError(GetResultName(put));
                failed = true;
            }
        }
        // The others go on, and the session still ends as complete: only this picture is
        // missing from the album.
        if (failed) result->failed_files.push_back(file.file_id);
        Progress(6, i, n, speed);
        if (Cancelled()) return 4;
    }
    return 0;
}

// status stays 0 while all goes well, and stage names the last one entered. If the inquiry fails,
// status is 1 and failed_stage 3, no session is opened, and only the cleaning up is left. Status 4
// stands for cancellation, so a stage must not return it for another failure.
int HostedUploadRequest::Run(HostedUploadResult* result) {
    result->name = params_.album_name;
    int status = RequestUploadCapacity();
    int stage = 1;
    if (status == 0) {
        stage = 2;
        status = MakeCopies(result);
    }
    if (status == 0) {
        stage = 3;
        status = Inquire();
    }
    if (status == 0) {
        stage = 4;
        status = SendInvite();
    }
    if (status == 0) {
        stage = 5;
        Progress(5, 0, 1, 0);
        uploader_ = host_.open_session(ticket_);
        status = uploader_ && uploader_->Open() == TNC_OK ? 0 : 1;
        Progress(5, 1, 1, 0);
    }
    if (status == 0) {
        stage = 6;
        status = PutFiles(result);
    }
    // A session object is closed even when Open() failed, with success false. A failing Close
    // becomes status 8 only if all went well until then, so an earlier failure keeps its own
    // stage.
    if (uploader_) {
        // Complete when every stage succeeded; a picture that could not be copied or sent
        // only has no token.
        if (uploader_->Close(status == 0) != TNC_OK && status == 0) {
            status = 8;
            stage = 8;
        }
    }
    Progress(8, 1, 1, 0);
    CleanUp();
    result->cancelled = status == 4;
    result->completed = status == 0;
    result->failed_stage = status == 0 ? 0 : stage;
    return status;
}

// Runs at the end of Run() and again in the destructor. Clearing the folder's name keeps the
// second call from touching the folder again.
void HostedUploadRequest::CleanUp() {
    for (const HostedUploadFile& file : files_) {
        if (!file.copy_path.empty()) std::remove(file.copy_path.c_str());
        if (!file.thumb_path.empty()) std::remove(file.thumb_path.c_str());
    }
    if (!temp_folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temp_folder_, ec);
        temp_folder_.clear();
    }
}

// One queued upload, and also the callback its request reports to. The plain pointer to the pool
// stays valid because the pool's destructor joins the worker before the members go away.
class HostedUploadThreadPool::WorkItem : public IHostedUploadSessionProgressCallback {
  public:
    WorkItem(HostedUploadThreadPool* pool, GuidKey key, std::vector<std::string> files,
             HostedUploadParams params)
        : pool_(pool), key_(key), files_(std::move(files)), params_(std::move(params)) {}

    void Run() {
        HostedUploadRequest request(pool_->host_, files_, params_, this);
        HostedUploadResult result;
        request.Run(&result);
        if (!result.completed || !result.failed_files.empty()) {
            LogPrintf("Hosted upload of %s: %s (stage %d, %zu pictures not sent)\n", params_.album_name.c_str(),
                      result.completed ? "completed" : "did not complete", result.failed_stage,
                      result.failed_files.size());
        }
        {
            // Both maps change under one lock, so there is no moment while finishing when the
            // upload is in neither. A removed upload gets a result too.
            std::lock_guard<std::mutex> lock(pool_->mutex_);
            pool_->progress_.erase(key_);
            pool_->results_[key_] = result;
        }
        if (pool_->host_.report) pool_->host_.report(result);
    }
    void OnProgress(int stage, int index, int count, double value) override {
        std::lock_guard<std::mutex> lock(pool_->mutex_);
        // A missing entry means the upload was removed. It must not be created again here, or
        // IsCancelled would stop saying so.
        auto it = pool_->progress_.find(key_);
        if (it == pool_->progress_.end()) return;
        it->second.stage = stage;
        it->second.index = index;
        it->second.count = count;
        it->second.value = value;
    }
    void OnError(const std::string& text) override { LogPrintf("Hosted upload: %s\n", text.c_str()); }
    bool IsCancelled() override {
        std::lock_guard<std::mutex> lock(pool_->mutex_);
        return pool_->progress_.find(key_) == pool_->progress_.end();
    }

  private:
    HostedUploadThreadPool* pool_;
    GuidKey key_;
    std::vector<std::string> files_;
    HostedUploadParams params_;
};

HostedUploadThreadPool::HostedUploadThreadPool(HostedUploadHost host) : host_(std::move(host)) {
    // Started in the body and not in the initializer list, so that the members the worker uses are
    // constructed first.
    worker_ = std::thread([this] { Worker(); });
}

HostedUploadThreadPool::~HostedUploadThreadPool() {
    {
        // The running upload stops at its next check; the queued ones never start.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        progress_.clear();
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

// The progress entry and the queue entry are added under one lock. Without the progress entry the
// worker would take the new upload for a cancelled one.
GuidKey HostedUploadThreadPool::Submit(const std::vector<std::string>& file_ids,
                                       const HostedUploadParams& params) {
    const GuidKey key = GuidKey::FromText(platform::NewGuidString());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        HostedUploadProgress progress;
        progress.name = params.album_name;
        progress_[key] = progress;
        queue_.push_back(std::make_unique<WorkItem>(this, key, file_ids, params));
    }
    wake_.notify_all();
    return key;
}

bool HostedUploadThreadPool::GetProgress(const GuidKey& key, HostedUploadProgress* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = progress_.find(key);
    if (it == progress_.end()) return false;
    *out = it->second;
    return true;
}

// The visitor runs with the lock held and must not call the pool's methods, which lock the same
// mutex; it can collect the keys and ask afterwards.
void HostedUploadThreadPool::EnumProgress(const std::function<void(const GuidKey&)>& visitor) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, progress] : progress_) visitor(key);
}

// Cancels by erasing the progress entry. An upload still queued stays in the queue and is started
// all the same, then stops at its first check. An unknown key changes nothing.
void HostedUploadThreadPool::RemoveUpload(const GuidKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.erase(key);
}

bool HostedUploadThreadPool::GetResult(const GuidKey& key, HostedUploadResult* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = results_.find(key);
    if (it == results_.end()) return false;
    *out = it->second;
    return true;
}

void HostedUploadThreadPool::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// The lock is given up while an item runs, because OnProgress and IsCancelled take it. busy_ is
// set in the same locked section that takes the item off the queue, so WaitIdle cannot find the
// pool idle between the two.
void HostedUploadThreadPool::Worker() {
    core::SetCurrentThreadName("HostedUploadThreadPool");
    if (host_.lower_priority) host_.lower_priority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        std::unique_ptr<WorkItem> item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        item->Run();
        item.reset();
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

namespace {
std::mutex g_pool_mutex;
HostedUploadThreadPool* g_pool = nullptr;  // guarded by g_pool_mutex
}  // namespace

HostedUploadThreadPool* GetHostedUploadPool() {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    if (!g_pool) g_pool = new HostedUploadThreadPool();
    return g_pool;
}

// The destructor joins the worker with g_pool_mutex held, so a GetHostedUploadPool() call
// meanwhile waits and then makes a new pool. Work on the worker must not ask for the pool during
// that time, and pointers obtained earlier are no longer valid.
void DeleteHostedUploadPool() {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    delete g_pool;
    g_pool = nullptr;
}

}  // namespace services
