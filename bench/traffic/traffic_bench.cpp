// One refresh of the traffic monitor over 300 transfers that did not change since the last
// one (the common tick: four a second while the dialog is open): the table's walk alone, and
// the dialog's whole tick on its list. Neither writes a cell; the dialog line says so in its
// counter. Goal: a tick at most 2 ms. Needs a display (run under xvfb-run):
//
//   xvfb-run -a build/bench/bench/traffic/bench_traffic --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <wx/app.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../../tests/support/fake_traffic_source.h"
#include "../gui_bench_setup.h"
#include "../ratio_lines.h"
#include "dialogs/model/sharing/traffic_rules.h"
#include "dialogs/sharing/traffic_dlg.h"

namespace {

constexpr int kTransfers = 300;

// 150 downloads, 100 uploads and 50 hosted uploads, all running at a steady rate.
std::unique_ptr<testsupport::FakeTrafficSource> SteadyTransfers() {
    auto source = std::make_unique<testsupport::FakeTrafficSource>();
    for (int i = 0; i < kTransfers; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032X", i + 1);
        if (i < 150 || i >= 250) {
            services::TransferInfo info;
            info.name = "IMG_" + std::to_string(10000 + i) + ".JPG";
            info.peer_id = "PEER" + std::to_string(i % 7);
            info.bytes_total = 4 << 20;
            info.bytes_done = (i * 9973) % (4 << 20);
            info.rate = 20000 + i;
            (i < 150 ? source->downloads : source->uploads)[id] = info;
        } else {
            source->hosted[id] = {6, i % 8, 8, 3000.0 + i, "Album " + std::to_string(i)};
        }
    }
    return source;
}

class CountingView : public dialogs::ITrafficView {
  public:
    void DeleteRow(int) override { ++changes; }
    void AppendRow() override { ++changes; }
    void SetCell(int, int, const std::string&) override { ++changes; }
    void SetRowKind(int, dialogs::TransferKind) override { ++changes; }
    long changes = 0;
};

void BM_TrafficTableTick(benchmark::State& state) {
    const std::unique_ptr<testsupport::FakeTrafficSource> source = SteadyTransfers();
    CountingView view;
    dialogs::TrafficTable table;
    table.Refresh(*source, view);  // the first tick fills the list
    view.changes = 0;
    for (auto _ : state) table.Refresh(*source, view);
    state.counters["writes"] = static_cast<double>(view.changes);
}
BENCHMARK(BM_TrafficTableTick)->Unit(benchmark::kMicrosecond);

void BM_TrafficDialogTick(benchmark::State& state) {
    std::shared_ptr<testsupport::FakeTrafficSource> source = SteadyTransfers();
    CManageTrafficDlg dlg(nullptr, source);
    dlg.CreateDialog();  // fills the list once; its timer is not let run here
    const long before = dlg.CellWrites();
    for (auto _ : state) dlg.Tick();
    state.counters["writes"] = static_cast<double>(dlg.CellWrites() - before);
    state.counters["rows"] = static_cast<double>(dlg.Table().rows().size());
}
BENCHMARK(BM_TrafficDialogTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) return 1;
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("dialog tick / table walk", "BM_TrafficDialogTick", "BM_TrafficTableTick", "the list's own reads");
    benchmark::Shutdown();
    return 0;
}
