// The live list beside the toolkit's generic tree holding the same 10,000 items (100 expanded
// groups of 100, two status icons each): filling, and one repaint of a screen at the top and
// at the bottom. Needs a display (run under xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/live_list/bench_live_list
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (on this toolkit wxTreeCtrl is the generic tree).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/init.h>
#include <wx/treectrl.h>

#include <string>

#include "controls/live_list.h"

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

// One full repaint of what shows, at the top (range(0) == 0) or at the bottom.
void BM_LiveListPaint(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    auto* list = new CLiveList(frame);
    list->SetStatusImageList(&Icons());
    FillLive(list);
    frame->SendSizeEvent();
    if (state.range(0)) list->ScrollToRow(list->GetRowCount() - 1);
    list->Update();
    for (auto _ : state) {
        list->Refresh(false);
        list->Update();
    }
    frame->Destroy();
}

void BM_GenericTreePaint(benchmark::State& state) {
    wxFrame* frame = NewFrame();
    auto* tree =
        new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT);
    tree->SetImageList(&Icons());
    FillGeneric(tree);
    frame->SendSizeEvent();
    if (state.range(0)) {
        wxTreeItemId last = tree->GetLastChild(tree->GetLastChild(tree->GetRootItem()));
        tree->EnsureVisible(last);
    }
    tree->Update();
    for (auto _ : state) {
        tree->Refresh(false);
        tree->Update();
    }
    frame->Destroy();
}

BENCHMARK(BM_LiveListFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericTreeFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveListPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenericTreePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    wxInitAllImageHandlers();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
