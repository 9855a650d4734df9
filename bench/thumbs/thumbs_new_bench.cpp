// A folder of large photographs newly added (no thumbnail stored yet): the time until every
// thumbnail is drawn in the thumbnail view, beside the picture library's own thumbnail path
// on the same files through the same decoding threads (every picture posted, then flushed,
// as bench/pictures's dispatcher figure).
//
// The view (medium style, 1280 x 1024) is attached to a collection of the pictures; it asks
// the database for each visible or drawn-ahead cell's thumbnail (none is stored, so the
// database has the image dispatchers decode it, and stores the result), and draws the cell
// again when the thumbnail arrives. The run pages down the view as each screen becomes
// complete and ends when the renderer has drawn every picture with its real thumbnail
// (placeholders are not counted); the window's thread runs as the program's event loop does.
// The figure's two lines (BM_LibraryThumbnails, BM_ViewThumbnails) decode through the
// program's own set-up: the main image dispatcher as the per-user start starts it (one
// thread at the default priority; ProgramDispatch). The earlier two lines (...Pool) are kept
// beside them: both decode through one pool that only this benchmark has (DecodePool: one
// list of requests served by one image dispatcher per thread, --threads of them), which
// shows how the view keeps more than one decoding thread fed, but is not what the program
// runs, so it is not the floor. Each repetition uses new file GUIDs and a new image cache,
// so nothing is found stored or cached from an earlier run.
//
// Counters: "decodes" (a picture decoded twice shows there), "busy" (the share of the run the
// decoding threads spent decoding), "starved" and "unbalanced" (why they stood idle: see
// IdleSampler), "cpu_wait" (the share they waited for a processor), the renderer's real and
// placeholder draws. The line "view speed / library path speed" is the figure (goal >= 0.9);
// the pool's ratio follows it.
//
// The photographs are generated once (the same files as bench_pictures) and reused: about
// 2.3 MB and a third of a second of one core each at 12 MP, so 2,000 take some 5 GB and ten
// minutes on three threads the first time (--count scales the folder down). On a shared
// machine, interleave the repetitions so that both lines meet the same load. Needs a display:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/thumbs/bench_thumbs_new
//       [--count 2000] [--width 4000] [--height 3000] [--threads 3 (the pool's)] [--dir D]
//       [--benchmark_repetitions=4 --benchmark_enable_random_interleaving=true]
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/live_collection.h"
#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/jpeg_codec.h"
#include "pictures/picture_library.h"
#include "pictures/sized_decoder.h"
#include "../parallel.h"
#include "../photo_like.h"
#include "../ratio_lines.h"
#include "../thumb_items.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr char kPathGuid[] = "0000000000000000000000000000FFFF";

struct Options {
    int count = 2000, width = 4000, height = 3000, threads = 3;
    std::string dir = (fs::temp_directory_path() / "tarvo-bench-photos").string();
} g_options;
std::vector<std::string> g_names;  // the files' names in the folder
int g_run = 0;                     // each run's pictures get GUIDs of their own

