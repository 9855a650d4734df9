// The thumbnail view over an album of 10,000 generated pictures whose thumbnails are known
// (in the memory rendition cache, as the database serves them), medium style, in a 1280 x 1024
// window: scrolling top to bottom one row a frame and one page a frame, beside a plain blit of
// a pre-rendered bitmap of the visible area. Two kinds of lines: in memory (BM_ScrollBy*,
// BM_PlainBlit*: the scroll, then the whole view painted into a bitmap), and on the window
// (BM_Window*: the scroll, then the window's own paint of what came into view, beside the same
// window painting the pre-rendered bitmap through the same paint path). Each
// line gives the mean and the 99th percentile time of a frame; the ratio lines read "view
// frame / plain blit frame". A scroll starts once the view has done its idle work after
// opening, and its frames are the steps from the top to the bottom: the jump back to the top
// that starts the next pass is timed apart (jump_ms). A memory line gives the resident size
// before the album, with it, when the page scroll first starts, after its first pass over the
// album and after all of them, beside what the decoded-bitmap cache holds (its bound, not the
// album, limits what scrolling adds). Needs a display:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/thumbs/bench_thumbs
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/thumbs/thumb_requests.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "pictures/image_cache.h"
#include "pictures/jpeg_codec.h"
#include "../photo_like.h"
#include "../ratio_lines.h"
#include "../timed_paint.h"

namespace {

constexpr int kPictures = 10000;
constexpr int kWidth = 1280, kHeight = 1024;

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / 1e6;
}

std::string GuidOf(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", 0xBE000000 + n);
    return text;
}

// A photograph-like 96 x 72 thumbnail as JPEG bytes.
std::vector<std::uint8_t> MakeThumbJpeg(int n) {
    std::vector<std::uint8_t> jpeg;
    pictures::JpegEncodeOptions options;
    options.quality = 85;
    pictures::EncodeJpeg(bench::PhotoLike(96, 72, static_cast<unsigned>(n) + 1), options, &jpeg, nullptr);
    return jpeg;
}

struct Album {
    std::unique_ptr<CSelfManagedCollection> collection{CSelfManagedCollection::Create(GuidOf(99999))};
    pictures::CLiveImageCache cache;
    Album() {
        // 64 distinct pictures; every thumbnail is a rendition of its own (decoded on its own).
        std::vector<std::vector<std::uint8_t>> jpegs;
        for (int i = 0; i < 64; ++i) jpegs.push_back(MakeThumbJpeg(i));
        for (int i = 0; i < kPictures; ++i) {
            auto* object = new CLiveThumbObject(GuidKey::FromText(GuidOf(i)));
            auto* row = new CT_FileInfo;
            row->FI_FileGUI.SetValue(GuidOf(i));
            row->FI_Name.SetValue("IMG_" + std::to_string(1000 + i) + ".JPG");
            row->FI_IsLocal.value = 1;
            row->FI_ResX.value = 4000;
            row->FI_ResY.value = 3000;
            object->SetFileInfo(row);
            collection->AddObject(object);
            CLiveImageDescriptor descriptor;
            mainwnd::FillThumbDescriptor(object, &descriptor);
            cache.Insert(descriptor, std::make_shared<CLiveImageObject>(jpegs[static_cast<std::size_t>(i % 64)], 96, 72));
        }
    }
};

Album* g_album = nullptr;

struct Figures {
    double before = 0, with_album = 0, at_top = 0, after_first_pass = 0, after_scroll = 0;
    std::size_t lru_count = 0, lru_bytes = 0, lru_capacity = 0, decodes = 0, ahead = 0, cells = 0, cell_bytes = 0, rows = 0,
                row_bytes = 0;
} g_memory;

// The view, timing its paints (the window lines).
using TimedViewer = bench::TimedPaint<CThumbViewer>;

// A window that paints one pre-rendered bitmap: the plain blit.
class BlitWindow : public bench::TimedPaint<wxWindow> {
  public:
    BlitWindow(wxWindow* parent, const wxBitmap& bitmap)
        : bench::TimedPaint<wxWindow>(parent, wxID_ANY), bitmap_(bitmap) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            dc.DrawBitmap(bitmap_, 0, 0, false);
        });
    }

  private:
    wxBitmap bitmap_;
};

struct Frames {
    std::vector<double> ms;
    void Report(benchmark::State& state) {
        if (ms.empty()) return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        state.counters["mean_ms"] = std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
        state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        state.counters["frames"] = static_cast<double>(sorted.size());
    }
};

template <class Step>
void TimeFrames(benchmark::State& state, wxWindow* window, Frames& frames, Step step) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        window->Update();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        frames.ms.push_back(s * 1e3);
    }
}

