/*
 * Keeps the lists of running, queued and ended transfers, and moves each one along as requests,
 * incoming attachments and stream notifications arrive. A file download goes from QueueDownload to
 * Schedule, which sends the request; the peer's answer gets its sink in OpenDownloadSink, and from
 * then on the sink's notifications reach the worker through queue_. FinishDownload is the common
 * end for success, failure and cancelling: it marks the record, lets EndDownload do the slow work
 * without mutex_, then saves the new state and schedules again. Uploads take a shorter path, from
 * OpenUploadSource to FinishUpload. Code that needs both locks takes store_mutex_ before mutex_,
 * so StoreDownload must be called with mutex_ free.
 */
#include "services/transfers/transfer_manager.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/data_stream.h"
#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "core/os_layer.h"
#include "core/os_thread_name.h"
#include "core/paths.h"
#include "core/text_helpers.h"
#include "net/net_result.h"
#include "platform/ascii.h"
#include "platform/random.h"

namespace services {

namespace {

// Queue messages of the worker.
constexpr unsigned kMsgDownloadProgress = 1;
constexpr unsigned kMsgUploadProgress = 2;
constexpr unsigned kMsgQuit = 4;
constexpr unsigned kMsgContactStatus = 5;

// Indexes into DownloadRecord::events and into the label table of RecordEvent, so the numbers must
// stay 0 to 2 in this order.
enum { kStartEvent = 0, kCompleteEvent = 1, kErrorEvent = 2 };

// Matches the release callback that PushOwned takes, turning the stored integer back into the sink
// pointer.
void ReleaseSinkValue(std::intptr_t value) {
    reinterpret_cast<CLiveDataSink*>(value)->Release();
}

// Fires `event` with [sink]; the list owns one reference of the sink.
void FireWithSink(CLiveEvent* event, CLiveDataSink* sink) {
    // A null event means nobody asked for it through RecordEvent, so there is nothing to fire. A
    // null sink still fires, with an empty list.
    if (!event) return;
    ArgList list;
    if (sink) {
        sink->AddRef();
        list.PushOwned(reinterpret_cast<std::intptr_t>(sink), &ReleaseSinkValue);
    }
    event->Fire(list);
}

}  // namespace

// One download of any kind. Fields are changed under mutex_, and the record's address stays the
// same while it is listed, which lets EndDownload work on a plain pointer.
struct CTransferManager::DownloadRecord {
    std::string file_id;
    std::string peer_id;
    int kind = kDownloadFile;
    int sink_kind = kSinkTempFile;
    int state = kTransferQueued;
    std::uint64_t order = 0;  // when it was queued: queued downloads start in this order
    // Null until someone asks for the event through RecordEvent, indexed by kStartEvent and its
    // neighbours.
    CLiveEvent* events[3] = {nullptr, nullptr, nullptr};
    CLiveDataSink* sink = nullptr;  // one reference, or null
    // Valid only together with the sink, whose notify event gave it out. The pair of both is the
    // key in download_subs_.
    int subscription = 0;
    std::int64_t bytes_done = 0;
    std::int64_t bytes_total = 0;
    std::string name;
    int failure = -1;       // why it failed: the network core's result code or kFailureNotPlaced
    bool finished = false;  // a file download that ended, kept in the list
    bool ending = false;    // being ended (filed, told): stays listed, taken by nothing else meanwhile
};

// One upload. It exists only while its source is open, so unlike a download it has no queued or
// finished state and its source is not null.
struct CTransferManager::UploadRecord {
    std::string file_id;
    std::string peer_id;
    int kind = kUploadFull;
    std::int64_t bytes_done = 0;
    std::int64_t bytes_total = 0;
    CLiveDataSource* source = nullptr;  // one reference
    int subscription = 0;
    std::string name;
};

CTransferManager::CTransferManager(ITransferHost* host)
    : host_(host),
      progress_event_(std::make_unique<CLiveEvent>(nullptr, "CTransferManager::m_pEvProgress")) {}

CTransferManager::~CTransferManager() {
    // The worker must be gone before the records are, because its handlers use them.
    Stop();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& [key, record] : downloads_) {
        if (record->sink) {
            // Each stream is unsubscribed before its reference is dropped, since a stream someone
            // else still holds would otherwise go on posting to a queue that is being destroyed.
            // Unfinished downloads are not ended here: no event fires, and their saved rows stay
            // queued for the next Start.
            record->sink->GetNotifyEvent()->Unsubscribe(record->subscription);
            record->sink->Release();
        }
    }
    for (auto& [key, record] : uploads_) {
        record->source->GetNotifyEvent()->Unsubscribe(record->subscription);
        record->source->Release();
    }
    downloads_.clear();
    uploads_.clear();
}

