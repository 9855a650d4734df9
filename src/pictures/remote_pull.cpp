#include "pictures/remote_pull.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "core/data_stream.h"
#include "core/listener_queue.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/thread_pool.h"
#include "database/db_dispatch.h"
#include "database/db_thumbs.h"
#include "database/live_thumb_object.h"
#include "pictures/image_dispatch.h"

namespace pictures {

namespace {

// Messages in a batch's mailbox: the downloads' events, and the cancel of a shutdown.
constexpr unsigned kMsgDownloadError = 1;
constexpr unsigned kMsgDownloadComplete = 2;
constexpr unsigned kMsgCancel = 3;

std::atomic<IRemotePullLinks*> g_links{nullptr};

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The renditions of every batch not ended yet, so that a view does not ask twice for what is
// on its way, and the views that asked again meanwhile: they are told when it arrives.
class PendingRenditions {
  public:
    // A view waiting for a rendition a batch of another view carries.
    struct Waiter {
        CLiveThumbObject* item;  // one reference, held until told or the last batch ends
        CollectionRef<CBaseCollection> collection;
    };
    // A waiter handed back, with the rendition to give it (null: none came).
    struct Told {
        Waiter waiter;
        RenditionPtr image;
    };

    void Add(const std::vector<CLiveImageDescriptor>& descriptors) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const CLiveImageDescriptor& d : descriptors) ++entries_[Key(d)].count;
    }
    // The batch has ended: an entry no batch carries any more hands back its waiters, with
    // the rendition that arrived for them if one did (a view joining after the arrival).
    std::vector<Told> Remove(const std::vector<CLiveImageDescriptor>& descriptors) {
        std::vector<Told> left;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const CLiveImageDescriptor& d : descriptors) {
            auto it = entries_.find(Key(d));
            if (it == entries_.end() || --it->second.count > 0) continue;
            for (Waiter& waiter : it->second.waiters)
                left.push_back(Told{std::move(waiter), it->second.arrived});
            entries_.erase(it);
        }
        return left;
    }
    bool Contains(const CLiveImageDescriptor& descriptor) {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.count(Key(descriptor)) != 0;
    }
    bool Join(const CLiveImageDescriptor& descriptor, CLiveThumbObject* item, CBaseCollection* collection) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(Key(descriptor));
        if (it == entries_.end()) return false;
        // A view repainting while it waits asks again: it is told once.
        for (const Waiter& waiter : it->second.waiters)
            if (waiter.item == item && waiter.collection.get() == collection) return true;
        item->AddRef();
        it->second.waiters.push_back(Waiter{item, CollectionRef<CBaseCollection>(collection)});
        return true;
    }
    // The rendition arrived: the waiters so far are handed back to be told; later ones are
    // told when the last batch carrying it ends.
    std::vector<Waiter> Arrived(const CLiveImageDescriptor& descriptor, const RenditionPtr& image) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(Key(descriptor));
        if (it == entries_.end()) return {};
        it->second.arrived = image;
        return std::exchange(it->second.waiters, {});
    }

  private:
    struct Entry {
        int count = 0;  // batches carrying it
        std::vector<Waiter> waiters;
        RenditionPtr arrived;
    };
    // The fields that make two descriptors equal.
    static std::string Key(const CLiveImageDescriptor& d) {
        return d.GetGuid() + '|' + std::to_string(d.GetWidth()) + 'x' + std::to_string(d.GetHeight()) + '|' +
               std::to_string(d.GetFlag());
    }

    std::mutex mutex_;  // guards entries_; nothing else is taken or told while it is held
    std::map<std::string, Entry> entries_;
};

PendingRenditions& Pending() {
    static PendingRenditions pending;
    return pending;
}

// Gives a waiter the rendition (unless its item has one), tells its view the item changed,
// and lets the item go. Without a rendition the waiter is only let go, as the batch's own
// items are.
void Tell(const PendingRenditions::Waiter& waiter, const RenditionPtr& image) {
    if (image) {
        if (!waiter.item->HasRendition()) waiter.item->SetRendition(image);
        const CT_FileInfo* row = waiter.item->GetFileInfo();
        const std::string guid = row ? row->FI_FileGUI.Value() : std::string();
        if (waiter.collection && !guid.empty()) waiter.collection->NotifyChanged(GuidKey::FromText(guid), 2);
    }
    waiter.item->Release();
}

}  // namespace

void SetRemotePullLinks(IRemotePullLinks* links) { g_links.store(links); }
IRemotePullLinks* GetRemotePullLinks() { return g_links.load(); }

// ---------------------------------------------------------------------------------------
// One batch

