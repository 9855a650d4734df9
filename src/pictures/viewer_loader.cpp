#include "pictures/viewer_loader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/guid_key.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/picture_services.h"
#include "pictures/exif_orientation.h"
#include "pictures/file_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/jpeg_codec.h"
#include "pictures/picture_info.h"
#include "pictures/sized_decoder.h"
#include "platform/thread_priority.h"
#include "platform/ui_dispatch.h"

namespace pictures {
namespace {

constexpr int kRowStep = 25;
constexpr int kViewerQuality = 70;
constexpr int kThumbnailSide = 96;
constexpr int kJpegType = 5;

using Clock = std::chrono::steady_clock;

struct LoadState {
    std::uint64_t id = 0;
    ViewerPictureRequest request;
    ViewerNoticeFn notify;
    std::shared_ptr<const std::atomic<std::uint64_t>> current;
    IRemotePictureFetcher* fetcher = nullptr;
    PicturePathResolver resolve;
    std::chrono::milliseconds start_timeout{0};
    std::shared_ptr<LoadState> previous;  // waited for first, then let go
    std::atomic<bool> cancelled{false};
    bool owner_unreachable = false;  // the load thread's: the fetch could not reach the owner
    bool owner_refused = false;      // the load thread's: the owner refused the picture
    bool owner_unknown = false;      // the load thread's: nobody to ask for the picture

    // A shown local picture to keep for next time: the store thread copies it from the
    // shared bitmap (which is not written again) and ends the load once it is stored.
    SharedBitmapPtr store_from;
    int store_width = 0;
    int store_height = 0;
    int store_rotation = 0;

    std::mutex mutex;  // guards fetch and done
    std::condition_variable cv;
    IRemotePictureFetch* fetch = nullptr;
    bool done = false;