int CTransferManager::Start() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (started_) return 1;
        // Set under the same lock as the test above, so of two simultaneous calls one starts the
        // worker and the other returns at once.
        started_ = true;
    }
    // Every download of an earlier run starts afresh: what a killed run left half-written goes.
    host_->RemoveLeftoverDownloads();
    worker_ = std::thread([this] { WorkerLoop(); });
    // A contact coming online may be the owner queued downloads wait for.
    contact_status_ = GetLiveEventRegistry()->GetOrCreate("CONTACT_NS_STATUS_CHANGE");
    // Subscribed before the saved downloads are queued, so an owner who comes online while they
    // are being loaded still triggers Schedule.
    contact_status_sub_ = contact_status_->SubscribeQueue(&queue_, kMsgContactStatus, 0);
    // The rows stay: they are the list, rewritten as it changes from here on.
    for (const SavedDownload& saved : host_->LoadSavedDownloads()) {
        const bool finished = saved.state == kTransferDone || saved.state == kTransferFailed ||
                              saved.state == kTransferCancelled || saved.state == kTransferNotResumed;
        // Both ids must be well formed, because the request to the peer is built from them.
        const bool resumable = IsGuidText(saved.file_id) && IsGuidText(saved.peer_id);
        if (!finished && resumable) {
            QueueDownload(saved.file_id, saved.peer_id, saved.name);
            continue;
        }
        GuidKey key;
        // AddTransfer creates the record as queued, with no order to start it; the block below
        // then turns it into a finished entry.
        AddTransfer(saved.file_id, saved.peer_id, saved.name, kDownloadFile, kSinkTempFile, &key);
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            auto it = downloads_.find(key);
            if (it != downloads_.end()) {
                it->second->state = finished ? saved.state : kTransferNotResumed;
                // A finished entry shows its saved size as both total and done, so a saved total
                // of 5000 is listed as 5000 of 5000. One that cannot be resumed shows 0 of 0.
                it->second->bytes_total = it->second->bytes_done = finished ? saved.bytes_total : 0;
                it->second->finished = true;
            }
        }
        if (!finished) {
            host_->Log("A saved download that names no valid file or sender cannot be asked for again: " +
                       saved.name + "\n");
            // Rewrites the row with the not-resumed state. The next start then counts it as
            // finished and lists it without logging it again.
            StoreDownload(saved.file_id);
        }
    }
    return 1;
}

void CTransferManager::Stop() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Makes a second Stop harmless, which the destructor relies on when Stop was called
        // before.
        if (!started_) return;
        started_ = false;
        if (contact_status_) contact_status_->Unsubscribe(contact_status_sub_);
        contact_status_ = nullptr;
    }
    // Posted and joined after mutex_ is released: the worker may need that lock to finish the
    // message it is handling, and joining while holding it would deadlock.
    queue_.PostEmpty(kMsgQuit);
    if (worker_.joinable()) worker_.join();
}

// Only creates the record: nothing is saved and nothing is requested. View loads and memory
// fetches are left to their callers from here, while file downloads normally come through
// QueueDownload.
int CTransferManager::AddTransfer(const std::string& file_id, const std::string& peer_id,
                                  const std::string& name, int kind, int sink_kind, GuidKey* key) {
    auto record = std::make_unique<DownloadRecord>();
    // Ids are cut to 32 characters, and lookups compare against the cut form.
    record->file_id = file_id.substr(0, 32);
    record->peer_id = peer_id.substr(0, 32);
    record->name = name;
    record->kind = kind;
    record->sink_kind = sink_kind;
    const GuidKey new_key = GuidKey::FromText(platform::NewGuidString());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Taken under the lock, so orders are unique and follow the sequence in which records enter
    // the map.
    record->order = next_order_++;
    downloads_[new_key] = std::move(record);
    if (key) *key = new_key;
    return 1;
}

int CTransferManager::QueueDownload(const std::string& file_id, const std::string& peer_id,
                                    const std::string& name, GuidKey* key) {
    AddTransfer(file_id, peer_id, name, kDownloadFile, kSinkTempFile, key);
    // Cut like the id in the record; a longer id would match no record in StoreDownload, and no
    // row would be saved. Saving comes before Schedule, so the row exists by the time the peer is
    // asked.
    StoreDownload(file_id.substr(0, 32));
    Schedule();
    return 1;
}