struct RemoteImagePull::Waiting {
    CLiveListenerQueue queue;
    std::atomic<bool> cancelled{false};
};

RemoteImagePull::RemoteImagePull(const std::vector<CLiveThumbObject*>& items,
                                 const std::vector<CLiveImageDescriptor>& descriptors, CBaseCollection* collection,
                                 bool store, IImageCache* cache, DBDispatch* db, IImageDecoder* decoder)
    : items_(items),
      descriptors_(descriptors),
      collection_(collection),
      store_(store),
      cache_(cache),
      db_(db),
      decoder_(decoder),
      waiting_(std::make_unique<Waiting>()) {
    // The two lists stay in step whatever the caller gave.
    descriptors_.resize(items_.size());
    for (CLiveThumbObject* item : items_) {
        if (item) item->AddRef();
    }
    if (!items_.empty() && items_.front()) {
        if (IRemotePullLinks* links = GetRemotePullLinks()) {
            peer_ = links->ResolveFileSource(items_.front()->GetFileInfo());
        }
    }
    Pending().Add(descriptors_);
}

RemoteImagePull::~RemoteImagePull() { ReleaseItems(); }

void RemoteImagePull::ReleaseItems() {
    if (released_) return;
    released_ = true;
    for (CLiveThumbObject* item : items_) {
        if (item) item->Release();
    }
    for (const PendingRenditions::Told& told : Pending().Remove(descriptors_)) Tell(told.waiter, told.image);
}

bool RemoteImagePull::IsCancelled() const { return waiting_->cancelled.load(); }

void RemoteImagePull::Cancel() {
    waiting_->cancelled.store(true);
    waiting_->queue.PostEmpty(kMsgCancel);
}

int RemoteImagePull::Run(void*) {
    if (!registry_ || registry_->BeginRun(this)) {
        if (IRemotePullLinks* links = GetRemotePullLinks()) Pull(links);
    }
    End();
    return 0;
}

int RemoteImagePull::Stop() {
    End();
    return 0;
}

void RemoteImagePull::End() {
    // The items go before the registry hears of the end, so that whoever waits for it finds
    // them released; the batch itself is freed after, once nobody can cancel it any more.
    ReleaseItems();
    if (registry_) registry_->Finished(this);
    delete this;
}

void RemoteImagePull::Pull(IRemotePullLinks* links) {
    struct Transfer {
        GuidKey key;
        std::size_t index = 0;
        CLiveEvent* complete = nullptr;
        CLiveEvent* error = nullptr;
        int complete_id = 0;
        int error_id = 0;
        bool open = true;
    };
    CLiveListenerQueue& queue = waiting_->queue;
    std::vector<Transfer> transfers;
    std::vector<std::string> file_ids;
    std::vector<std::string> keys;
    std::vector<std::pair<int, int>> sizes;
    for (std::size_t i = 0; i < items_.size() && !IsCancelled(); ++i) {
        const CT_FileInfo* row = items_[i] ? items_[i]->GetFileInfo() : nullptr;
        if (!row) continue;
        const std::string file_id = row->FI_FileGUI.Value();
        if (file_id.empty()) continue;
        Transfer transfer;
        transfer.index = i;
        if (!links->AddTransfer(file_id, peer_, row->FI_Name.Value(), &transfer.key)) continue;
        transfer.complete = links->GetDownloadCompleteEvent(transfer.key);
        transfer.error = links->GetDownloadErrorEvent(transfer.key);
        if (!transfer.complete || !transfer.error) {
            links->CancelTransfer(transfer.key);
            continue;
        }
        transfer.complete_id = transfer.complete->SubscribeQueue(&queue, kMsgDownloadComplete, 0);
        transfer.error_id = transfer.error->SubscribeQueue(&queue, kMsgDownloadError, 0);
        file_ids.push_back(file_id);
        keys.push_back(transfer.key.str());
        sizes.emplace_back(descriptors_[i].GetWidth(), descriptors_[i].GetHeight());
        transfers.push_back(transfer);
    }

    std::size_t open = transfers.size();
    if (open > 0 && !IsCancelled() && !links->RequestImages(file_ids, keys, sizes, peer_)) {
        links->Log("Transfer failure: request not sent\n");
        open = 0;
    }
    while (open > 0) {
        unsigned msg = 0;
        ArgList entry;
        if (!queue.Wait(&msg, &entry, timeout_ms_)) {
            links->Log("Transfer failure: timed out\n");
            break;
        }
        if (msg == kMsgCancel) break;
        auto* event = reinterpret_cast<CLiveEvent*>(entry[0]);
        const int subscription = static_cast<int>(entry[1]);
        ArgListRef list(event ? event->PopArgList(subscription) : nullptr);
        for (Transfer& transfer : transfers) {
            const bool completed = msg == kMsgDownloadComplete && event == transfer.complete &&
                                   subscription == transfer.complete_id;
            const bool failed =
                msg == kMsgDownloadError && event == transfer.error && subscription == transfer.error_id;
            if (!transfer.open || (!completed && !failed)) continue;
            transfer.open = false;
            --open;
            if (completed && list) {
                auto* memory = dynamic_cast<CLiveMemSink*>(reinterpret_cast<CLiveDataSink*>((*list)[0]));
                if (memory) {
                    std::vector<std::uint8_t> bytes(memory->GetLength());
                    bytes.resize(memory->CopyData(bytes.data(), bytes.size()));
                    AddPulledImage(std::move(bytes), transfer.index);
                }
            }
            break;
        }
    }

    // Unsubscribed first, so that the cancels below post nothing to a mailbox about to go.
    for (Transfer& transfer : transfers) {
        transfer.complete->Unsubscribe(transfer.complete_id);
        transfer.error->Unsubscribe(transfer.error_id);
    }
    // A download nobody waits for is ended here rather than left in the transfer list for
    // ever.
    for (Transfer& transfer : transfers) {
        if (transfer.open) links->CancelTransfer(transfer.key);
    }
}