    bool WaitDone(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [this] { return done; });
    }
    bool IsDone() {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    void Cancel() {
        cancelled = true;
        std::lock_guard<std::mutex> lock(mutex);
        if (fetch) fetch->Cancel();
    }
    void MarkDone() {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
};

void Post(const LoadState& s, ViewerNotice notice) {
    notice.load = s.id;
    std::shared_ptr<const std::atomic<std::uint64_t>> current = s.current;
    ViewerNoticeFn notify = s.notify;
    platform::PostToUiThread([current, notify, notice = std::move(notice)] {
        // A newer load owns the viewer now; this one's pictures would only flicker past.
        if (current->load() != notice.load || !notify) return;
        notify(notice);
    });
}

void PostSize(const LoadState& s, const SharedBitmapPtr& bitmap, int width, int height) {
    ViewerNotice n;
    n.kind = ViewerNotice::kSize;
    n.bitmap = bitmap;
    n.width = width;
    n.height = height;
    Post(s, std::move(n));
}

void PostRows(const LoadState& s, const SharedBitmapPtr& bitmap, int rows, bool last) {
    ViewerNotice n;
    n.kind = ViewerNotice::kRows;
    n.bitmap = bitmap;
    n.rows = rows;
    n.last = last;
    Post(s, std::move(n));
}

// Hands a finished picture to the viewer: size and every row at once, in one trip to the UI
// thread (each trip costs a wake-up there). The bitmap moves into the shared one: nothing
// writes it after this.
SharedBitmapPtr ShowFinished(const LoadState& s, Bitmap bitmap) {
    const int width = bitmap.width, height = bitmap.height;
    auto shared = std::make_shared<SharedBitmap>(std::move(bitmap));
    ViewerNotice size;
    size.kind = ViewerNotice::kSize;
    size.load = s.id;
    size.bitmap = shared;
    size.width = width;
    size.height = height;
    ViewerNotice rows;
    rows.kind = ViewerNotice::kRows;
    rows.load = s.id;
    rows.bitmap = shared;
    rows.rows = height;
    rows.last = true;
    std::shared_ptr<const std::atomic<std::uint64_t>> current = s.current;
    ViewerNoticeFn notify = s.notify;
    platform::PostToUiThread([current, notify, size = std::move(size), rows = std::move(rows)] {
        if (!notify) return;
        if (current->load() == size.load) notify(size);
        // The size notice may have started another load.
        if (current->load() == rows.load) notify(rows);
    });
    return shared;
}

// Leaves the rendition of a shown local picture to the store thread.
void KeepForLater(LoadState& s, SharedBitmapPtr shown, int width, int height, int rotation) {
    s.store_from = std::move(shown);
    s.store_width = width;
    s.store_height = height;
    s.store_rotation = rotation;
}

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

bool WithinBudget(std::int64_t width, std::int64_t height) {
    return SizeAllowed(width, height) && width * height <= kViewerMaxPixels;
}

// A whole JPEG in memory (a cached rendition) at its own size.
bool DecodeWholeJpeg(const std::vector<std::uint8_t>& bytes, Bitmap* out, std::string* error) {
    MemorySource header_source(bytes.data(), bytes.size());
    PictureInfo info;
    if (!ReadJpegHeader(&header_source, &info, error)) return false;
    if (!WithinBudget(info.width, info.height)) {
        SetError(error, "The picture is too large to show (" + SizeText(info.width, info.height) + ")");
        return false;
    }
    MemorySource source(bytes.data(), bytes.size());
    return DecodeJpeg(&source, 1, out, error);
}

// Decodes a JPEG pass by pass. With `show`, the viewer gets its own copy: the first pass
// band by band as it arrives (what is not decoded yet is black either way), every later
// pass only once it is whole.
bool DecodeProgressive(LoadState& s, PictureSource* source, const HeaderCheck& check, bool show, Bitmap* work,
                       SharedBitmapPtr* shown, std::string* error) {
    SharedBitmapPtr& shared = *shown;
    bool first_pass = true;
    int posted = 0;
    auto on_open = [&](const PictureInfo&) {
        if (!show) return;
        shared = std::make_shared<SharedBitmap>(*work);
        PostSize(s, shared, work->width, work->height);
    };
    auto progress = [&](int rows, int total) {
        if (s.cancelled) return -1;
        if (!show) return 1;
        if (first_pass) {
            if (rows - posted >= kRowStep || rows == total) {
                const int from = posted;
                shared->Write([&](Bitmap& b) {
                    std::memcpy(b.Row(from), work->Row(from), static_cast<std::size_t>(rows - from) * work->width * 4);
                });
                posted = rows;
                PostRows(s, shared, rows, false);
            }
        } else if (rows == total) {
            shared->Write([&](Bitmap& b) { std::memcpy(b.pixels.data(), work->pixels.data(), work->pixels.size()); });
            PostRows(s, shared, rows, false);
        }
        if (rows == total) first_pass = false;
        return 1;
    };
    return DecodeJpegProgressive(source, work, progress, on_open, error, check);
}

// Keeps the rendition for next time; a failure costs only the next view's speed.
void StoreRendition(const LoadState& s, const Bitmap& bitmap, int width, int height, int rotation) {
    if (s.cancelled) return;
    std::vector<std::uint8_t> jpeg;
    if (!CLiveImageEncoder::EncodeJpegProgressive(bitmap, kViewerQuality, &jpeg)) {
        LogPrintf("Viewer: the picture %s could not be encoded for the cache\n", s.request.file_id.c_str());
        return;
    }
    if (width > kThumbnailSide || height > kThumbnailSide) {
        WriteCachedRendition(s.request.file_id, width, height, rotation, s.request.date, jpeg.data(), jpeg.size());
        return;
    }
    IImageCache* cache = database::GetPictureServices().image_cache;
    if (!cache) return;
    CLiveImageDescriptor descriptor;
    descriptor.SetGuid(CGuid().Set(s.request.file_id));
    descriptor.SetSize(width, height);
    descriptor.SetSourceSize(bitmap.width, bitmap.height);
    descriptor.SetFlag(rotation);
    descriptor.SetQuality(kViewerQuality);
    cache->Insert(descriptor, std::make_shared<CLiveImageObject>(std::move(jpeg), bitmap.width, bitmap.height));
}

// The disk-cached rendition, turned by `turn` after decoding.
bool FromCache(const LoadState& s, int width, int height, int rotation, int turn, Bitmap* out) {
    std::vector<std::uint8_t> bytes;
    if (!ReadCachedRendition(s.request.file_id, width, height, rotation, s.request.date, &bytes) || bytes.empty())
        return false;
    Bitmap decoded;
    std::string error;
    if (!DecodeWholeJpeg(bytes, &decoded, &error)) {
        // A damaged cache file is a miss: the picture is made again from its source.
        LogPrintf("Viewer: cached rendition of %s unreadable (%s)\n", s.request.file_id.c_str(), error.c_str());
        return false;
    }
    *out = NormaliseRotation(turn) ? Rotate(decoded, turn) : std::move(decoded);
    return true;
}

bool OddQuarterTurn(int rotation) {
    const int r = NormaliseRotation(rotation);
    return r == 90 || r == 270;
}

bool LoadLocal(LoadState& s, std::string* path, std::string* error) {
    const ViewerPictureRequest& r = s.request;
    *path = r.path;
    if (path->empty() && !(s.resolve && s.resolve(r.file_id, path) && !path->empty())) {
        SetError(error, "The picture's file is not known");
        return false;
    }
    int type = 0;
    if (!GetImageTypeFromExtension(*path, &type)) {
        SetError(error, "Not a picture file");
        return false;
    }
    // A JPEG is read from its file as the decoder goes (its orientation from the head), never
    // whole into memory first.
    const int orientation = ExifOrientationOfFile(*path);
    if (s.cancelled) return false;

    Bitmap bitmap;
    const int rotation = NormaliseRotation(r.rotation);
    // A camera's orientation tag is applied like a turn: the picture is shown once whole.
    if (r.progressive && type == kJpegType && rotation == 0 && orientation == 1) {
        FileSource source;
        if (!source.Open(*path, error)) return false;
        const std::uint8_t* head = source.GetBufferPtr(3);
        PictureInfo info;
        if (head && LooksLikeJpeg(head, 3) && ReadJpegHeader(&source, &info, nullptr) &&
            WithinBudget(info.width, info.height) && source.Rewind()) {
            SharedBitmapPtr shown;
            if (!DecodeProgressive(s, &source, nullptr, true, &bitmap, &shown, error)) return false;
            PostRows(s, shown, bitmap.height, true);
            KeepForLater(s, std::move(shown), r.width, r.height, r.rotation);
            return true;
        }
        // Too large to keep whole: shown at the viewer's size like any other picture.
    }
    // The bound applies to the upright picture.
    const bool swap = OrientationSwapsSides(orientation);
    PLSizedAnyPicDecoder decoder(swap ? r.height : r.width, swap ? r.width : r.height);
    if (!decoder.OpenFile(*path, error)) return false;
    if (!WithinBudget(decoder.GetWidth(), decoder.GetHeight())) {
        SetError(error, "The picture is too large to show (" + SizeText(decoder.GetWidth(), decoder.GetHeight()) +
                            ")");
        return false;
    }
    const bool decoded = decoder.GetImage(&bitmap, error);
    decoder.Close();
    if (!decoded || s.cancelled) return false;
    if (orientation != 1) bitmap = ApplyOrientation(bitmap, orientation);
    if (rotation) bitmap = Rotate(bitmap, rotation);
    KeepForLater(s, ShowFinished(s, std::move(bitmap)), r.width, r.height, r.rotation);
    return true;
}

// Fetches the owner's rendition at width x height, unturned, decoding it as it arrives.
bool FetchRemote(LoadState& s, int width, int height, bool show, Bitmap* out, SharedBitmapPtr* shown,
                 std::string* error) {
    if (!s.fetcher) {
        SetError(error, "Pictures of other members cannot be fetched");
        return false;
    }
    ViewerPictureRequest request = s.request;
    request.width = width;
    request.height = height;
    request.rotation = 0;
    if (!s.fetcher->OwnerKnown(request)) {
        s.owner_unknown = true;
        SetError(error, "The picture's owner is not known");
        return false;
    }
    std::unique_ptr<IRemotePictureFetch> fetch = s.fetcher->StartFetch(request, error);
    if (!fetch) return false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.fetch = fetch.get();
    }
    if (s.cancelled) fetch->Cancel();
    bool ok = false;
    PictureSource* source = fetch->WaitForData(s.start_timeout, error);
    if (!source) {
        s.owner_unreachable = fetch->OwnerUnreachable();
        s.owner_refused = fetch->OwnerRefused();
    }
    if (source) {
        // The owner sizes the picture before sending it, so a header asking for more than
        // was asked for is refused before anything is allocated for it.
        const int longest = std::max(width, height);
        HeaderCheck check = [longest](const PictureInfo& info, std::string* why) {
            if (info.width > longest || info.height > longest || !WithinBudget(info.width, info.height)) {
                SetError(why, "The picture sent is larger than asked for (" + SizeText(info.width, info.height) + ")");
                return false;
            }
            return true;
        };
        ok = DecodeProgressive(s, source, check, show, out, shown, error);
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.fetch = nullptr;
    }
    if (!ok) fetch->Cancel();  // the rest of a refused or broken picture is not wanted
    fetch.reset();
    if (!ok) return false;
    StoreRendition(s, *out, width, height, 0);
    return true;
}

bool LoadRemote(LoadState& s, std::string* error) {
    const ViewerPictureRequest& r = s.request;
    const int rotation = NormaliseRotation(r.rotation);
    Bitmap bitmap;
    SharedBitmapPtr shown;
    if (rotation == 0) {
        if (!FetchRemote(s, r.width, r.height, true, &bitmap, &shown, error)) return false;
        PostRows(s, shown, bitmap.height, true);
        return true;
    }
    // Turned: the owner sends the picture unturned, so an unturned rendition cached
    // before serves: one of the turned shape, or the one a fetch for this view caches;
    // otherwise it is fetched, quietly, on this thread, and turned here once it is whole.
    const bool swap = OddQuarterTurn(rotation);
    if (FromCache(s, swap ? r.height : r.width, swap ? r.width : r.height, 0, rotation, &bitmap) ||
        (swap && FromCache(s, r.width, r.height, 0, rotation, &bitmap))) {
        ShowFinished(s, std::move(bitmap));
        return true;
    }
    if (!FetchRemote(s, r.width, r.height, false, &bitmap, &shown, error)) return false;
    if (s.cancelled) return false;
    ShowFinished(s, Rotate(bitmap, rotation));
    return true;
}

bool Load(LoadState& s, std::string* path, std::string* error) {
    const ViewerPictureRequest& r = s.request;
    if (!r.is_local && r.viewed && s.fetcher) s.fetcher->NotifyViewed(r);
    Bitmap cached;
    if (FromCache(s, r.width, r.height, r.rotation, 0, &cached)) {
        ShowFinished(s, std::move(cached));
        return true;
    }
    return r.is_local ? LoadLocal(s, path, error) : LoadRemote(s, error);
}

// Runs one load on a worker; true when it left a rendition to store (the load then ends
// once that is done).
bool RunLoad(const std::shared_ptr<LoadState>& s) {
    if (s->previous) {
        // The load before this one may be bringing the very rendition this one needs.
        const Clock::time_point until = Clock::now() + ViewerPictureLoader::kJoinTimeout;
        while (!s->cancelled && Clock::now() < until && !s->previous->WaitDone(std::chrono::milliseconds(50))) {
        }
        s->previous.reset();
    }
    std::string path;
    std::string error;
    bool ok = false;
    if (!s->cancelled) {
        try {
            ok = Load(*s, &path, &error);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unexpected error";
        }
    }
    if (!ok) {
        s->store_from.reset();
        ViewerNotice n;
        n.kind = ViewerNotice::kFailed;
        n.last = true;
        n.cancelled = s->cancelled;
        n.owner_unreachable = !s->cancelled && s->owner_unreachable;
        n.owner_refused = !s->cancelled && s->owner_refused;
        n.owner_unknown = !s->cancelled && s->owner_unknown;
        n.error = s->cancelled ? "Cancelled" : error;
        n.path = path;
        if (!s->cancelled)
            LogPrintf("Viewer: picture %s not shown (%s)\n", s->request.file_id.c_str(), error.c_str());
        Post(*s, std::move(n));
    }
    return s->store_from != nullptr;
}

// Stores what a load left behind; a load cancelled meanwhile (the viewer moved on before
// the store came to it) stores nothing.
void RunStore(LoadState& s) {
    SharedBitmapPtr shown = std::move(s.store_from);
    if (s.cancelled) return;
    Bitmap copy;
    shown->Read([&](const Bitmap& b) { copy = b; });
    shown.reset();
    try {
        StoreRendition(s, copy, s.store_width, s.store_height, s.store_rotation);
    } catch (const std::exception& e) {
        LogPrintf("Viewer: the picture %s was not cached (%s)\n", s.request.file_id.c_str(), e.what());
    }
}

// The loads' threads, kept from one picture to the next: a worker waits for the next load
// instead of a thread being started for each (a start, its stack and its first touches of
// memory cost more than waking one), and a picture's buffers land in memory already in use.
// A load never waits for another's worker: when every worker is busy another starts; beyond
// kIdleWorkers idle ones, a worker ends. Renditions are encoded for the cache on a thread of
// their own at a lower priority, after their picture is shown, so the next picture's decode
// and the window's paint come first.
class LoadPool {
  public:
    static constexpr int kIdleWorkers = 2;