void CTransferManager::StoreDownload(const std::string& file_id) {
    // Held from choosing the record until the row is written. Without it, two threads could choose
    // in one order and write in the other, leaving the older state in the database.
    std::lock_guard<std::mutex> store(store_mutex_);
    std::optional<SavedDownload> row;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Several records can name the same file, but it has one row. An unfinished record of
        // order 3 beats a finished one of order 7; of two finished ones with orders 3 and 7, the
        // second is chosen.
        const DownloadRecord* chosen = nullptr;
        for (const auto& [key, record] : downloads_) {
            if (record->kind != kDownloadFile || !platform::EqualsNoCase(record->file_id, file_id)) continue;
            // The unfinished one (the user still waits for it) before any finished one, then
            // the newest.
            const bool better = !chosen || (chosen->finished && !record->finished) ||
                                (chosen->finished == record->finished && record->order > chosen->order);
            if (better) chosen = record.get();
        }
        // An unfinished one starts again from the beginning at the next start.
        if (chosen)
            row = SavedDownload{chosen->file_id, chosen->peer_id, chosen->name,
                                chosen->finished ? chosen->state : kTransferQueued,
                                chosen->finished ? chosen->bytes_total : 0};
    }
    // The old row goes in any case. If no record names the file any more, nothing replaces it,
    // which is how a download taken off the list leaves the database.
    host_->DeleteSavedDownload(file_id);
    if (row && !host_->SaveDownloads({*row}))
        host_->Log("The download of " + row->name + " could not be saved.\n");
}

// Starts as many queued file downloads as the limit allows. It works in three steps, collecting
// owners, choosing under the lock and sending requests, so that mutex_ is free during each host
// call. It can be called at any time and does nothing when no download can start.
void CTransferManager::Schedule() {
    // A limit of zero or less is raised to 1, otherwise the queue would never move.
    const int limit = std::max(1, host_->MaxDownloads());
    // Who of the owners waited for is online, asked of the host before the lock is taken.
    std::set<std::string> owners;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& [key, record] : downloads_) {
            if (record->kind == kDownloadFile && !record->finished &&
                (record->state == kTransferQueued || record->state == kTransferOwnerOffline))
                owners.insert(record->peer_id);
        }
    }
    // These sets hold the peer ids exactly as the records spell them, since both passes read the
    // same field. busy_peers folds case instead, so two spellings of one id count as one peer.
    std::set<std::string> online;
    for (const std::string& owner : owners) {
        if (host_->IsPeerOnline(owner)) online.insert(owner);
    }
    struct Start {
        std::string file_id, key, peer_id;
    };
    std::vector<Start> starts;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        int running = 0;
        std::set<std::string> busy_peers;
        std::vector<std::pair<const GuidKey*, DownloadRecord*>> queued;
        for (auto& [key, record] : downloads_) {
            // View loads and memory fetches neither use up the limit nor get started here.
            if (record->kind != kDownloadFile || record->finished) continue;
            // A download whose state has moved on to done, failed or cancelled falls through both
            // branches, so it frees its slot and its peer even before it is marked finished.
            if (record->state == kTransferReceiving || record->state == kTransferRequested) {
                ++running;
                busy_peers.insert(platform::AsciiUpper(record->peer_id));
            } else if (record->state == kTransferQueued || record->state == kTransferOwnerOffline) {
                queued.emplace_back(&key, record.get());
            }
        }
        std::sort(queued.begin(), queued.end(),
                  [](auto& a, auto& b) { return a.second->order < b.second->order; });
        // With a limit of 3, nothing running and queued downloads for peers A, A and B, all
        // online, the first A and then B start. The second A is skipped because its peer is busy,
        // although a slot is free, and gets its turn when FinishDownload schedules again.
        for (auto& [key, record] : queued) {
            if (running >= limit) break;
            const std::string peer = platform::AsciiUpper(record->peer_id);
            if (busy_peers.count(peer)) continue;
            // An owner who is not online cannot send: the download waits until he is. One
            // queued since the owners were asked waits for the next turn.
            if (!owners.count(record->peer_id)) continue;
            if (!online.count(record->peer_id)) {
                // Still waiting, not ended: both passes above accept this state just like queued,
                // so the download keeps its place in the order.
                record->state = kTransferOwnerOffline;
                continue;
            }
            // Changed while the lock is still held, so a Schedule running at the same time on
            // another thread cannot pick the same download and request it twice.
            record->state = kTransferRequested;
            busy_peers.insert(peer);
            ++running;
            starts.push_back({record->file_id, key->str(), record->peer_id});
        }
    }
    // The request goes out without the lock: its answer may arrive on another thread at once.
    for (const Start& start : starts) host_->RequestFile(start.file_id, start.key, start.peer_id);
}