// The photographs, as bench_pictures makes them (same names, seeds and quality).
bool MakeFolder() {
    fs::create_directories(g_options.dir);
    g_names.resize(static_cast<std::size_t>(g_options.count));
    for (int i = 0; i < g_options.count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "photo%03d_%dx%d.jpg", i, g_options.width, g_options.height);
        g_names[static_cast<std::size_t>(i)] = name;
    }
    const auto t0 = Clock::now();
    bench::Parallel(g_options.count, g_options.threads, [&](int i) {
        const std::string path = g_options.dir + "/" + g_names[static_cast<std::size_t>(i)];
        if (fs::exists(path)) return;
        pictures::JpegEncodeOptions o;
        o.quality = 90;
        o.optimise = false;
        std::vector<std::uint8_t> jpeg;
        pictures::EncodeJpeg(bench::PhotoLike(g_options.width, g_options.height, 1000 + i), o, &jpeg, nullptr);
        const std::string temp = path + ".part";
        if (FILE* f = std::fopen(temp.c_str(), "wb")) {
            std::fwrite(jpeg.data(), 1, jpeg.size(), f);
            std::fclose(f);
            fs::rename(temp, path);
        }
    });
    std::uintmax_t bytes = 0;
    for (const auto& name : g_names) {
        std::error_code ec;
        const auto size = fs::file_size(g_options.dir + "/" + name, ec);
        if (ec) return false;
        bytes += size;
    }
    std::printf("%d photographs of %d x %d (%.1f MB on average) in %s; %d decoding threads (generation %.1f s)\n",
                g_options.count, g_options.width, g_options.height, bytes / 1e6 / g_options.count,
                g_options.dir.c_str(), g_options.threads,
                std::chrono::duration<double>(Clock::now() - t0).count());
    // Warm the page cache so that both paths read from memory.
    bench::Parallel(g_options.count, g_options.threads, [&](int i) {
        std::vector<std::uint8_t> b;
        pictures::ReadFileBytes(g_options.dir + "/" + g_names[static_cast<std::size_t>(i)], &b, nullptr);
    });
    return true;
}

// The picture items of one run, as a folder scan adds them: local, no thumbnail yet. One
// reference each is held for the caller.
std::vector<CLiveThumbObject*> MakeItems() {
    ++g_run;
    std::vector<CLiveThumbObject*> items;
    for (int i = 0; i < g_options.count; ++i) {
        char guid[33];
        std::snprintf(guid, sizeof guid, "%08X%08X%016X", 0xB1670000u + g_run, 0x5EED0000u, i + 1);
        CLiveThumbObject* item = bench::NewPictureItem(guid, kPathGuid, g_names[static_cast<std::size_t>(i)]);
        CT_FileInfo* row = item->GetFileInfo();
        row->FI_IsLocal.value = 1;
        row->FI_ResX.value = g_options.width;
        row->FI_ResY.value = g_options.height;
        items.push_back(item);
    }
    return items;
}

// The library's decoder, counting the pictures it decodes (a picture decoded twice is work
// lost).
class CountingDecoder : public pictures::CLiveImageDecoder {
  public:
    explicit CountingDecoder(int threads) : threads(threads) {}
    const int threads;  // the decoding threads it serves
    std::atomic<int> decodes{0};
    std::atomic<int> posted{0};  // pictures handed to the dispatchers (counted by the poster)
    std::atomic<int> active{0};  // decodes running now
    std::atomic<long long> busy_us{0};  // time spent decoding, all threads together
    RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                  int rotation) override {
        ++decodes;
        ++active;
        const auto t0 = Clock::now();
        RenditionPtr made = CLiveImageDecoder::DecodeFileToJpeg(path, width, height, quality, rotation);
        busy_us += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        --active;
        return made;
    }
    // The share of the run's wall time the decoding threads spent decoding.
    double Busy(double seconds) const { return busy_us.load() / 1e6 / seconds / threads; }
};

// Why decoding threads stood idle: sampled every millisecond while a run lasts, the share of
// the time with fewer decodes running than threads and no picture waiting for one ("starved":
// the view had not asked yet), and with pictures asked for that no thread has started yet
// ("unbalanced"). Also how long the decoding threads (known by their name) waited for a
// processor while they could run ("cpu_wait", from the kernel's scheduler counts): on a
// machine with more runnable threads than processors the lines need not get the same share.
class IdleSampler {
  public:
    IdleSampler(const CountingDecoder& d, const char* thread_name)
        : d_(d), thread_name_(thread_name), wait_at_start_(ProcessorWait()), thread_([this] { Run(); }) {}
    ~IdleSampler() { Stop(); }
    void Stop() {
        if (!stop_) waited_ = ProcessorWait() - wait_at_start_;
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double Starved() const { return samples_ ? static_cast<double>(starved_) / samples_ : 0; }
    double Unbalanced() const { return samples_ ? static_cast<double>(unbalanced_) / samples_ : 0; }
    // The share of the decoding threads' time over `seconds` spent waiting for a processor.
    double WaitedShare(double seconds) const { return waited_ / seconds / d_.threads; }

  private:
    void Run() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++samples_;
            if (d_.active.load() >= d_.threads) continue;
            if (d_.posted.load() - d_.decodes.load() <= 0) ++starved_;
            else ++unbalanced_;
        }
    }
    // Seconds the threads named so waited while runnable, summed; 0 where the kernel does
    // not keep the counts.
    double ProcessorWait() const {
        double total = 0;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (!std::getline(comm, name) || name != thread_name_) continue;
            std::ifstream stat(task.path() / "schedstat");
            unsigned long long run_ns = 0, wait_ns = 0;
            if (stat >> run_ns >> wait_ns) total += wait_ns / 1e9;
        }
        return total;
    }

    const CountingDecoder& d_;
    const std::string thread_name_;
    const double wait_at_start_;
    double waited_ = 0;
    std::atomic<bool> stop_{false};
    long samples_ = 0, starved_ = 0, unbalanced_ = 0;
    std::thread thread_;
};

