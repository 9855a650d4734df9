// The picture browser opening a 12-megapixel JPEG ("Enter" on its thumbnail) until the whole
// picture is shown at the 1024 x 768 preview, and stepping through 50 such pictures with the
// next key, each until shown; beside the picture library's bare scaled decode of the same files
// to at most 1024 x 768 (PLSizedAnyPicDecoder), which is the floor of what showing costs. The
// browser's time includes the hand-over to the load thread, the notices' trip back to the UI
// thread, the copies into the shown picture and a paint. A disk rendition cache is set up as in
// the program (so its work after a picture is shown competes as it would) but emptied before
// every pass, so every picture is decoded from its file as on a first view.
//
// Fair to both sides: the files are read once before anything is timed (the file cache is warm
// for both), both decode through the same decoder to the same bound, each side is warmed up by
// one untimed picture, and the repetitions of the lines are interleaved at random (the machine
// is shared: a spell of load then falls on both sides alike). The bare decode has no thread hops;
// the browser cannot do without two (UI thread to load thread and back): BM_ThreadHop measures
// such a round trip through the same event loop. Ratio lines: "browser / bare decode" (goal at
// most 1.3). Needs a display (run under xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/picture_browser/bench_picture_browser
//       [--benchmark_repetitions=5] [--count 50]     (one line; 5 repetitions interleaved by default)
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../gui_bench_setup.h"
#include "../photo_like.h"
#include "../ratio_lines.h"
#include "controls/viewer/vr_viewer.h"
#include "core/live_collection.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/panes/picture_browser.h"
#include "pictures/file_cache.h"
#include "pictures/jpeg_codec.h"
#include "pictures/sized_decoder.h"
#include "pictures/viewer_loader.h"
#include "platform/ui_dispatch.h"

namespace {

int g_count = 50;
std::string g_folder;
std::vector<std::string> g_paths;
pictures::CFileCacheMgr g_rendition_cache;

// Every picture is decoded from its file again. A rendition may be on its way meanwhile (the
// warm-up picture's, which is never timed): files that come or go under the loop are no error.
void EmptyRenditionCache() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(g_rendition_cache.GetFolder(), error))
        std::filesystem::remove(entry.path(), error);
}

// Once every picture has been shown, the cache is emptied again (untimed), so that the next
// rounds decode from the files as the first did.
void EmptyCacheAfterTheFirstRound(benchmark::State& state, int shown) {
    if (shown != g_count) return;
    state.PauseTiming();
    EmptyRenditionCache();
    state.ResumeTiming();
}

class Dispatcher : public platform::IUiDispatcher {
  public:
    bool Post(std::function<void()> fn) override {
        wxTheApp->CallAfter(std::move(fn));
        return true;
    }
    bool IsUiThread() const override { return wxIsMainThread(); }
};

std::string GuidOf(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", 0xBE000 + n);
    return text;
}

void MakePictures() {
    g_folder = (std::filesystem::temp_directory_path() / "tarvo_bench_picture_browser").string();
    std::filesystem::create_directories(g_folder);
    // One more than are timed: the warm-up picture.
    for (int i = 0; i <= g_count; ++i) {
        const std::string path = g_folder + "/photo" + std::to_string(i) + ".jpg";
        g_paths.push_back(path);
        if (std::filesystem::exists(path)) continue;
        const pictures::Bitmap photo = bench::PhotoLike(4000, 3000, 1000 + i);
        pictures::JpegEncodeOptions options;
        options.quality = 90;
        std::vector<std::uint8_t> bytes;
        std::string error;
        pictures::EncodeJpeg(photo, options, &bytes, &error);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // The file cache warm for both sides.
    for (const std::string& path : g_paths) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        pictures::ReadFileBytes(path, &bytes, &error);
    }
    g_rendition_cache.SetFolder(g_folder + "/renditions");
    pictures::SetFileCacheMgr(&g_rendition_cache);
}