// Returns the record's event for one of the three indexes, creating it at the first request and
// handing out the same one afterwards. An unknown key gives null.
CLiveEvent* CTransferManager::RecordEvent(const GuidKey& key, int which) {
    static const char* const kLabels[] = {"CTransferManager::GetDownloadStartEvent::pEv",
                                          "CTransferManager::GetDownloadCompleteEvent::pEv",
                                          "CTransferManager::GetDownloadErrorEvent::pEv"};
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = downloads_.find(key);
    if (it == downloads_.end()) return nullptr;
    CLiveEvent*& event = it->second->events[which];
    if (!event) event = GetLiveEventRegistry()->GetOrCreate(nullptr, kLabels[which]);
    return event;
}

CLiveEvent* CTransferManager::GetDownloadStartEvent(const GuidKey& key) {
    return RecordEvent(key, kStartEvent);
}
CLiveEvent* CTransferManager::GetDownloadCompleteEvent(const GuidKey& key) {
    return RecordEvent(key, kCompleteEvent);
}
CLiveEvent* CTransferManager::GetDownloadErrorEvent(const GuidKey& key) {
    return RecordEvent(key, kErrorEvent);
}

CLiveDataSink* CTransferManager::OpenDownloadSink(const AttachmentInfo& attachment) {
    const GuidKey key = GuidKey::FromText(attachment.key);
    int sink_kind = 0;
    std::string file_id;
    std::string peer_id;
    {
        // What the checks need is copied out, because the host calls and FailTransfer below must
        // run without the lock.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = downloads_.find(key);
        if (it == downloads_.end()) return nullptr;
        DownloadRecord& record = *it->second;
        // Queued is accepted besides requested because Schedule handles file downloads only: view
        // loads and fetches are still queued when their answer comes. A second attachment for a
        // download already receiving is turned away.
        if (record.state != kTransferRequested && record.state != kTransferQueued) return nullptr;
        sink_kind = record.sink_kind;
        file_id = record.file_id;
        peer_id = record.peer_id;
    }
    // The peer names the file by the id he lists it by, which may not be the one it is kept under.
    if (attachment.file_id != file_id &&
        !platform::EqualsNoCase(host_->ListedIdOf(file_id, peer_id), attachment.file_id))
        return nullptr;
    if (attachment.result_code != "0000") {
        FailTransfer(key, TNC_Declined);
        return nullptr;
    }
    // The size is the peer's word: a memory sink is never made larger than a picture can be.
    if (attachment.size < 0 || (sink_kind == kSinkMemory && attachment.size > kMaxMemoryDownload)) {
        FailTransfer(key);
        return nullptr;
    }
    host_->RecordAnnouncedSize(file_id, attachment.size);

    CLiveDataSink* sink = nullptr;
    if (sink_kind == kSinkPipe) {
        sink = host_->MakePipeSink(attachment.size);
    } else if (sink_kind == kSinkMemory) {
        auto* memory = new CLiveMemSink();
        // The whole size is reserved up front, so a lack of memory shows here and not in the
        // middle of the transfer.
        if (!memory->Reserve(static_cast<std::size_t>(attachment.size))) {
            memory->Release();
            memory = nullptr;
        }
        sink = memory;
    } else {
        std::string path;
        if (host_->MakeTempPath(&path)) {
            auto* file = new CLiveFileSink();
            if (file->Open(path)) {
                sink = file;
            } else {
                file->Release();
            }
        }
    }
    if (!sink) return nullptr;
    // The picture is what its owner announced and no byte more: neither memory nor the
    // partial file grows past it, whatever arrives.
    sink->SetLimit(attachment.size);
    sink->SetGuid(key.view());

    CLiveEvent* start_event = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = downloads_.find(key);
        // Cancelled while the sink was made: nothing is received.
        if (it == downloads_.end() ||
            (it->second->state != kTransferRequested && it->second->state != kTransferQueued)) {
            sink->Release();
            return nullptr;
        }
        DownloadRecord& record = *it->second;
        // Taken out of the record under the lock and fired after it is released, so subscribers do
        // not run while other threads are kept waiting.
        start_event = record.events[kStartEvent];
        record.events[kStartEvent] = nullptr;
        record.state = kTransferReceiving;
        record.sink = sink;
        record.bytes_total = attachment.size;
        record.bytes_done = 0;
        // Subscribing and filling download_subs_ share one lock with the lookup in
        // OnDownloadProgress. A notification sent at once makes the worker wait until the entry is
        // there, so it is not dropped as unknown.
        record.subscription = sink->GetNotifyEvent()->SubscribeQueue(&queue_, kMsgDownloadProgress, 0);
        download_subs_[{sink->GetNotifyEvent(), record.subscription}] = key;
    }
    FireWithSink(start_event, sink);
    return sink;
}

