// One refresh of the traffic monitor over 300 transfers that did not change since the last
// one (the common tick: four a second while the dialog is open): the table's walk alone, and
// the dialog's whole tick on its list. Neither writes a cell; the dialog line says so in its
// counter. Goal: a tick at most 2 ms. Needs a display (run under xvfb-run):
//
//   xvfb-run -a build/bench/bench/traffic/bench_traffic --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "../ratio_lines.h"
#include "dialogs/model/sharing/traffic_rules.h"
#include "dialogs/sharing/traffic_dlg.h"
#include "services/transfers/hosted_upload.h"
#include "services/transfers/transfer_manager.h"

namespace {

constexpr int kTransfers = 300;

// 150 downloads, 100 uploads and 50 hosted uploads, all running at a steady rate.
class SteadyTransfers : public dialogs::ITrafficSource {
  public:
    SteadyTransfers() {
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
                (i < 150 ? downloads_ : uploads_)[id] = info;
            } else {
                hosted_[id] = {6, i % 8, 8, 3000.0 + i, "Album " + std::to_string(i)};
            }
        }
    }
    template <class Map>
    static std::vector<std::string> Ids(const Map& map) {
        std::vector<std::string> ids;
        ids.reserve(map.size());
        for (const auto& entry : map) ids.push_back(entry.first);
        return ids;
    }
    std::vector<std::string> ListDownloads() override { return Ids(downloads_); }
    std::vector<std::string> ListUploads() override { return Ids(uploads_); }
    std::vector<std::string> ListHosted() override { return Ids(hosted_); }
    bool GetDownload(const std::string& id, services::TransferInfo* info) override { return Find(downloads_, id, info); }
    bool GetUpload(const std::string& id, services::TransferInfo* info) override { return Find(uploads_, id, info); }
    bool GetHosted(const std::string& id, services::HostedUploadProgress* progress) override {
        return Find(hosted_, id, progress);
    }
    std::string ContactName(const std::string& peer) override { return "Contact " + peer; }
    void Cancel(dialogs::TransferKind, const std::string&) override {}

  private:
    template <class Map, class T>
    static bool Find(const Map& map, const std::string& id, T* out) {
        auto it = map.find(id);
        if (it == map.end()) return false;
        *out = it->second;
        return true;
    }
    std::map<std::string, services::TransferInfo> downloads_, uploads_;
    std::map<std::string, services::HostedUploadProgress> hosted_;
};

class CountingView : public dialogs::ITrafficView {
  public:
    void DeleteRow(int) override { ++changes; }
    void AppendRow() override { ++changes; }
    void SetCell(int, int, const std::string&) override { ++changes; }
    void SetRowKind(int, dialogs::TransferKind) override { ++changes; }
    long changes = 0;
};

void BM_TrafficTableTick(benchmark::State& state) {
    SteadyTransfers source;
    CountingView view;
    dialogs::TrafficTable table;
    table.Refresh(source, view);  // the first tick fills the list
    view.changes = 0;
    for (auto _ : state) table.Refresh(source, view);
    state.counters["writes"] = static_cast<double>(view.changes);
}
BENCHMARK(BM_TrafficTableTick)->Unit(benchmark::kMicrosecond);

void BM_TrafficDialogTick(benchmark::State& state) {
    auto source = std::make_shared<SteadyTransfers>();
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
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("dialog tick / table walk", "BM_TrafficDialogTick", "BM_TrafficTableTick", "the list's own reads");
    benchmark::Shutdown();
    return 0;
}