// One decoding pool: a list of requests, newest first, served by one image dispatcher per
// thread. A dispatcher is handed the next request as it starts a decode, so it has at most
// one waiting behind the one it runs, and no request waits for a busy thread while another
// thread stands idle (each dispatcher on its own queue would: a thread that shares its core
// with the window or the database falls behind the others, and a fixed share of the requests
// leaves it with the last pictures of every page). Both lines post through it.
class DecodePool : public IImageDispatch {
  public:
    DecodePool() {
        const auto threads = static_cast<std::size_t>(g_options.threads);
        waiting_.resize(threads);
        for (std::size_t t = 0; t < threads; ++t) {
            decoders_.push_back(std::make_unique<QueueDecoder>(decoder, [this, t] { Started(t); }));
            auto q = std::make_unique<pictures::ImageDispatch>(kThreadName);
            q->SetDecoder(decoders_.back().get());
            q->SetFolderLookup([](const std::string&, std::string* folder) {
                *folder = g_options.dir + "/";
                return true;
            });
            q->Start(1);
            queues_.push_back(std::move(q));
        }
    }
    ~DecodePool() override {
        for (auto& q : queues_) q->Stop();
        for (Request& r : pending_) Drop(r);
    }

    // Returns once every request posted before has been decoded.
    void Flush() {
        {
            // Looked at again now and then: a request handed over may end without a decode.
            std::unique_lock<std::mutex> lock(mutex_);
            while (!handed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return pending_.empty(); }))
                Feed();
        }
        for (auto& q : queues_) q->Flush();
    }

    bool FindQueued(const CLiveImageDescriptor& descriptor) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Request& r : pending_)
            if (r.descriptor == descriptor) return true;
        for (auto& q : queues_)
            if (q->FindQueued(descriptor)) return true;
        return false;
    }
    bool PostDecodeUrgent(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db, IImageCache* cache,
                          const CLiveImageDescriptor& descriptor) override {
        if (!item) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        item->AddRef();
        pending_.push_front(Request{item, collection, db, cache, descriptor, {}});
        ++decoder.posted;
        Feed();
        return true;
    }
    bool JoinQueued(const CLiveImageDescriptor& descriptor, CLiveThumbObject* item,
                    CBaseCollection* collection) override {
        if (!item) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        for (Request& r : pending_) {
            if (r.descriptor == descriptor) {
                item->AddRef();
                r.joined.emplace_back(item, collection);
                return true;
            }
        }
        for (auto& q : queues_)
            if (q->JoinQueued(descriptor, item, collection)) return true;
        return false;
    }

    CountingDecoder decoder{g_options.threads};  // the counts of all threads
    static constexpr const char* kThreadName = "BenchImages";

  private:
    // A thread's decoder: the shared one, telling the pool when a decode starts.
    class QueueDecoder : public pictures::CLiveImageDecoder {
      public:
        QueueDecoder(CountingDecoder& shared, std::function<void()> started)
            : shared_(shared), started_(std::move(started)) {}
        RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                      int rotation) override {
            started_();
            return shared_.DecodeFileToJpeg(path, width, height, quality, rotation);
        }

      private:
        CountingDecoder& shared_;
        std::function<void()> started_;
    };
    struct Request {
        CLiveThumbObject* item;  // one reference
        CBaseCollection* collection;
        DBDispatch* db;
        IImageCache* cache;
        CLiveImageDescriptor descriptor;
        std::vector<std::pair<CLiveThumbObject*, CBaseCollection*>> joined;  // a reference each
    };

    void Started(std::size_t t) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_[t].reset();
        Feed();
    }
    // Hands the newest requests to the dispatchers with none waiting. A handed request that
    // ended without a decode (its picture found made) no longer waits either.
    void Feed() {
        for (std::size_t t = 0; t < queues_.size() && !pending_.empty(); ++t) {
            std::optional<CLiveImageDescriptor>& waiting = waiting_[t];
            if (waiting && queues_[t]->FindQueued(*waiting)) continue;
            Request r = std::move(pending_.front());
            pending_.pop_front();
            waiting = r.descriptor;
            if (queues_[t]->PostDecodeUrgent(r.item, r.collection, r.db, r.cache, r.descriptor)) {
                for (auto& [item, collection] : r.joined) queues_[t]->JoinQueued(r.descriptor, item, collection);
            } else {
                waiting.reset();
            }
            Drop(r);
        }
        if (pending_.empty()) handed_.notify_all();
    }
    static void Drop(Request& r) {
        r.item->Release();
        for (auto& joined : r.joined) joined.first->Release();
    }

    std::mutex mutex_;  // guards pending_ and waiting_; taken before a dispatcher's own
    std::condition_variable handed_;
    std::deque<Request> pending_;  // front: newest
    std::vector<std::optional<CLiveImageDescriptor>> waiting_;  // per thread: handed, not started
    std::vector<std::unique_ptr<QueueDecoder>> decoders_;
    std::vector<std::unique_ptr<pictures::ImageDispatch>> queues_;
};