// Does two different things: an entry already finished is removed from the list along with its
// row, while a running or waiting one is ended and, if it is a file download, stays listed as
// cancelled. Removing a running download therefore takes two calls.
void CTransferManager::CancelTransfer(const GuidKey& key) {
    std::optional<std::string> taken_off;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = downloads_.find(key);
        // A download already being ended keeps its result; a cancel that comes this late is
        // ignored.
        if (it == downloads_.end() || it->second->ending) return;
        if (it->second->finished) {
            taken_off = it->second->file_id;
            downloads_.erase(it);  // taken off the list
        } else {
            it->second->state = kTransferCancelled;
            if (it->second->sink) it->second->sink->SetState(kStreamCancelled);
        }
    }
    if (taken_off) {
        // The row is recomputed, not just deleted, because another record of the same file may
        // still be listed and then takes over the row.
        StoreDownload(*taken_off);
        return;
    }
    // The worker may see the sink's new state and get there first. FinishDownload lets one caller
    // through and the other returns.
    FinishDownload(key);
}

void CTransferManager::FailTransfer(const GuidKey& key, int reason) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = downloads_.find(key);
        if (it == downloads_.end() || it->second->finished || it->second->ending) return;
        it->second->state = kTransferFailed;
        // Stored before FinishDownload, because EndDownload passes it to the error event and to
        // the host's report.
        it->second->failure = reason;
        if (it->second->sink) it->second->sink->SetState(kStreamFailed);
    }
    FinishDownload(key);
}

// Looks among downloads that can still be acted on, skipping finished ones and those being ended.
// Keys are random, so with several matches the one returned is not necessarily the first queued.
bool CTransferManager::FindTransfer(const std::string& file_id, int kind, GuidKey* key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [k, record] : downloads_) {
        if (record->kind == kind && !record->finished && !record->ending &&
            platform::EqualsNoCase(record->file_id, file_id)) {
            if (key) *key = k;
            return true;
        }
    }
    return false;
}

bool CTransferManager::GetDownloadInfo(const GuidKey& key, TransferInfo* info) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = downloads_.find(key);
    if (it == downloads_.end()) return false;
    const DownloadRecord& record = *it->second;
    info->name = record.name;
    info->file_id = record.file_id;
    info->peer_id = record.peer_id;
    info->state = record.state;
    info->bytes_total = record.bytes_total;
    info->bytes_done = record.bytes_done;
    // Reading the sink under the lock is sound because EndDownload clears the pointer under the
    // same lock before it releases its reference.
    info->rate = record.sink ? record.sink->GetRate() : 0;
    return true;
}

// Kinds are single bits, so a mask of 5 visits file downloads (1) and memory fetches (4). The
// visitor runs with mutex_ held: it may call GetDownloadInfo on the same thread, but must not
// remove transfers, which would invalidate the walk. Collect the keys first and act on them
// afterwards.
void CTransferManager::EnumDownloads(const std::function<void(const GuidKey&)>& visitor, int mask) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [key, record] : downloads_) {
        if (record->kind & mask) visitor(key);
    }
}

