// The zoomable viewer painting a 4000 x 3000 picture in a 1280 x 900 viewer while the user
// pans at 1000 (actual size) and at 5000, beside a plain blit of a window-sized bitmap. At
// the fit zoom the picture fits and a drag moves nothing: that line is a repaint of an
// unchanged view ("still"), kept apart from the pans. The second argument 0 pans a loaded
// picture, as a user does; 1 also counts a new pass of the picture every round, as if a
// loader wrote under the pan, so each paint copies the visible part again instead of reusing
// the last copy. The ratio lines at the end read "viewer paint / plain blit" (how many window
// blits one viewer paint costs). A memory line gives the process's resident size before the
// picture, with it, and with the viewer showing it, beside the picture's own pixels and the
// window surface. Needs a display (run under xvfb-run):
//
//   xvfb-run -a build/bench/bench/viewer/bench_viewer --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../gui_bench_setup.h"
#include "controls/viewer/vr_viewer.h"
#include "../ratio_lines.h"

namespace {

constexpr int kPictureW = 4000, kPictureH = 3000;

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / 1e6;
}

pictures::SharedBitmapPtr MakeBigPicture() {
    pictures::Bitmap b;
    b.width = kPictureW;
    b.height = kPictureH;
    b.pixels.resize(static_cast<std::size_t>(b.width) * b.height * 4);
    for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return std::make_shared<pictures::SharedBitmap>(std::move(b));
}

// One picture for every line (two would double the memory the program holds).
pictures::SharedBitmapPtr& BigPicture() {
    static pictures::SharedBitmapPtr picture;
    return picture;
}

// Frames are closed at once: a destroyed frame waits for idle time, which a benchmark loop
// never gives, and each would keep its viewer's buffers.
void CloseFrame(wxFrame* frame) {
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

void Mouse(wxWindow* w, wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.SetEventObject(w);
    w->ProcessWindowEvent(e);
}

// A viewer of 1280 x 900 with every control group, shown in a frame of its own (closed with
// CloseFrame).
CVRViewer* ShownViewer(wxFrame** frame) {
    *frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1400, 1000));
    auto* panel = new wxPanel(*frame);
    auto* viewer = new CVRViewer(controls::kViewerGroupsAll);
    viewer->Create(wxRect(0, 0, 1280, 900), panel, 1000);
    viewer->Show();
    (*frame)->Show();
    return viewer;
}

void BM_ViewerPan(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));  // 0: fit
    const bool loading = state.range(1) != 0;
    wxFrame* frame = nullptr;
    CVRViewer* viewer = ShownViewer(&frame);
    pictures::SharedBitmapPtr picture = BigPicture();
    viewer->SetPicture(picture, 0, false);
    CVRViewerClient* client = viewer->Client();
    if (zoom > 0) client->ZoomTo(zoom);
    const wxSize size = client->GetClientSize();
    wxBitmap target(size.x, size.y, 24);
    Mouse(client, wxEVT_LEFT_DOWN, 600, 400);
    int step = 0;
    for (auto _ : state) {
        if (loading) picture->Write([](pictures::Bitmap&) {});
        const int dx = (step++ % 200) - 100;
        Mouse(client, wxEVT_MOTION, 600 + dx, 400 + dx / 2);
        wxMemoryDC dc(target);
        client->PaintOn(dc);
    }
    Mouse(client, wxEVT_LEFT_UP, 600, 400);
    state.counters["window_px"] = static_cast<double>(size.x) * size.y;
    state.counters["copies"] = client->CopyCount();
    state.counters["rounds"] = static_cast<double>(state.iterations());
    CloseFrame(frame);
}