// The program's own decoding set-up: the main image dispatcher, started as the program starts
// it at the per-user start (one thread at the default priority, StartImageDispatchers after
// the database dispatcher), finding the folder in the database's folder cache as after the
// folder's scan, and decoding with the registered decoder (this one, which counts). The
// view and the library path are handed this front, which counts the pictures posted and
// passes every call on to the dispatcher unchanged.
class ProgramDispatch : public IImageDispatch {
  public:
    ProgramDispatch() : saved_(database::GetPictureServices()) {
        database::PictureServices services = saved_;
        services.decoder = &decoder;
        database::SetPictureServices(services);
    }
    ~ProgramDispatch() override {
        Flush();
        database::SetPictureServices(saved_);
    }

    // Returns once every request posted before has been decoded.
    void Flush() { pictures::FlushImageDispatch(); }

    bool FindQueued(const CLiveImageDescriptor& descriptor) override { return Queue().FindQueued(descriptor); }
    bool PostDecodeUrgent(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db, IImageCache* cache,
                          const CLiveImageDescriptor& descriptor) override {
        ++decoder.posted;
        return Queue().PostDecodeUrgent(item, collection, db, cache, descriptor);
    }
    bool JoinQueued(const CLiveImageDescriptor& descriptor, CLiveThumbObject* item,
                    CBaseCollection* collection) override {
        return Queue().JoinQueued(descriptor, item, collection);
    }
    bool PostDecodeForView(CLiveThumbObject* item, const CLiveImageDescriptor& descriptor, Delivery done) override {
        return Queue().PostDecodeForView(item, descriptor, std::move(done));
    }

    static constexpr int kThreads = 1;  // as StartImageDispatchers starts it
    static constexpr const char* kThreadName = "ImageDispatch";  // MainImageQueue's
    CountingDecoder decoder{kThreads};

  private:
    static pictures::ImageDispatch& Queue() { return pictures::MainImageQueue(); }
    const database::PictureServices saved_;
};

