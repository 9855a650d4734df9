// The zoomable viewer painting a 4000 x 3000 picture in a 1280 x 900 viewer while the user
// pans, at the fit zoom, at 1000 and at 5000, beside a plain blit of a window-sized bitmap.
// The second argument 0 pans a loaded picture, as a user does; 1 also counts a new pass of
// the picture every round, as if a loader wrote under the pan, so each paint copies the
// visible part again instead of reusing the last copy. Needs a display (run under xvfb-run):
//
//   xvfb-run -a build/bench/bench/viewer/bench_viewer --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

#include "controls/viewer/vr_viewer.h"

namespace {

pictures::SharedBitmapPtr BigPicture() {
    pictures::Bitmap b;
    b.width = 4000;
    b.height = 3000;
    b.pixels.resize(static_cast<std::size_t>(b.width) * b.height * 4);
    for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return std::make_shared<pictures::SharedBitmap>(std::move(b));
}

void Mouse(wxWindow* w, wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.SetEventObject(w);
    w->ProcessWindowEvent(e);
}

void BM_ViewerPan(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));  // 0: fit
    const bool loading = state.range(1) != 0;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1400, 1000));
    auto* panel = new wxPanel(frame);
    auto* viewer = new CVRViewer(controls::kViewerGroupsAll);
    viewer->Create(wxRect(0, 0, 1280, 900), panel, 1000);
    viewer->Show();
    frame->Show();
    static pictures::SharedBitmapPtr picture = BigPicture();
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
    frame->Destroy();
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
    static pictures::SharedBitmapPtr picture = BigPicture();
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
    ->ArgNames({"zoom", "loading"})
    ->ArgsProduct({{0, 1000, 5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
