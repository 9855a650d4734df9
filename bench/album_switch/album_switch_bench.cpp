// Switching the thumbnail view between two albums of 10,000 pictures each, in a database made
// for the run, until the first screen is complete; beside fetching the same album's rows alone.
// A switch does what the album pane does when an album is picked: the view's collection is
// emptied, the album's rows are fetched into it through the database thread, the view is
// attached to it, and the first screen is painted with every thumbnail (the thumbnails are in
// the memory rendition cache, as the database serves them once seen). The two albums take
// turns, so every switch fetches afresh. The pictures are another machine's (no file on disk
// is looked at by either side). Goal: a switch at most 1.5x the fetch. Needs a display:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/album_switch/bench_album_switch
//       [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_files.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/thumbs/thumb_requests.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "pictures/image_cache.h"
#include "pictures/jpeg_codec.h"
#include "services/album_records.h"
#include "../gui_bench_setup.h"
#include "../photo_like.h"
#include "../ratio_lines.h"

namespace {

constexpr int kPictures = 10000;  // in each album
constexpr int kBurst = 1000;
constexpr int kWidth = 1280, kHeight = 1024;
constexpr char kUser[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kMachine[] = "FEDCBA9876543210FEDCBA9876543210";
constexpr char kPathGuid[] = "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A";

std::string FileGuid(int album, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", n * 2654435761u, n, 0xA0u + album, 7u * n + 1);
    return text;
}
std::string AlbumGuid(int album) {
    char text[40];
    std::snprintf(text, sizeof text, "A1B5%028X", album);
    return text;
}

void FillFileRow(CT_FileInfo* row, int album, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%d%05d.JPG", album, n);
    row->FI_FileGUI.SetValue(FileGuid(album, n));
    row->FI_PathGUI.SetValue(kPathGuid);
    row->FI_OwnCGui.SetValue(kUser);
    row->FI_OwnMGui.SetValue(kMachine);
    row->FI_Name.SetValue(name);
    row->FI_Type.SetValue("JPG");
    row->FI_Size.value = 5;
    row->FI_Date.SetValue(FormatTimestamp(1100000000));
    row->FI_ResX.value = 4000;
    row->FI_ResY.value = 3000;
    row->FI_ColorDe.value = 24;
    row->FI_Content.SetValue("0001");
    row->FI_TypeMap.SetValue("10000000000000000000");
    // Pictures of another machine: a local one would be looked for on disk at every fetch, and
    // this database has no folders behind it.
    row->FI_IsLocal.value = 0;
}

// The database with the two albums, and every picture's thumbnail in the memory cache.
struct Library {
    pictures::CLiveImageCache cache;  // declared first: it goes after the database thread stopped
    bench::BenchDatabase database{"tarvo-switchbench", false};
    bool ok = false;
    Library() {
        if (!database.ok()) return;
        std::vector<std::vector<std::uint8_t>> jpegs(64);
        for (int i = 0; i < 64; ++i) {
            pictures::JpegEncodeOptions options;
            options.quality = 85;
            pictures::EncodeJpeg(bench::PhotoLike(96, 72, static_cast<unsigned>(i) + 1), options, &jpegs[i], nullptr);
        }
        for (int album = 0; album < 2; ++album) {
            CT_AlbumInfo info;
            info.AI_UserGUI.SetValue(kUser);
            info.AI_Machine.SetValue(kMachine);
            info.AI_AlbumTy.SetValue("0002");
            info.AI_AlbumGU.SetValue(AlbumGuid(album));
            info.AI_AlbumNa.SetValue(album ? "Second" : "First");
            if (!DBAddAlbumInfo(&info) || !DBWaitForQueue()) return;
            // The commands hold the rows until the queue has run them: a burst of rows at a time.
            std::vector<CT_FileInfo> rows(kBurst);
            for (int n = 0; n < kPictures; ++n) {
                CT_FileInfo& row = rows[n % kBurst];
                FillFileRow(&row, album, n);
                if (!DBAddFile(&row, 0) || !DBAddFileToAlbum(AlbumGuid(album), row.FI_FileGUI.Value())) return;
                if ((n + 1) % kBurst == 0 && !DBWaitForQueue()) return;
                // The thumbnail as the view will ask for it (by what the row describes).
                CLiveThumbObject object(GuidKey::FromText(row.FI_FileGUI.Value()));
                auto* copy = new CT_FileInfo;
                row.CopyTo(copy);
                object.SetFileInfo(copy);
                CLiveImageDescriptor descriptor;
                if (!mainwnd::FillThumbDescriptor(&object, &descriptor)) return;
                cache.Insert(descriptor, std::make_shared<CLiveImageObject>(jpegs[n % 64], 96, 72));
            }
        }
        ok = DBWaitForQueue();
    }
};
Library* g_library = nullptr;

// Fetches one album's rows into `collection`, as the album pane does; false on a failure.
bool Fetch(CSelfManagedCollection* collection, int album) {
    services::EmptyCollection(collection);
    collection->SetLive(true);
    int changed = 0;
    if (!DBFetchFilesInAlbum(AlbumGuid(album), collection, &changed) || !DBWaitForQueue()) return false;
    if (collection->GetCount() != kPictures)
        std::fprintf(stderr, "album %d: %d of %d pictures fetched\n", album, collection->GetCount(), kPictures);
    return collection->GetCount() == kPictures;
}

void BM_FetchRows(benchmark::State& state) {
    std::unique_ptr<CSelfManagedCollection> collection(CSelfManagedCollection::Create(AlbumGuid(90)));
    int album = 0;
    for (auto _ : state) {
        if (!Fetch(collection.get(), album)) state.SkipWithError("fetch failed");
        album = 1 - album;
    }
}

void BM_SwitchAlbum(benchmark::State& state) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(kWidth, kHeight));
    auto* viewer = new CThumbViewer(frame, CThumbViewer::kControlId);
    frame->SetClientSize(kWidth, kHeight);
    frame->Show();
    CThumbRenderMedium renderer;
    std::unique_ptr<CSelfManagedCollection> collection(CSelfManagedCollection::Create(AlbumGuid(91)));
    wxBitmap screen(kWidth, kHeight, 24);
    int album = 0;
    double painted_ms = 0;
    for (auto _ : state) {
        viewer->DetachCollection();
        if (!Fetch(collection.get(), album)) state.SkipWithError("fetch failed");
        viewer->Attach(&renderer, nullptr, collection.get(), nullptr, &g_library->cache);
        for (int i = 0; i < 100000 && viewer->GetItemCount() < kPictures; ++i) wxTheApp->Yield(true);
        if (viewer->GetItemCount() < kPictures) state.SkipWithError("the view did not fill");
        const auto t0 = std::chrono::steady_clock::now();
        {
            wxMemoryDC dc(screen);
            viewer->PaintOn(dc);
        }
        painted_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        album = 1 - album;
    }
    // The first screen's paint (every thumbnail decoded from the cache and drawn), a switch.
    state.counters["paint_ms"] = painted_ms / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    viewer->DetachCollection();
    delete frame;
}

BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SwitchAlbum)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) return 1;
    g_library = new Library;
    if (!g_library->ok) {
        std::fprintf(stderr, "cannot make the library database\n");
        return 1;
    }
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    benchmark::Shutdown();
    ratios.Print("switch / fetching the rows", "BM_SwitchAlbum", "BM_FetchRows", "goal <= 1.5, lower is better");
    delete g_library;
    return 0;
}