// The medium renderer, remembering which objects it drew with their real thumbnail.
class CountingRender : public CThumbRenderMedium {
  public:
    std::unordered_set<const CLiveObject*> drawn;
    std::size_t real_draws = 0, placeholder_draws = 0;

  protected:
    void DrawImage(const RenditionPtr& picture, bool sel, bool foc, bool real) override {
        CThumbRenderMedium::DrawImage(picture, sel, foc, real);
        if (real && state_.object) {
            ++real_draws;
            drawn.insert(state_.object);
        } else {
            ++placeholder_draws;
        }
    }
};

// A run's end: its time, and how busy and why idle the decoding threads were.
void EndRun(benchmark::State& state, Clock::time_point t0, IdleSampler& idle, const CountingDecoder& decoder) {
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    idle.Stop();
    state.counters["starved"] = idle.Starved();
    state.counters["unbalanced"] = idle.Unbalanced();
    state.SetIterationTime(seconds);
    state.counters["busy"] = decoder.Busy(seconds);
    state.counters["cpu_wait"] = idle.WaitedShare(seconds);
}

// (b) The library's own path: every picture posted to the dispatchers in turn, then flushed.
template <class Dispatch>
void LibraryThumbnails(benchmark::State& state) {
    for (auto _ : state) {
        Dispatch pool;
        pictures::CLiveImageCache cache;
        std::vector<CLiveThumbObject*> items = MakeItems();
        IdleSampler idle(pool.decoder, Dispatch::kThreadName);
        const auto t0 = Clock::now();
        for (auto* item : items)
            pool.PostDecodeUrgent(item, nullptr, nullptr, &cache, bench::ThumbDescriptorOf(*item, 96, 85));
        pool.Flush();
        EndRun(state, t0, idle, pool.decoder);
        if (cache.GetCount() != items.size()) state.SkipWithError("not every thumbnail was made");
        state.counters["made"] = static_cast<double>(cache.GetCount());
        state.counters["decodes"] = pool.decoder.decodes.load();
        for (auto* item : items) item->Release();
    }
}

// (a) The thumbnail view over the same pictures, newly added, until every cell is drawn.
template <class Dispatch>
void ViewThumbnails(benchmark::State& state) {
    for (auto _ : state) {
        Dispatch pool;
        pictures::CLiveImageCache cache;
        SharedThumbBitmaps().Clear();
        SharedThumbCells().Clear();
        std::unique_ptr<CSelfManagedCollection> collection(CSelfManagedCollection::Create("BenchNewFolder"));
        for (auto* item : MakeItems()) collection->AddObject(item);  // the collection keeps the reference
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(kWidth, kHeight));
        auto* viewer = new CThumbViewer(frame, CThumbViewer::kControlId);
        frame->SetClientSize(kWidth, kHeight);
        frame->Show();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
        CountingRender renderer;
        const int n = g_options.count;
        auto drawn_at = [&](int item) {
            CLiveObject* object = nullptr;
            if (!collection->GetAt(viewer->GetItemIndex(item), &object)) return false;
            const bool seen = renderer.drawn.count(object) > 0;
            object->Release();
            return seen;
        };
        int pages = 0;
        bool done = false;
        IdleSampler idle(pool.decoder, Dispatch::kThreadName);
        const auto t0 = Clock::now();
        const auto give_up = t0 + std::chrono::seconds(600);
        viewer->Attach(&renderer, &pool, collection.get(), &g_DBDispatch, &cache);
        // Run as the program's event loop does: the events waiting, then the idle handlers
        // for as long as they ask for more, then a wait for the next event. The screen is
        // checked after a thumbnail was drawn and after a scroll.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        std::size_t checked_draws = static_cast<std::size_t>(-1);
        while (!done && Clock::now() < give_up) {
            while (loop.Pending()) loop.Dispatch();
            wxTheApp->ProcessPendingEvents();
            if (viewer->GetItemCount() >= n && renderer.real_draws != checked_draws) {
                checked_draws = renderer.real_draws;
                // The screen in view: complete when each of its cells was drawn with its thumbnail.
                const int columns = viewer->GetColumns();
                const int first_row = static_cast<int>(viewer->GetVisibleRowsBegin());
                const int rows = std::max(1, viewer->GetClientSize().y / viewer->GetCell().height);
                const int first = first_row * columns, last = std::min(n, (first_row + rows) * columns);
                bool complete = true;
                for (int item = first; item < last && complete; ++item) complete = drawn_at(item);
                if (complete) {
                    if (static_cast<int>(renderer.drawn.size()) >= n || last >= n) {
                        done = static_cast<int>(renderer.drawn.size()) >= n;
                        if (!done) viewer->ScrollToRow(0);  // something above was missed: start over
                    } else {
                        viewer->ScrollToRow(static_cast<size_t>(first_row + rows));
                        ++pages;
                    }
                    // The next screen's cells may all come from the cell cache, drawn before.
                    checked_draws = static_cast<std::size_t>(-1);
                    continue;
                }
            }
            if (wxTheApp->ProcessIdle()) continue;
            loop.DispatchTimeout(20);
        }
        EndRun(state, t0, idle, pool.decoder);
        if (!done) state.SkipWithError("not every thumbnail was drawn");
        state.counters["pages"] = pages + 1;
        state.counters["decodes"] = pool.decoder.decodes.load();
        state.counters["posted"] = pool.decoder.posted.load();
        state.counters["real_draws"] = static_cast<double>(renderer.real_draws);
        state.counters["placeholder_draws"] = static_cast<double>(renderer.placeholder_draws);
        // The database stores each new thumbnail; let it finish before the next run.
        pool.Flush();
        DBWaitForQueue();
        viewer->DetachCollection();
        delete frame;
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    }
}