    ~LoadPool() { Stop(); }

    void Start(std::shared_ptr<LoadState> state) {
        std::vector<std::thread> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            TakeEnded(&ended);
            live_.erase(std::remove_if(live_.begin(), live_.end(),
                                       [](const std::weak_ptr<LoadState>& w) { return w.expired(); }),
                        live_.end());
            live_.push_back(state);
            loads_.push_back(std::move(state));
            if (idle_ < static_cast<int>(loads_.size())) {
                workers_.emplace_back(++next_worker_, std::thread());
                workers_.back().second = std::thread([this, n = next_worker_] { Work(n); });
            }
        }
        wake_.notify_one();
        for (std::thread& t : ended) t.join();
    }

    // Cancels every load and store and waits for the threads to end.
    void Stop() {
        std::vector<std::shared_ptr<LoadState>> cancel;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (const std::weak_ptr<LoadState>& w : live_)
                if (std::shared_ptr<LoadState> state = w.lock()) cancel.push_back(std::move(state));
            live_.clear();
        }
        for (const std::shared_ptr<LoadState>& state : cancel) state->Cancel();
        wake_.notify_all();
        store_wake_.notify_all();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& worker : workers_) threads.push_back(std::move(worker.second));
            workers_.clear();
            TakeEnded(&threads);
            if (store_thread_.joinable()) threads.push_back(std::move(store_thread_));
        }
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }

  private:
    void Work(int n) {
        core::SetCurrentThreadName("viewer-load");
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !loads_.empty(); });
            --idle_;
            if (loads_.empty()) return;  // stopping, and nothing left to end
            std::shared_ptr<LoadState> state = std::move(loads_.front());
            loads_.pop_front();
            lock.unlock();
            const bool store = RunLoad(state);
            lock.lock();
            // Once stopping, no store thread may start: its load was cancelled anyway.
            if (store && !stopping_) {
                stores_.push_back(std::move(state));
                if (!store_thread_.joinable()) store_thread_ = std::thread([this] { StoreWork(); });
                store_wake_.notify_one();
            } else {
                state->MarkDone();
            }
            state.reset();
            if (!stopping_ && loads_.empty() && idle_ >= kIdleWorkers) {
                // Enough wait already; this one's thread is joined by the next Start or Stop.
                for (auto it = workers_.begin(); it != workers_.end(); ++it) {
                    if (it->first != n) continue;
                    ended_.push_back(std::move(it->second));
                    workers_.erase(it);
                    break;
                }
                return;
            }
        }
    }

    void StoreWork() {
        core::SetCurrentThreadName("viewer-cache");
        // Only this thread's own niceness changes (a Linux thread has its own).
        platform::LowerCurrentThreadPriority(kStoreNiceness);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            store_wake_.wait(lock, [this] { return stopping_ || !stores_.empty(); });
            if (stores_.empty()) return;
            std::shared_ptr<LoadState> state = std::move(stores_.front());
            stores_.pop_front();
            lock.unlock();
            RunStore(*state);
            state->MarkDone();
            state.reset();
            lock.lock();
        }
    }

    void TakeEnded(std::vector<std::thread>* into) {
        for (std::thread& t : ended_) into->push_back(std::move(t));
        ended_.clear();
    }

    static constexpr int kStoreNiceness = 10;

    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::condition_variable store_wake_;
    std::deque<std::shared_ptr<LoadState>> loads_;   // waiting for a worker
    std::deque<std::shared_ptr<LoadState>> stores_;  // shown, waiting to be stored
    std::vector<std::weak_ptr<LoadState>> live_;     // every load not yet forgotten, to cancel at the end
    std::vector<std::pair<int, std::thread>> workers_;
    std::vector<std::thread> ended_;  // workers that ended, to be joined
    std::thread store_thread_;
    int next_worker_ = 0;
    int idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

