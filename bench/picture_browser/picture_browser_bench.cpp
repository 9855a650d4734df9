// The picture browser opening a 12-megapixel JPEG ("Enter" on its thumbnail) until the whole
// picture is shown at the 1024 x 768 preview, and stepping through 50 such pictures with the
// next key, each until shown; beside the picture library's bare scaled decode of the same files
// to at most 1024 x 768 (PLSizedAnyPicDecoder), which is the floor of what showing costs. The
// browser's time includes the load thread's start, the notices' trip to the UI thread, the
// copies into the shown picture and a paint. The disk rendition cache is not set up, so every
// picture is decoded from its file as on a first view. Ratio lines: "browser / bare decode"
// (goal at most 1.3). Needs a display (run under xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/picture_browser/bench_picture_browser
//       --benchmark_repetitions=3 [--count 50]     (one line)
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/thread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../photo_like.h"
#include "../ratio_lines.h"
#include "controls/viewer/vr_viewer.h"
#include "core/live_collection.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/panes/picture_browser.h"
#include "pictures/jpeg_codec.h"
#include "pictures/sized_decoder.h"
#include "pictures/viewer_loader.h"
#include "platform/ui_dispatch.h"

namespace {

int g_count = 50;
std::string g_folder;
std::vector<std::string> g_paths;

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
    for (int i = 0; i < g_count; ++i) {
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
}

struct BrowserRig {
    BrowserRig() : collection(CSelfManagedCollection::Create("picture browser bench")) {
        for (int i = 0; i < g_count; ++i) {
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
        rig.browser->ShowImage(rig.collection, rig.Object(i++ % g_count));
        if (!rig.WaitShown()) state.SkipWithError("picture not shown");
    }
}

void BM_BareDecodeOne(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        pictures::PLSizedAnyPicDecoder decoder(1024, 768);
        pictures::Bitmap out;
        std::string error;
        if (!decoder.OpenFile(g_paths[i++ % g_count], &error) || !decoder.GetImage(&out, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

// The picture loader alone (no window): the same request as the browser makes, until its last
// notice; tells the loader's share of the browser's time from the window's.
void BM_LoaderOnly(benchmark::State& state) {
    pictures::ViewerPictureLoader loader(nullptr, [](const std::string& id, std::string* path) {
        *path = g_paths[std::strtol(id.c_str(), nullptr, 16) - 0xBE000];
        return true;
    });
    int i = 0;
    for (auto _ : state) {
        pictures::ViewerPictureRequest request;
        const int n = i++ % g_count;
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
        if (!BrowserRig::Pump([&] { return done; })) state.SkipWithError("not loaded");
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
    for (auto _ : state) {
        for (int i = 0; i < g_count; ++i) {
            pictures::PLSizedAnyPicDecoder decoder(1024, 768);
            pictures::Bitmap out;
            std::string error;
            if (!decoder.OpenFile(g_paths[i], &error) || !decoder.GetImage(&out, &error))
                state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(out.pixels.data());
        }
    }
    state.counters["pictures"] = g_count;
}

BENCHMARK(BM_BrowserEnter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareDecodeOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrowserStep50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareDecode50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--count") == 0) g_count = std::max(2, std::atoi(argv[i + 1]));
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    Dispatcher dispatcher;
    platform::SetUiDispatcher(&dispatcher);
    MakePictures();
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("Enter to shown / bare scaled decode", "BM_BrowserEnter", "BM_BareDecodeOne",
                 "higher is slower; goal <= 1.3");
    ratios.Print("loader alone / bare scaled decode", "BM_LoaderOnly", "BM_BareDecodeOne",
                 "higher is slower; the loader's share");
    ratios.Print("step through 50 / bare scaled decode of 50", "BM_BrowserStep50", "BM_BareDecode50",
                 "higher is slower; goal <= 1.3");
    platform::SetUiDispatcher(nullptr);
    return 0;
}