bool RemoteImagePull::AddPulledImage(std::vector<std::uint8_t> jpeg, std::size_t index) {
    if (index >= items_.size()) return false;
    IImageDecoder* decoder = decoder_ ? decoder_ : database::GetPictureServices().decoder;
    if (!decoder) return false;
    RenditionPtr image =
        decoder->ImageWithin(std::move(jpeg), descriptors_[index].GetWidth(), descriptors_[index].GetHeight());
    if (!image) return false;
    bool result = true;
    if (image->HasBytes() && cache_) {
        CLiveImageDescriptor descriptor = descriptors_[index];
        descriptor.SetSourceSize(image->GetWidth(), image->GetHeight());
        result = cache_->Insert(descriptor, image);
    }
    CLiveThumbObject* item = items_[index];
    if (store_ && item) {
        DBDispatch* db = db_ ? db_ : &g_DBDispatch;
        db->PostUrgent(new CAddThumbCmd(item, image, collection_.get()));
    }
    if (collection_ && item && item->GetFileInfo()) {
        const std::string guid = item->GetFileInfo()->FI_FileGUI.Value();
        if (!guid.empty()) collection_->NotifyChanged(GuidKey::FromText(guid), 2);
    }
    // The other views that asked for it while it was on its way.
    for (const PendingRenditions::Waiter& waiter : Pending().Arrived(descriptors_[index], image)) Tell(waiter, image);
    return result;
}

// ---------------------------------------------------------------------------------------
// The queued command

CRemoteImagePullCmd::CRemoteImagePullCmd(std::unique_ptr<RemoteImagePull> pull) : pull_(std::move(pull)) {}

CRemoteImagePullCmd::~CRemoteImagePullCmd() = default;

int CRemoteImagePullCmd::Execute() {
    if (!pull_) return 0;
    const std::string peer = pull_->GetPeer();  // the pool may end the batch at once
    RemoteImagePull* pull = pull_.release();
    if (EnqueueOnPeerPool(peer, pull)) return 1;
    delete pull;  // no pool takes it: its items are released here
    return 0;
}

bool CRemoteImagePullCmd::Carries(const CLiveImageDescriptor& descriptor) const {
    if (!pull_) return false;
    for (const CLiveImageDescriptor& d : pull_->GetDescriptors()) {
        if (d == descriptor) return true;
    }
    return false;
}

bool IsRemotePullPending(const CLiveImageDescriptor& descriptor) { return Pending().Contains(descriptor); }

bool JoinRemotePull(const CLiveImageDescriptor& descriptor, CLiveThumbObject* item, CBaseCollection* collection) {
    return item && Pending().Join(descriptor, item, collection);
}

bool PostRemoteImagePull(const std::vector<CLiveThumbObject*>& items,
                         const std::vector<CLiveImageDescriptor>& descriptors, CBaseCollection* collection,
                         bool store, IImageCache* cache) {
    if (items.empty() || items.size() != descriptors.size()) return false;
    bool all_pending = true;
    for (const CLiveImageDescriptor& d : descriptors) {
        if (!IsRemotePullPending(d)) {
            all_pending = false;
            break;
        }
    }
    if (all_pending) return false;
    auto pull = std::make_unique<RemoteImagePull>(items, descriptors, collection, store, cache);
    return PullImageQueue().Post(new CRemoteImagePullCmd(std::move(pull)));
}