bool BareDecode(int n) {
    pictures::PLSizedAnyPicDecoder decoder(1024, 768);
    pictures::Bitmap out;
    std::string error;
    if (!decoder.OpenFile(g_paths[n], &error) || !decoder.GetImage(&out, &error)) return false;
    benchmark::DoNotOptimize(out.pixels.data());
    return true;
}

struct BrowserRig {
    BrowserRig() : collection(CSelfManagedCollection::Create("picture browser bench")) {
        for (int i = 0; i <= g_count; ++i) {
            auto* row = new CT_FileInfo;
            row->FI_FileGUI.SetValue(GuidOf(i));
            row->FI_Name.SetValue("photo" + std::to_string(i) + ".jpg");
            row->FI_Date.SetValue("20040115 13:45:10");
            row->FI_IsLocal.value = 1;
            row->FI_ResX.value = 4000;
            row->FI_ResY.value = 3000;
            auto* object = new CLiveThumbObject(GuidKey::FromText(GuidOf(i)));
            object->SetFileInfo(row);
            indexes.push_back(collection->AddObject(object));
            paths[GuidOf(i)] = g_paths[i];
        }
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1100, 860));
        browser = new CImageBrowser(frame, 1001);
        ImageBrowserHooks hooks;
        hooks.path_of = [this](const std::string& id, std::string* path) {
            *path = paths[id];
            return !path->empty();
        };
        browser->SetHooks(hooks);
        frame->Show();
        Pump([] { return false; }, 300);
        // Warmed up by a picture that is never timed.
        browser->ShowImage(collection, Object(g_count));
        WaitShown();
        EmptyRenditionCache();
    }
    ~BrowserRig() {
        browser->ShowImage(nullptr, nullptr);
        frame->Destroy();
        wxTheApp->ProcessIdle();
        delete collection;
    }
    CLiveObject* Object(int i) {
        CLiveObject* object = nullptr;
        collection->GetAt(indexes[i], &object);
        object->Release();
        return object;
    }
    static bool Pump(const std::function<bool()>& done, int timeout_ms = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Until the whole picture is in and painted.
    bool WaitShown() {
        const bool ok = Pump([this] { return browser->IsPictureComplete(); });
        browser->GetViewer()->Client()->Refresh(false);
        browser->GetViewer()->Client()->Update();
        return ok;
    }

    CSelfManagedCollection* collection;
    std::vector<int> indexes;
    std::map<std::string, std::string> paths;
    wxFrame* frame = nullptr;
    CImageBrowser* browser = nullptr;
};

void BM_BrowserEnter(benchmark::State& state) {
    BrowserRig rig;
    int i = 0;
    for (auto _ : state) {
        EmptyCacheAfterTheFirstRound(state, i);
        rig.browser->ShowImage(rig.collection, rig.Object(i++ % g_count));
        if (!rig.WaitShown()) state.SkipWithError("picture not shown");
    }
}

void BM_BareDecodeOne(benchmark::State& state) {
    BareDecode(g_count);
    int i = 0;
    for (auto _ : state)
        if (!BareDecode(i++ % g_count)) state.SkipWithError("not decoded");
}

// A round trip from the UI thread to a waiting thread and back through the event loop, as the
// browser makes one for every picture: what the bare decode does not pay.
void BM_ThreadHop(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    int asked = 0;
    bool stop = false;
    int arrived = 0;  // UI thread only
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (int served = 0;;) {
            cv.wait(lock, [&] { return stop || asked > served; });
            if (stop) return;
            const int n = ++served;
            platform::PostToUiThread([&arrived, n] { arrived = n; });
        }
    });
    int n = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked = ++n;
        }
        cv.notify_one();
        if (!BrowserRig::Pump([&] { return arrived == n; })) state.SkipWithError("no answer");
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cv.notify_one();
    worker.join();
}