void BM_PlainBlit(benchmark::State& state) {
    // The same window-sized area as the viewer's picture window, drawn from a ready bitmap.
    wxImage image(1264, 840, false);
    unsigned char* data = image.GetData();
    for (int i = 0; i < 1264 * 840 * 3; ++i) data[i] = static_cast<unsigned char>(i * 7);
    const wxBitmap source(image);
    wxBitmap target(1264, 840, 24);
    for (auto _ : state) {
        wxMemoryDC dc(target);
        dc.DrawBitmap(source, 0, 0, false);
    }
}

// The copy of the visible part alone, without the toolkit's conversion and drawing, at a
// zoom near the fit one (280), at 1000 and at 5000.
void BM_SampleOnly(benchmark::State& state) {
    const pictures::SharedBitmapPtr picture = BigPicture();
    const int zoom = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> out(1264 * 840 * 3);
    int step = 0;
    for (auto _ : state) {
        const int dx = step++ % 200;
        picture->Read([&](const pictures::Bitmap& b) {
            controls::SampleZoomed(b.pixels.data(), b.width, b.height, zoom,
                                   controls::WinRect{dx, dx, dx + 1264, dx + 840}, out.data(), 1264 * 3);
        });
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_SampleOnly)->Arg(280)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPan)
    ->Name("BM_ViewerPan")
    ->ArgNames({"zoom", "loading"})
    ->ArgsProduct({{1000, 5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
// At the fit zoom (0) nothing moves: an unchanged view repainted.
BENCHMARK(BM_ViewerPan)
    ->Name("BM_ViewerStillAtFit")
    ->ArgNames({"zoom", "loading"})
    ->ArgsProduct({{0}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The memory the viewer holds for the picture: resident size before it exists, once made,
// and with a viewer showing it (painted at fit and at 1000).
struct MemoryFigures {
    double before = 0, with_picture = 0, with_viewer = 0, surface = 0;
} g_memory;

void MeasureViewerMemory() {
    g_memory.before = ResidentMB();
    BigPicture() = MakeBigPicture();
    g_memory.with_picture = ResidentMB();
    wxFrame* frame = nullptr;
    CVRViewer* viewer = ShownViewer(&frame);
    viewer->SetPicture(BigPicture(), 0, false);
    CVRViewerClient* client = viewer->Client();
    const wxSize size = client->GetClientSize();
    wxBitmap target(size.x, size.y, 24);
    for (int zoom : {0, 1000}) {
        if (zoom) client->ZoomTo(zoom);
        wxMemoryDC dc(target);
        client->PaintOn(dc);
    }
    g_memory.with_viewer = ResidentMB();
    g_memory.surface = 4.0 * size.x * size.y / 1e6;
    CloseFrame(frame);
}

int main(int argc, char** argv) {
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) return 1;
    MeasureViewerMemory();
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    benchmark::Shutdown();
    BigPicture().reset();
    for (const char* line : {"BM_ViewerPan/zoom:1000/loading:0", "BM_ViewerPan/zoom:5000/loading:0",
                             "BM_ViewerPan/zoom:1000/loading:1", "BM_ViewerStillAtFit/zoom:0/loading:0"}) {
        const std::string label = std::string(line + 3) + " / plain blit";
        ratios.Print(label.c_str(), line, "BM_PlainBlit", "window blits per viewer paint");
    }
    const double pixels = 4.0 * kPictureW * kPictureH / 1e6;
    char text[300];
    std::snprintf(text, sizeof text,
                  "memory: RSS %.0f MB before the picture, %.0f MB with it (+%.0f; its pixels %.0f MB), %.0f MB "
                  "with the viewer showing it (+%.0f; window surface %.1f MB); held for the picture %.2f x its "
                  "pixels (goal at most 2 x plus the surface)",
                  g_memory.before, g_memory.with_picture, g_memory.with_picture - g_memory.before, pixels,
                  g_memory.with_viewer, g_memory.with_viewer - g_memory.with_picture, g_memory.surface,
                  (g_memory.with_viewer - g_memory.before - g_memory.surface) / pixels);
    bench::RatioLines::Note(text);
    return 0;
}