// ---------------------------------------------------------------------------------------
// The pools

struct PeerPoolRegistry::Entry {
    std::unique_ptr<CGrowableThreadPool> pool;
    std::int64_t last_use = 0;
};

PeerPoolRegistry::PeerPoolRegistry(Clock clock) : clock_(clock ? std::move(clock) : Clock(SteadyMilliseconds)) {}

PeerPoolRegistry::~PeerPoolRegistry() { Shutdown(); }

void PeerPoolRegistry::Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    initialised_ = true;
    accepting_ = true;
}

bool PeerPoolRegistry::Enqueue(const std::string& peer, RemoteImagePull* pull) {
    if (!pull || peer.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_ || !accepting_) return false;
    const std::int64_t now = clock_();
    std::unique_ptr<Entry>& entry = pools_[peer];
    if (!entry) {
        auto made = std::make_unique<Entry>();
        made->pool = std::make_unique<CGrowableThreadPool>();
        if (!made->pool->Init(1, 2, nullptr, peer.c_str())) {
            pools_.erase(peer);
            return false;
        }
        entry = std::move(made);
    }
    entry->last_use = now;
    pull->registry_ = this;
    {
        // Known before a pool thread can end it.
        std::lock_guard<std::mutex> live(live_mutex_);
        live_[pull] = false;
    }
    if (!entry->pool->Enqueue(pull)) {
        std::lock_guard<std::mutex> live(live_mutex_);
        live_.erase(pull);
        pull->registry_ = nullptr;
        return false;
    }
    ExpireIdlePeerPoolsLocked(now);
    return true;
}

void PeerPoolRegistry::ExpireIdlePeerPoolsLocked(std::int64_t now) {
    // A pool with nothing running and untouched for so long has nothing queued either: every
    // enqueue renews the last use. Its shutdown therefore waits for no batch.
    for (auto it = pools_.begin(); it != pools_.end();) {
        Entry& entry = *it->second;
        if (entry.pool->GetBusyCount() == 0 && now - entry.last_use > kPeerPoolIdleMs) {
            entry.pool->Shutdown();
            it = pools_.erase(it);
        } else {
            ++it;
        }
    }
}

bool PeerPoolRegistry::BeginRun(RemoteImagePull* pull) {
    std::lock_guard<std::mutex> live(live_mutex_);
    auto it = live_.find(pull);
    if (it == live_.end() || pull->IsCancelled()) return false;
    it->second = true;
    return true;
}

void PeerPoolRegistry::Finished(RemoteImagePull* pull) {
    std::lock_guard<std::mutex> live(live_mutex_);
    live_.erase(pull);
    live_cv_.notify_all();
}

void PeerPoolRegistry::StopPulls() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepting_ = false;
    }
    std::unique_lock<std::mutex> live(live_mutex_);
    for (auto& [pull, running] : live_) pull->Cancel();
    // Batches that have not started stay queued; they end without running (BeginRun).
    live_cv_.wait(live, [&] {
        for (const auto& [pull, running] : live_) {
            if (running) return false;
        }
        return true;
    });
}

bool PeerPoolRegistry::Shutdown() {
    std::map<std::string, std::unique_ptr<Entry>> pools;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialised_) return false;
        initialised_ = false;
        accepting_ = false;
        pools.swap(pools_);
    }
    {
        std::lock_guard<std::mutex> live(live_mutex_);
        for (auto& [pull, running] : live_) pull->Cancel();
    }
    // Running batches end at their cancel; queued ones are stopped unrun, which releases
    // their items.
    for (auto& [peer, entry] : pools) entry->pool->Shutdown();
    return true;
}

std::size_t PeerPoolRegistry::GetPoolCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pools_.size();
}

bool PeerPoolRegistry::HasPool(const std::string& peer) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pools_.count(peer) != 0;
}

int PeerPoolRegistry::GetThreadCount(const std::string& peer) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pools_.find(peer);
    return it == pools_.end() ? 0 : it->second->pool->GetStartedCount();
}

PeerPoolRegistry& GlobalPeerPools() {
    static PeerPoolRegistry registry;
    return registry;
}

void InitPeerPools() { GlobalPeerPools().Init(); }
bool EnqueueOnPeerPool(const std::string& peer, RemoteImagePull* pull) {
    return GlobalPeerPools().Enqueue(peer, pull);
}
void StopRemotePulls() { GlobalPeerPools().StopPulls(); }
bool ShutdownPeerPools() { return GlobalPeerPools().Shutdown(); }

}  // namespace pictures