// Through the program's own dispatcher (the figure), and through the one pool of --threads
// threads of the earlier lines.
void BM_LibraryThumbnails(benchmark::State& state) { LibraryThumbnails<ProgramDispatch>(state); }
void BM_ViewThumbnails(benchmark::State& state) { ViewThumbnails<ProgramDispatch>(state); }
void BM_LibraryThumbnailsPool(benchmark::State& state) { LibraryThumbnails<DecodePool>(state); }
void BM_ViewThumbnailsPool(benchmark::State& state) { ViewThumbnails<DecodePool>(state); }

BENCHMARK(BM_LibraryThumbnails)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ViewThumbnails)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibraryThumbnailsPool)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ViewThumbnailsPool)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

struct TempFolder {
    TempFolder() {
        char tmpl[] = "/tmp/tarvo-newthumbs-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count") g_options.count = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--width") g_options.width = std::atoi(argv[i + 1]);
        else if (a == "--height") g_options.height = std::atoi(argv[i + 1]);
        else if (a == "--threads") g_options.threads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--dir") g_options.dir = argv[i + 1];
    }
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    if (!MakeFolder()) {
        std::fprintf(stderr, "cannot make the photographs in %s\n", g_options.dir.c_str());
        return 1;
    }
    TempFolder database;
    if (OpenDatabase(database.path, false) != 1 || !StartDBDispatchers()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    // The program's image dispatchers, and the folder as its scan leaves it in the folder cache.
    if (!pictures::StartImageDispatchers()) {
        std::fprintf(stderr, "cannot start the image dispatchers\n");
        return 1;
    }
    g_LiveDB.SetFolderOfFile(kPathGuid, g_options.dir + "/");
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    benchmark::Shutdown();
    ratios.Print("view speed / library path speed", "BM_LibraryThumbnails", "BM_ViewThumbnails",
                 "the program's dispatcher; goal >= 0.9, higher is better");
    ratios.Print("the same through one pool of --threads", "BM_LibraryThumbnailsPool", "BM_ViewThumbnailsPool",
                 "earlier line, no goal; higher is better");
    pictures::FlushImageDispatch();
    pictures::StopImageDispatchers();
    g_DBDispatch.Stop();
    g_LiveDB.Disconnect();
    return 0;
}