struct ViewerFrame {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(kWidth, kHeight));
    TimedViewer* viewer = new TimedViewer(frame, CThumbViewer::kControlId);
    CThumbRenderMedium renderer;
    ViewerFrame() {
        frame->SetClientSize(kWidth, kHeight);
        frame->Show();
        viewer->Attach(&renderer, nullptr, g_album->collection.get(), nullptr, &g_album->cache);
        while (viewer->GetItemCount() < kPictures) wxTheApp->Yield(true);
        viewer->Update();
    }
    ~ViewerFrame() {
        viewer->DetachCollection();
        delete frame;
    }
    // The idle work of a view just opened (the pages around it drawn ahead, their pictures
    // decoded), as a user meets it after opening an album, before the first frame of a scroll.
    void SettleIdle() { Idle(std::chrono::seconds(2)); }
    // Idle passes until no window asks for more, for at most `most`. Between two frames of a
    // scroll a window gets at most 10 ms here: the view makes the cells of the next pages there.
    static void Idle(std::chrono::steady_clock::duration most) {
        const auto end = std::chrono::steady_clock::now() + most;
        while (std::chrono::steady_clock::now() < end && wxTheApp->ProcessIdle()) {
        }
    }
    int Rows() const { return (kPictures + viewer->GetColumns() - 1) / viewer->GetColumns(); }
    int PageRows() const { return std::max(1, viewer->GetClientSize().y / viewer->GetCell().height); }
};

// A frame in memory: the scroll, then the whole visible area painted into a bitmap (more
// than a window repaints after a one-row scroll, which is only the new row).
void ScrollFrames(benchmark::State& state, bool pages) {
    ViewerFrame v;
    v.SettleIdle();
    // The resident size when the page scroll first starts and when it has first passed the whole
    // album (the benchmark runs the function several times; the caches are shared).
    if (pages && g_memory.at_top == 0) g_memory.at_top = ResidentMB();
    const std::size_t in_paint = v.viewer->GetRowsDrawnInPaint(), ahead = v.viewer->GetRowsDrawnAhead(),
                      copied = v.viewer->GetPagesCopied();
    wxBitmap target(kWidth, kHeight, 24);
    Frames frames;
    double scroll_ms = 0, jump_ms = 0;
    std::size_t jumps = 0, jump_rows = 0;
    std::vector<double> ready;
    int row = 0;
    const int last = v.Rows() - v.PageRows();
    for (auto _ : state) {
        state.PauseTiming();
        // At the bottom the view goes back to the top and the scroll starts again. That jump is
        // a frame of its own kind (every row new, none of them expected): it is timed apart, not
        // as a frame of the scroll, and the view has its idle time after it as after any other.
        if (row >= last) {
            const std::size_t drawn_before = v.viewer->GetRowsDrawnInPaint();
            const auto j0 = std::chrono::steady_clock::now();
            row = 0;
            v.viewer->ScrollToRow(0);
            {
                wxMemoryDC dc(target);
                v.viewer->PaintOn(dc);
            }
            jump_ms += std::chrono::duration<double>(std::chrono::steady_clock::now() - j0).count() * 1e3;
            jump_rows += v.viewer->GetRowsDrawnInPaint() - drawn_before;
            if (pages && g_memory.after_first_pass == 0) g_memory.after_first_pass = ResidentMB();
            ++jumps;
        }
        // The idle time a window gets between two frames of a scroll.
        ViewerFrame::Idle(std::chrono::milliseconds(10));
        state.ResumeTiming();
        const std::size_t drawn_before = v.viewer->GetRowsDrawnInPaint();
        const auto t0 = std::chrono::steady_clock::now();
        row = std::min(last, row + (pages ? v.PageRows() : 1));
        v.viewer->ScrollToRow(static_cast<size_t>(row));
        const auto t1 = std::chrono::steady_clock::now();
        {
            wxMemoryDC dc(target);
            v.viewer->PaintOn(dc);
        }
        const auto t2 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t2 - t0).count();
        state.SetIterationTime(s);
        frames.ms.push_back(s * 1e3);
        scroll_ms += std::chrono::duration<double>(t1 - t0).count() * 1e3;
        if (v.viewer->GetRowsDrawnInPaint() == drawn_before) ready.push_back(s * 1e3);
    }
    frames.Report(state);
    // The frame's parts: the scroll call alone, and the mean frame among those whose rows were
    // all drawn ahead (the rest drew a row in the paint).
    state.counters["scroll_ms"] = scroll_ms / static_cast<double>(std::max<std::size_t>(1, frames.ms.size()));
    state.counters["ready_mean_ms"] =
        ready.empty() ? 0 : std::accumulate(ready.begin(), ready.end(), 0.0) / static_cast<double>(ready.size());
    // The jumps back to the top: how many, their mean time, and the rows each drew in its paint.
    state.counters["jumps"] = static_cast<double>(jumps);
    state.counters["jump_ms"] = jumps ? jump_ms / static_cast<double>(jumps) : 0;
    state.counters["jump_rows"] = jumps ? static_cast<double>(jump_rows) / static_cast<double>(jumps) : 0;
    // Rows the paint had to draw itself (not ready from the idle time before), and rows drawn
    // ahead while idle, a frame of the scroll.
    const double n = static_cast<double>(std::max<std::size_t>(1, frames.ms.size()));
    state.counters["rows_in_paint_per_frame"] =
        static_cast<double>(v.viewer->GetRowsDrawnInPaint() - in_paint - jump_rows) / n;
    state.counters["rows_ahead_per_frame"] = static_cast<double>(v.viewer->GetRowsDrawnAhead() - ahead) / n;
    // Frames that copied the view composed ahead whole.
    state.counters["whole_view_copies"] = static_cast<double>(v.viewer->GetPagesCopied() - copied) / n;
    if (pages) {
        g_memory.after_scroll = ResidentMB();
        g_memory.lru_count = SharedThumbBitmaps().GetCount();
        g_memory.lru_bytes = SharedThumbBitmaps().GetBytesHeld();
        g_memory.lru_capacity = SharedThumbBitmaps().GetCapacity();
        g_memory.decodes = SharedThumbBitmaps().GetDecodeCount();
        g_memory.ahead = SharedThumbBitmaps().GetAheadTakenCount();
        g_memory.cells = SharedThumbCells().GetCount();
        g_memory.cell_bytes = SharedThumbCells().GetBytesHeld();
        g_memory.rows = v.viewer->GetRowStripCount();
        g_memory.row_bytes = v.viewer->GetRowStripBytes();
    }
}
void BM_ScrollByRows(benchmark::State& state) { ScrollFrames(state, false); }