CLiveDataSource* CTransferManager::OpenUploadSource(const std::string& file_id, const std::string& peer_id,
                                                    int width, int height, int* out_width, int* out_height) {
    UploadFileFacts facts;
    if (!host_->GetUploadFile(file_id, &facts) || facts.path.empty()) return nullptr;
    CLiveDataSource* source = nullptr;
    int kind = kUploadFull;
    int reached_w = 0, reached_h = 0;
    // Both must be non-zero for a sized copy; 96 by 0 sends the file itself.
    if (width != 0 && height != 0) {
        std::vector<std::uint8_t> bytes;
        if (!host_->GetSizedJpeg(file_id, width, height, facts.date, &bytes, &reached_w, &reached_h) ||
            bytes.empty()) {
            return nullptr;
        }
        auto* memory = new CLiveMemSource();
        if (!memory->SetData(bytes.data(), bytes.size())) {
            memory->Release();
            return nullptr;
        }
        source = memory;
        // The kind follows the size asked for, not the size reached: a 96 by 96 request counts as
        // a thumbnail even if the JPEG comes out as 96 by 64.
        kind = (width == 96 && height == 96) ? kUploadThumbnail : kUploadResized;
    } else {
        auto* file = new CLiveFileSource();
        if (!file->Open(facts.path)) {
            file->Release();
            return nullptr;
        }
        // Read again: the file may have left the library while it was opened.
        UploadFileFacts again;
        if (!host_->GetUploadFile(file_id, &again) || !host_->IsReadablePicture(facts.path)) {
            file->Release();
            return nullptr;
        }
        source = file;
        reached_w = again.res_x;
        reached_h = again.res_y;
    }
    // Either pointer may be null, and neither is written when the method returns null.
    if (out_width) *out_width = reached_w;
    if (out_height) *out_height = reached_h;

    const GuidKey key = GuidKey::FromText(platform::NewGuidString());
    // The key is not returned to the caller separately; it travels on the source as its GUID.
    source->SetGuid(key.view());
    auto record = std::make_unique<UploadRecord>();
    record->file_id = file_id.substr(0, 32);
    record->peer_id = peer_id.substr(0, 32);
    record->kind = kind;
    record->bytes_total = source->GetSize();
    record->source = source;
    record->name = facts.name;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Subscribed and entered in upload_subs_ under one lock, for the same reason as in
    // OpenDownloadSink: the worker must find the entry for the first notification.
    record->subscription = source->GetNotifyEvent()->SubscribeQueue(&queue_, kMsgUploadProgress, 0);
    upload_subs_[{source->GetNotifyEvent(), record->subscription}] = key;
    uploads_[key] = std::move(record);
    return source;
}

void CTransferManager::CancelUpload(const GuidKey& key) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = uploads_.find(key);
        if (it == uploads_.end()) return;
        it->second->source->SetState(kStreamCancelled);
    }
    // If the worker has noticed the state first and removed the record, this finds nothing and
    // returns.
    FinishUpload(key);
}

bool CTransferManager::GetUploadInfo(const GuidKey& key, TransferInfo* info) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = uploads_.find(key);
    if (it == uploads_.end()) return false;
    const UploadRecord& record = *it->second;
    info->name = record.name;
    info->file_id = record.file_id;
    info->peer_id = record.peer_id;
    // Uploads have no state of their own, so readers get 0, the value of kTransferReceiving.
    info->state = 0;
    info->bytes_total = record.bytes_total;
    info->bytes_done = record.bytes_done;
    info->rate = record.source->GetRate();
    return true;
}

void CTransferManager::EnumUploads(const std::function<void(const GuidKey&)>& visitor, int mask) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [key, record] : uploads_) {
        if (record->kind & mask) visitor(key);
    }
}

// Upload and download kinds share numbers, so a result of 1 can mean either a full upload or a
// file download. An unknown key gives 0.
int CTransferManager::TEST_Kind(const GuidKey& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (auto it = uploads_.find(key); it != uploads_.end()) return it->second->kind;
    if (auto it = downloads_.find(key); it != downloads_.end()) return it->second->kind;
    return 0;
}

void CTransferManager::WorkerLoop() {
    core::SetCurrentThreadName("TransferManager");
    for (;;) {
        unsigned msg = 0;
        ArgList list;
        // A wait that ends without a message simply waits again; the loop ends through the quit
        // message alone.
        if (!queue_.Wait(&msg, &list, CLiveListenerQueue::kInfinite)) continue;
        if (!HandleMessage(msg, list)) break;
    }
}

void CTransferManager::TEST_DrainQueue() {
    unsigned msg = 0;
    ArgList list;
    // A zero timeout takes what is already queued and stops as soon as the queue is empty, or at a
    // quit message.
    while (queue_.Wait(&msg, &list, 0)) {
        if (!HandleMessage(msg, list)) break;
    }
}

// Returns false for the quit message, which ends the calling loop, and true for everything else,
// including unknown messages.
bool CTransferManager::HandleMessage(unsigned msg, const ArgList& list) {
    // Notifications carry [event, subscription id]; the list waiting in the event is
    // popped through the record, never through the event pointer, whose stream may be gone.
    const auto* event = reinterpret_cast<const CLiveEvent*>(list[0]);
    const int subscription = static_cast<int>(list[1]);
    if (msg == kMsgDownloadProgress) {
        OnDownloadProgress(event, subscription);
    } else if (msg == kMsgUploadProgress) {
        OnUploadProgress(event, subscription);
    } else if (msg == kMsgContactStatus) {
        // [contact id, came online]
        ArgListRef status(contact_status_ ? contact_status_->PopArgList(subscription) : nullptr);
        // A contact going offline starts nothing. For one coming online the id is not needed,
        // since Schedule asks the host about each waiting owner itself.
        if (status && status->GetCount() > 1 && (*status)[1] != 0) Schedule();
    } else if (msg == kMsgQuit) {
        return false;
    }
    return true;
}