std::string DecodeFailureText(const std::string& path) {
    if (path.empty()) return "Failed to decode picture.";
    return "Failed to decode picture: " + path + ".\nThe file may be damaged or is not a picture file.";
}

struct ViewerPictureLoader::Impl {
    IRemotePictureFetcher* fetcher = nullptr;
    PicturePathResolver resolve;
    std::chrono::milliseconds start_timeout = kDownloadStartTimeout;
    std::shared_ptr<std::atomic<std::uint64_t>> current = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t next_id = 0;
    std::shared_ptr<LoadState> last;      // the most recently started load
    std::shared_ptr<LoadState> joinable;  // the same until JoinRemoteImageFetch forgets it
    LoadPool pool;
};

ViewerPictureLoader::ViewerPictureLoader(IRemotePictureFetcher* fetcher, PicturePathResolver resolve)
    : impl_(std::make_unique<Impl>()) {
    impl_->fetcher = fetcher;
    impl_->resolve = resolve ? std::move(resolve) : PicturePathResolver([](const std::string& id, std::string* path) {
        return DBGetFilenameFromGuid(id, path);
    });
}

ViewerPictureLoader::~ViewerPictureLoader() {
    impl_->current->store(0);
    impl_->pool.Stop();
}

std::uint64_t ViewerPictureLoader::LoadPictureForViewer(const ViewerPictureRequest& request, ViewerNoticeFn notify) {
    if (request.file_id.empty() || request.width <= 0 || request.height <= 0) return 0;
    auto state = std::make_shared<LoadState>();
    state->id = ++impl_->next_id;
    state->request = request;
    state->notify = std::move(notify);
    state->current = impl_->current;
    state->fetcher = impl_->fetcher;
    state->resolve = impl_->resolve;
    state->start_timeout = impl_->start_timeout;
    const std::shared_ptr<LoadState>& last = impl_->last;
    if (last && !request.is_local && !last->request.is_local && last->request.file_id == request.file_id &&
        !last->IsDone())
        state->previous = last;
    impl_->current->store(state->id);
    impl_->last = state;
    impl_->joinable = state;
    impl_->pool.Start(std::move(state));
    return impl_->last->id;
}