// The scroll call alone, a page at a time (scroll bar and window, no paint).
void BM_ScrollCallPages(benchmark::State& state) {
    ViewerFrame v;
    Frames frames;
    int row = 0;
    const int last = v.Rows() - v.PageRows();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        row = row >= last ? 0 : std::min(last, row + v.PageRows());
        v.viewer->ScrollToRow(static_cast<size_t>(row));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        frames.ms.push_back(s * 1e3);
    }
    frames.Report(state);
}

// The visible area painted again without scrolling (every cell kept from the last paint).
void BM_StillRepaint(benchmark::State& state) {
    ViewerFrame v;
    wxBitmap target(kWidth, kHeight, 24);
    Frames frames;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            wxMemoryDC dc(target);
            v.viewer->PaintOn(dc);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        frames.ms.push_back(s * 1e3);
    }
    frames.Report(state);
}
void BM_ScrollByPages(benchmark::State& state) { ScrollFrames(state, true); }

// One frame of a plain blit: the bitmap copied into the target, timed as the frame.
void TimedBlit(const wxBitmap& shot, wxBitmap& target, benchmark::State& state, Frames& frames) {
    const auto t0 = std::chrono::steady_clock::now();
    {
        wxMemoryDC dc(target);
        dc.DrawBitmap(shot, 0, 0, false);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    frames.ms.push_back(s * 1e3);
}

// The same visible area as one pre-rendered bitmap drawn into the same kind of target.
void BM_PlainBlit(benchmark::State& state) {
    ViewerFrame v;
    wxBitmap shot(kWidth, kHeight, 24);
    {
        wxMemoryDC dc(shot);
        v.viewer->PaintOn(dc);
    }
    wxBitmap target(kWidth, kHeight, 24);
    Frames frames;
    for (auto _ : state) {
        TimedBlit(shot, target, state, frames);
    }
    frames.Report(state);
}

// The plain blit as a page scroll meets it: each frame copies another page's pre-rendered
// bitmap (a dozen pages in turn, more than the processor's cache holds), where BM_PlainBlit
// copies one bitmap that stays in the cache. A page scroll copies rows drawn ahead while idle,
// which are no longer in the cache either; on this machine that alone was about half of a
// page frame.
void BM_PlainBlitPages(benchmark::State& state) {
    ViewerFrame v;
    constexpr int kShots = 12;
    std::vector<wxBitmap> shots;
    for (int i = 0; i < kShots; ++i) {
        v.viewer->ScrollToRow(static_cast<size_t>(std::min(v.Rows() - v.PageRows(), i * v.PageRows())));
        shots.emplace_back(kWidth, kHeight, 24);
        wxMemoryDC dc(shots.back());
        v.viewer->PaintOn(dc);
    }
    wxBitmap target(kWidth, kHeight, 24);
    Frames frames;
    std::size_t next = 0;
    for (auto _ : state) {
        const wxBitmap& shot = shots[next++ % shots.size()];
        TimedBlit(shot, target, state, frames);
    }
    frames.Report(state);
}

// The plain blit with the view's work between frames: the view scrolls by pages and has its
// idle time as in BM_ScrollByPages (untimed), then the visible area is rendered into the
// bitmap once more and that bitmap is copied, timed, into the target the view's frames paint.
// The copy meets the processor's cache as a frame of the view does (its target written a
// frame earlier, tens of megabytes of drawing in between, its source written just before),
// where BM_PlainBlit copies between two bitmaps that never leave it.
void BM_PlainBlitAfterIdle(benchmark::State& state) {
    ViewerFrame v;
    v.SettleIdle();
    wxBitmap shot(kWidth, kHeight, 24), scratch(kWidth, kHeight, 24), target(kWidth, kHeight, 24);
    Frames frames;
    int row = 0;
    const int last = v.Rows() - v.PageRows();
    for (auto _ : state) {
        state.PauseTiming();
        row = row >= last ? 0 : std::min(last, row + v.PageRows());
        v.viewer->ScrollToRow(static_cast<size_t>(row));
        {
            wxMemoryDC dc(scratch);
            v.viewer->PaintOn(dc);
        }
        ViewerFrame::Idle(std::chrono::milliseconds(10));
        {
            wxMemoryDC dc(shot);
            v.viewer->PaintOn(dc);
        }
        state.ResumeTiming();
        TimedBlit(shot, target, state, frames);
    }
    frames.Report(state);
}

// On the window itself, one row or one page a frame: the scroll call, then the window's paint
// of what came into view when the toolkit delivers it (timed as the paint event's handling;
// the wait for the frame clock is not), with the view's idle time between frames as in
// BM_ScrollByRows and BM_ScrollByPages. Beside BM_WindowPlainBlit: the same window size
// painting a pre-rendered bitmap of the whole view, through the same paint path. Each frame
// waits for the toolkit's frame clock, so these lines run a fixed number of frames.
void WindowScrollFrames(benchmark::State& state, bool pages) {
    ViewerFrame v;
    v.SettleIdle();
    TimedViewer* w = v.viewer;
    Frames frames;
    const std::size_t copied = w->GetPagesCopied(), in_paint = w->GetRowsDrawnInPaint();
    std::size_t jump_rows = 0, missed = 0;
    int row = 0;
    const int last = v.Rows() - v.PageRows();
    for (auto _ : state) {
        state.PauseTiming();
        if (row >= last) {
            // The jump back to the top starts the next pass: not a frame of the scroll.
            const std::size_t drawn_before = w->GetRowsDrawnInPaint();
            const int before = w->paints;
            row = 0;
            w->ScrollToRow(0);
            bench::WaitForPaint(w, before);
            jump_rows += w->GetRowsDrawnInPaint() - drawn_before;
        }
        ViewerFrame::Idle(std::chrono::milliseconds(10));
        const int before = w->paints;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        row = std::min(last, row + (pages ? v.PageRows() : 1));
        w->ScrollToRow(static_cast<size_t>(row));
        const double scroll = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        if (!bench::WaitForPaint(w, before)) ++missed;
        state.ResumeTiming();
        const double s = scroll + w->seconds;
        state.SetIterationTime(s);
        frames.ms.push_back(s * 1e3);
    }
    frames.Report(state);
    const double n = static_cast<double>(std::max<std::size_t>(1, frames.ms.size()));
    state.counters["rows_in_paint_per_frame"] =
        static_cast<double>(w->GetRowsDrawnInPaint() - in_paint - jump_rows) / n;
    state.counters["whole_view_copies"] = static_cast<double>(w->GetPagesCopied() - copied) / n;
    if (missed) state.SkipWithError("a frame's paint did not arrive");
}
void BM_WindowScrollByRows(benchmark::State& state) { WindowScrollFrames(state, false); }
void BM_WindowScrollByPages(benchmark::State& state) { WindowScrollFrames(state, true); }

void BM_WindowPlainBlit(benchmark::State& state) {
    ViewerFrame v;
    wxBitmap shot(kWidth, kHeight, 24);
    {
        wxMemoryDC dc(shot);
        v.viewer->PaintOn(dc);
    }
    v.viewer->Hide();
    auto* blit = new BlitWindow(v.frame, shot);
    blit->SetSize(0, 0, kWidth, kHeight);
    blit->Show();
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    Frames frames;
    for (auto _ : state) {
        const int before = blit->paints;
        blit->Refresh(false);
        state.PauseTiming();
        if (!bench::WaitForPaint(blit, before)) {
            state.SkipWithError("a frame's paint did not arrive");
            break;
        }
        state.ResumeTiming();
        state.SetIterationTime(blit->seconds);
        frames.ms.push_back(blit->seconds * 1e3);
    }
    frames.Report(state);
}

// "what: a / b" of two lines' 99th percentiles.
void P99Ratio(const bench::RatioLines& ratios, const char* label, const char* a, const char* b, const char* reads) {
    const bench::RatioLines::Figure* fa = ratios.Find(a);
    const bench::RatioLines::Figure* fb = ratios.Find(b);
    if (!fa || !fb || !fa->counters.count("p99_ms") || !fb->counters.count("p99_ms") || fb->counters.at("p99_ms") <= 0) {
        std::printf("ratio %-52s n/a (%s or %s did not run)\n", label, a, b);
        return;
    }
    std::printf("ratio %-52s %7.3f  (p99 real time; %s)\n", label, fa->counters.at("p99_ms") / fb->counters.at("p99_ms"),
                reads);
}

}  // namespace