void CTransferManager::OnDownloadProgress(const CLiveEvent* event, int subscription) {
    GuidKey key;
    bool finished = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The event pointer serves as a lookup value and is not followed. An unknown pair is a
        // late message for a download already ended, and is dropped.
        auto sub = download_subs_.find({event, subscription});
        if (sub == download_subs_.end()) return;
        key = sub->second;
        auto it = downloads_.find(key);
        if (it == downloads_.end() || !it->second->sink) return;
        DownloadRecord& record = *it->second;
        // The popped list is just released, because the current figures are read from the sink
        // below. Several messages in a row may thus report the same byte count.
        if (ArgList* popped = record.sink->GetNotifyEvent()->PopArgList(subscription)) popped->Release();
        record.bytes_done = record.sink->GetByteCount();
        const int sink_state = record.sink->GetState();
        if (sink_state != kStreamActive) {
            // The stream's state is stored unconverted, and EndDownload compares it with
            // kTransferDone and kTransferCancelled, so the stream constants must keep the same
            // numbers as the transfer states.
            record.state = sink_state;
            finished = true;
        }
    }
    if (finished) FinishDownload(key);
    // Fired after FinishDownload, so a listener that reads the list on this event already finds
    // the ended state.
    progress_event_->FireEmpty();
}

void CTransferManager::OnUploadProgress(const CLiveEvent* event, int subscription) {
    GuidKey key;
    bool finished = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto sub = upload_subs_.find({event, subscription});
        if (sub == upload_subs_.end()) return;
        key = sub->second;
        auto it = uploads_.find(key);
        if (it == uploads_.end()) return;
        UploadRecord& record = *it->second;
        if (ArgList* popped = record.source->GetNotifyEvent()->PopArgList(subscription)) popped->Release();
        record.bytes_done = record.source->GetByteCount();
        // Done, failed and cancelled are treated alike, since an upload leaves no entry behind.
        finished = record.source->GetState() != kStreamActive;
    }
    if (finished) FinishUpload(key);
    progress_event_->FireEmpty();
}

void CTransferManager::FinishDownload(const GuidKey& key) {
    // The record stays listed while it is ended: a reader meanwhile sees it as it was, never
    // a list without it. Only this call takes it off or keeps it as finished.
    DownloadRecord* record = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = downloads_.find(key);
        if (it == downloads_.end() || it->second->finished || it->second->ending) return;
        record = it->second.get();
        // From here on CancelTransfer, FailTransfer and a second FinishDownload leave the record
        // alone, which keeps the plain pointer valid while EndDownload runs without the lock.
        record->ending = true;
        if (record->sink) {
            // The entry, the subscription and the messages still queued all go before the sink is
            // released. A later event could get the same address, and a leftover message would
            // then be taken for one of the new stream's.
            download_subs_.erase({record->sink->GetNotifyEvent(), record->subscription});
            record->sink->GetNotifyEvent()->Unsubscribe(record->subscription);
            queue_.RemoveEvent(kMsgDownloadProgress, record->sink->GetNotifyEvent());
        }
    }
    EndDownload(record);
    std::unique_ptr<DownloadRecord> owned;
    std::vector<std::string> stores;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The key is certain to be found, because nothing else removes a record marked as ending.
        auto it = downloads_.find(key);
        owned = std::move(it->second);
        downloads_.erase(it);
        if (owned->kind == kDownloadFile) {
            stores.push_back(owned->file_id);
            // Called with mutex_ held, which KeepFinished locks again; this needs the mutex to be
            // recursive. Taking the record out and putting it back happens under this one lock, so
            // readers see no gap. Records of other kinds are not put back and are destroyed when
            // this method returns.
            KeepFinished(key, std::move(owned), &stores);
        }
    }
    // Saved after mutex_ is released, to keep the order of store_mutex_ before mutex_. The list
    // holds this file and those KeepFinished dropped, whose rows must be removed or rewritten as
    // well.
    for (const std::string& file_id : stores) StoreDownload(file_id);
    Schedule();
}