void ViewerPictureLoader::CancelPictureLoad() {
    if (impl_->last) impl_->last->Cancel();
}

bool ViewerPictureLoader::JoinRemoteImageFetch(std::chrono::milliseconds timeout) {
    std::shared_ptr<LoadState> state = std::move(impl_->joinable);
    impl_->joinable.reset();
    return !state || state->WaitDone(timeout);
}

bool ViewerPictureLoader::HasLoadThread() const { return impl_->joinable != nullptr; }

bool ViewerPictureLoader::JoinableLoadEnded() const { return !impl_->joinable || impl_->joinable->IsDone(); }

std::function<void()> ViewerPictureLoader::CancelHook() {
    return [this] { CancelPictureLoad(); };
}

std::function<void()> ViewerPictureLoader::JoinHook() {
    return [this] { JoinRemoteImageFetch(std::chrono::milliseconds(0)); };
}

void ViewerPictureLoader::SetDownloadStartTimeoutForTest(std::chrono::milliseconds timeout) {
    impl_->start_timeout = timeout;
}

bool LoadLocalPictureForFile(const std::string& file_id, int width, int height, int rotation, std::string* date,
                             Bitmap* out) {
    CT_FileInfo row;
    if (file_id.empty() || !DBGetFileInfoAndWait(file_id, &row)) return false;
    if (date) *date = row.FI_Date.Value();
    std::string error;
    std::vector<std::uint8_t> bytes;
    if (ReadCachedRendition(file_id, width, height, rotation, row.FI_Date.Value(), &bytes) && !bytes.empty() &&
        DecodeWholeJpeg(bytes, out, &error))
        return true;
    std::string path;
    int type = 0;
    if (!DBGetFilenameFromGuid(file_id, &path) || !GetImageTypeFromExtension(path, &type)) return false;
    RenditionPtr rendition = CLiveImageDecoder().DecodeFileToJpeg(path, width, height, kViewerQuality, rotation);
    if (!rendition || !rendition->HasBytes()) return false;
    WriteCachedRendition(file_id, width, height, rotation, row.FI_Date.Value(), rendition->GetJpeg().data(),
                         rendition->GetLength());
    return DecodeWholeJpeg(rendition->GetJpeg(), out, &error);
}

}  // namespace pictures
