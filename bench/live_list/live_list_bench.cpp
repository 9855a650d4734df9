// The live list beside the toolkit's generic tree holding the same 10,000 items (100 expanded
// groups of 100, two status icons each): filling, and one repaint of a screen at the top and
// at the bottom. Needs a display (run under xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/live_list/bench_live_list
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (on this toolkit wxTreeCtrl is the generic tree). The ratio lines at the end give each
// live-list line over the tree's (below 1: the live list is faster).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/init.h>
#include <wx/treectrl.h>

#include <chrono>
#include <string>

#include "controls/lists/live_list.h"
#include "../ratio_lines.h"
#include "../timed_paint.h"

namespace {

constexpr int kGroups = 100;
constexpr int kPerGroup = 100;

wxImageList& Icons() {
    static wxImageList* list = [] {
        auto* l = new wxImageList(16, 16);
        for (int i = 0; i < 2; ++i) l->Add(wxBitmap(16, 16));
        return l;
    }();
    return *list;
}

wxFrame* NewFrame() {
    auto* f = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(300, 700));
    f->Show();
    return f;
}

void FillLive(CLiveList* list) {
    for (int g = 0; g < kGroups; ++g) {
        const auto group = list->InsertItem(controls::kTreeNone, "Group " + std::to_string(g));
        for (int i = 0; i < kPerGroup; ++i) {
            const auto item = list->InsertItem(group, "Contact " + std::to_string(g * kPerGroup + i));
            list->AddItemIcon(item, 0);
            list->AddItemIcon(item, 1);
        }
        list->Expand(group);
    }
}

void FillGeneric(wxTreeCtrl* tree) {
    const wxTreeItemId root = tree->AddRoot("");
    for (int g = 0; g < kGroups; ++g) {
        const wxTreeItemId group = tree->AppendItem(root, "Group " + std::to_string(g));
        for (int i = 0; i < kPerGroup; ++i) {
            tree->AppendItem(group, "Contact " + std::to_string(g * kPerGroup + i), 0, 1);
        }
        tree->Expand(group);
    }
}

void BM_LiveListFill(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    for (auto _ : state) {
        auto* list = new CLiveList(frame);
        list->SetStatusImageList(&Icons());
        FillLive(list);
        state.PauseTiming();
        list->Destroy();
        state.ResumeTiming();
    }
    frame->Destroy();
}

void BM_GenericTreeFill(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    for (auto _ : state) {
        auto* tree = new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT);
        tree->SetImageList(&Icons());
        FillGeneric(tree);
        state.PauseTiming();
        tree->Destroy();
        state.ResumeTiming();
    }
    frame->Destroy();
}

// One repaint of what shows, at the top (range(0) == 0) or at the bottom: the time each
// control spends handling its paint event, measured at the same place for both (around the
// whole event, so each pays for its own paint context: the live list's buffered one, the
// tree's), the window system's frame pacing left out. The ratio lines read "live list / tree":
// below 1 the live list paints faster.
using TimedLiveList = bench::TimedPaint<CLiveList>;

class TimedTree : public bench::TimedPaint<wxTreeCtrl> {
  public:
    explicit TimedTree(wxWindow* parent)
        : bench::TimedPaint<wxTreeCtrl>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT) {}
};

// Repaints `w` and waits for the paint; false when none came.
template <typename W>
bool RepaintAndWait(W* w) {
    const int before = w->paints;
    w->Refresh(false);
    return bench::WaitForPaint(w, before);
}

template <typename W>
void TimePaints(benchmark::State& state, W* w) {
    RepaintAndWait(w);
    for (auto _ : state) {
        if (!RepaintAndWait(w)) {
            state.SkipWithError("no paint arrived");
            break;
        }
        state.SetIterationTime(w->seconds);
    }
}

void BM_LiveListPaint(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    auto* list = new TimedLiveList(frame);
    list->SetStatusImageList(&Icons());
    FillLive(list);
    frame->SendSizeEvent();
    RepaintAndWait(list);
    if (state.range(0)) list->ScrollToRow(list->GetRowCount() - 1);
    TimePaints(state, list);
    frame->Destroy();
}

void BM_GenericTreePaint(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    auto* tree = new TimedTree(frame);
    tree->SetImageList(&Icons());
    FillGeneric(tree);
    frame->SendSizeEvent();
    RepaintAndWait(tree);
    if (state.range(0)) tree->EnsureVisible(tree->GetLastChild(tree->GetLastChild(tree->GetRootItem())));
    TimePaints(state, tree);
    frame->Destroy();
}

// The live list's own drawing of one screen of rows into a memory bitmap, without the
// window system.
void BM_LiveListPaintRows(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    auto* list = new CLiveList(frame);
    list->SetStatusImageList(&Icons());
    FillLive(list);
    const size_t rows = 700 / controls::kLiveListRowHeight + 1;
    const size_t first = state.range(0) ? list->Model().VisibleRows().size() - rows : 0;
    wxBitmap bitmap(300, 700, 24);
    for (auto _ : state) {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        list->PaintRows(dc, first, first + rows, 300);
    }
    frame->Destroy();
}

BENCHMARK(BM_LiveListFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericTreeFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveListPaint)->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenericTreePaint)->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveListPaintRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    wxInitAllImageHandlers();
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    benchmark::Shutdown();
    ratios.Print("fill, live list / tree", "BM_LiveListFill", "BM_GenericTreeFill", "below 1 the live list is faster");
    ratios.Print("paint at the top, live list / tree", "BM_LiveListPaint/0", "BM_GenericTreePaint/0",
                 "below 1 the live list is faster; each timed around its whole paint event");
    ratios.Print("paint at the bottom, live list / tree", "BM_LiveListPaint/1", "BM_GenericTreePaint/1",
                 "below 1 the live list is faster; each timed around its whole paint event");
    return 0;
}