void CTransferManager::KeepFinished(const GuidKey& key, std::unique_ptr<DownloadRecord> record,
                                    std::vector<std::string>* dropped) {
    record->finished = true;
    record->ending = false;
    record->sink = nullptr;  // released by EndDownload
    for (CLiveEvent*& event : record->events) event = nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    downloads_[key] = std::move(record);
    std::vector<std::pair<std::uint64_t, GuidKey>> finished;
    for (const auto& [k, r] : downloads_) {
        if (r->finished) finished.emplace_back(r->order, k);
    }
    if (finished.size() <= kMaxFinishedListed) return;
    // Sorted by the order of queuing, not of ending. A download that was queued early and ran for
    // a long time can be dropped as soon as it finishes.
    std::sort(finished.begin(), finished.end());
    // With 103 finished entries, i takes the values 0, 1 and 2, since 3 + 100 is not below 103.
    // The three queued earliest go and 100 remain.
    for (std::size_t i = 0; i + kMaxFinishedListed < finished.size(); ++i) {
        auto it = downloads_.find(finished[i].second);
        dropped->push_back(it->second->file_id);
        downloads_.erase(it);
    }
}

// Carries out the end of a download: places the file or removes it, fires the complete or the
// error event, and drops the sink. FinishDownload calls it without mutex_, because host calls and
// subscribers run in here; the ending mark keeps the record in place meanwhile.
void CTransferManager::EndDownload(DownloadRecord* record) {
    bool success = record->state == kTransferDone;
    if (success && record->sink_kind == kSinkTempFile) {
        // Told only once the file is in place.
        auto* file = dynamic_cast<CLiveFileSink*>(record->sink);
        const std::string path = file ? file->GetPath() : std::string();
        // The order matters: the file must be closed without error before the host is asked to
        // move it, and a failed close skips the move. Either failure turns the finished download
        // into a failed one below.
        success = file && file->Close() == 0 && host_->CompleteFileDownload(record->file_id, path);
        if (!success) {
            if (record->sink) record->sink->SetState(kStreamFailed);
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);  // readers see the record meanwhile
                record->state = kTransferFailed;
                record->failure = kFailureNotPlaced;
            }
            if (!path.empty()) DeleteFileNamed(path);
        }
    }
    if (success) {
        // View loads and memory fetches are not reported to the owner.
        if (record->kind == kDownloadFile) host_->TellOwnerDownloaded(record->file_id, record->peer_id);
        FireWithSink(record->events[kCompleteEvent], record->sink);
    } else {
        // Fired for cancelled downloads too, so whoever waits for the complete event learns that
        // it will not come. The list holds the failure number, which is -1 unless FailTransfer or
        // the step above set another.
        if (CLiveEvent* error = record->events[kErrorEvent]) {
            ArgList list;
            list.Push(record->failure);
            error->Fire(list);
        }
        host_->RemoveFromOpenAlbums(record->file_id);
        // A cancelled download is neither logged nor reported to the user.
        if (record->state != kTransferCancelled) {
            host_->Log("Transfer failed for: " + host_->ContactName(record->peer_id) + "\n");
            if (record->kind == kDownloadFile)
                host_->ReportDownloadFailure(record->name, record->peer_id, record->failure);
        }
        if (record->sink_kind == kSinkTempFile && record->sink) {
            auto* file = dynamic_cast<CLiveFileSink*>(record->sink);
            if (file) {
                const std::string path = file->GetPath();
                // Closed before deleting, as some platforms refuse to delete a file that is open.
                file->Close();
                if (!path.empty()) DeleteFileNamed(path);
            }
        }
    }
    CLiveDataSink* sink = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The pointer is cleared under the lock and the reference released after it, so
        // GetDownloadInfo sees either a live sink or null.
        std::swap(sink, record->sink);
    }
    if (sink) sink->Release();
}

// Ends an upload in one step, with no ending mark: the record leaves the map under the lock, so a
// second call for the same key finds nothing and the source is released once.
void CTransferManager::FinishUpload(const GuidKey& key) {
    std::unique_ptr<UploadRecord> record;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = uploads_.find(key);
        if (it == uploads_.end()) return;
        record = std::move(it->second);
        uploads_.erase(it);
        upload_subs_.erase({record->source->GetNotifyEvent(), record->subscription});
        record->source->GetNotifyEvent()->Unsubscribe(record->subscription);
        // Done while the source is still held, so its event is alive for each of these three
        // calls.
        queue_.RemoveEvent(kMsgUploadProgress, record->source->GetNotifyEvent());
    }
    record->source->Release();
    Schedule();
}

}  // namespace services