// The picture loader alone (no window): the same request as the browser makes, until its last
// notice; tells the loader's share of the browser's time from the window's.
void BM_LoaderOnly(benchmark::State& state) {
    pictures::ViewerPictureLoader loader(nullptr, [](const std::string& id, std::string* path) {
        *path = g_paths[std::strtol(id.c_str(), nullptr, 16) - 0xBE000];
        return true;
    });
    auto load = [&loader](int n) {
        pictures::ViewerPictureRequest request;
        request.file_id = GuidOf(n);
        request.date = "20040115 13:45:10";
        request.path = g_paths[n];
        request.width = 1024;
        request.height = 768;
        request.progressive = false;
        bool done = false;
        loader.LoadPictureForViewer(request, [&](const pictures::ViewerNotice& notice) {
            if (notice.last || notice.kind == pictures::ViewerNotice::kFailed) done = true;
        });
        return BrowserRig::Pump([&] { return done; });
    };
    load(g_count);
    EmptyRenditionCache();
    int i = 0;
    for (auto _ : state) {
        EmptyCacheAfterTheFirstRound(state, i);
        if (!load(i++ % g_count)) state.SkipWithError("not loaded");
    }
}

// The window's share: a decoded 1024 x 768 picture handed to the browser's viewer and painted
// (what the display costs beside the loader; under Xvfb it draws in software).
void BM_PaintOnly(benchmark::State& state) {
    BrowserRig rig;
    rig.browser->ShowImage(rig.collection, rig.Object(0));
    rig.WaitShown();
    pictures::Bitmap bitmap;
    bitmap.Allocate(1024, 768);
    for (auto _ : state) {
        rig.browser->GetViewer()->SetPicture(std::make_shared<pictures::SharedBitmap>(bitmap), 0, false);
        rig.browser->GetViewer()->Client()->Update();
    }
}

void BM_BrowserStep50(benchmark::State& state) {
    BrowserRig rig;
    for (auto _ : state) {
        rig.browser->ShowImage(rig.collection, rig.Object(0));
        if (!rig.WaitShown()) state.SkipWithError("picture not shown");
        for (int i = 1; i < g_count; ++i) {
            rig.browser->HandleKey(WXK_TAB);
            if (!rig.WaitShown()) state.SkipWithError("picture not shown");
        }
    }
    state.counters["pictures"] = g_count;
}

void BM_BareDecode50(benchmark::State& state) {
    BareDecode(g_count);
    for (auto _ : state) {
        for (int i = 0; i < g_count; ++i)
            if (!BareDecode(i)) state.SkipWithError("not decoded");
    }
    state.counters["pictures"] = g_count;
}

// A fixed count of pictures a repetition: with the first few only, a slow spell of the
// shared machine would decide a line alone.
BENCHMARK(BM_BrowserEnter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareDecodeOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_LoaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ThreadHop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrowserStep50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareDecode50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Five repetitions, interleaved at random, unless told otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    bool told_repetitions = false, told_interleaving = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) g_count = std::max(2, std::atoi(argv[i + 1]));
        told_repetitions = told_repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        told_interleaving = told_interleaving || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    if (!told_repetitions) args.push_back(repetitions.data());
    if (!told_interleaving) args.push_back(interleaving.data());
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    Dispatcher dispatcher;
    platform::SetUiDispatcher(&dispatcher);
    MakePictures();
    // The process warmed up (its first windows, threads and memory) before any line is timed,
    // whichever comes first in the shuffled order.
    {
        BrowserRig warm_up;
        for (int i = 0; i < 3; ++i) BareDecode(g_count);
    }
    EmptyRenditionCache();
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("Enter to shown / bare scaled decode", "BM_BrowserEnter", "BM_BareDecodeOne",
                 "higher is slower; goal <= 1.3");
    ratios.Print("loader alone / bare scaled decode", "BM_LoaderOnly", "BM_BareDecodeOne",
                 "higher is slower; the loader's share");
    ratios.Print("step through 50 / bare scaled decode of 50", "BM_BrowserStep50", "BM_BareDecode50",
                 "higher is slower; goal <= 1.3");
    pictures::SetFileCacheMgr(nullptr);
    platform::SetUiDispatcher(nullptr);
    return 0;
}