BENCHMARK(BM_PlainBlit)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainBlitPages)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainBlitAfterIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScrollCallPages)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StillRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScrollByRows)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScrollByPages)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WindowPlainBlit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_WindowScrollByRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_WindowScrollByPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    g_memory.before = ResidentMB();
    g_album = new Album;
    g_memory.with_album = ResidentMB();
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("rows: view frame / plain blit frame", "BM_ScrollByRows", "BM_PlainBlit", "goal <= 2, lower is better");
    ratios.Print("pages: view frame / plain blit frame", "BM_ScrollByPages", "BM_PlainBlit",
                 "goal <= 2, lower is better");
    P99Ratio(ratios, "rows p99: view frame / plain blit frame", "BM_ScrollByRows", "BM_PlainBlit", "goal <= 2");
    P99Ratio(ratios, "pages p99: view frame / plain blit frame", "BM_ScrollByPages", "BM_PlainBlit", "goal <= 2");
    ratios.Print("pages: view frame / plain blit of each page's own bitmap", "BM_ScrollByPages", "BM_PlainBlitPages",
                 "both copy pixels no longer in the processor's cache");
    ratios.Print("pages: view frame / plain blit after the view's idle work", "BM_ScrollByPages",
                 "BM_PlainBlitAfterIdle", "the copy meets the cache as the view's does");
    ratios.Print("still: view repaint / plain blit frame", "BM_StillRepaint", "BM_PlainBlit", "lower is better");
    ratios.Print("window rows: view frame / plain blit frame", "BM_WindowScrollByRows", "BM_WindowPlainBlit",
                 "goal <= 2, lower is better; each timed as its scroll call and its paint event");
    ratios.Print("window pages: view frame / plain blit frame", "BM_WindowScrollByPages", "BM_WindowPlainBlit",
                 "goal <= 2, lower is better; each timed as its scroll call and its paint event");
    P99Ratio(ratios, "window rows p99: view frame / plain blit frame", "BM_WindowScrollByRows", "BM_WindowPlainBlit",
             "goal <= 2");
    P99Ratio(ratios, "window pages p99: view frame / plain blit frame", "BM_WindowScrollByPages", "BM_WindowPlainBlit",
             "goal <= 2");
    char line[640];
    std::snprintf(line, sizeof line,
                  "memory MB: before %.1f, with the album of %d %.1f; the page scroll first at the top %.1f, after its "
                  "first pass over the album %.1f, after all %.1f; decoded-bitmap cache "
                  "%zu of %zu pictures, %.1f MB; cells %zu, %.1f MB; rows %zu, %.1f MB; decodes on the UI thread %zu, "
                  "decoded ahead on the worker %zu",
                  g_memory.before, kPictures, g_memory.with_album, g_memory.at_top, g_memory.after_first_pass,
                  g_memory.after_scroll, g_memory.lru_count,
                  g_memory.lru_capacity, g_memory.lru_bytes / 1e6, g_memory.cells, g_memory.cell_bytes / 1e6,
                  g_memory.rows, g_memory.row_bytes / 1e6, g_memory.decodes, g_memory.ahead);
    bench::RatioLines::Note(line);
    delete g_album;
    return 0;
}
