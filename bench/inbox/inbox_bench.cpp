// Opening the inbox over 5,000 items: the dialog made up to a filled list sorted newest first
// (its first item's text and hint shown, the texts of a screenful of rows read as the first
// paint reads them: the list is virtual), beside DBFetchInbox of the same rows alone. The ratio line reads
// "open inbox / fetch alone" (goal at most 2). The items mix every kind, half unread, in no date order. Needs
// a display (run under xvfb-run):
//
//   xvfb-run -a build/bench/bench/inbox/bench_inbox --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../gui_bench_setup.h"
#include "../ratio_lines.h"
#include "controls/lists/custom_list.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_groups.h"
#include "database/db_inbox.h"
#include "database/live_db.h"
#include "dialogs/sharing/inbox_dlg.h"

namespace {

constexpr int kItems = 5000;

std::string Guid(unsigned n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X0000000000000000%08X", n * 2654435761u, n);
    return text;
}

bool FillInbox() {
    const char* kinds[] = {"0000", "0001", "0011", "0013", "1501", "1505", "1506"};
    for (int n = 0; n < kItems; ++n) {
        CT_InBox row;
        row.INUni.SetValue(Guid(n + 1));
        // Dates in no order: the list sorts them.
        const unsigned minutes = (static_cast<unsigned>(n) * 7919u) % 500000u;
        char date[32];
        std::snprintf(date, sizeof date, "2026%02u%02u %02u:%02u:00", 1 + minutes / 43200 % 12,
                      1 + minutes / 1440 % 28, minutes / 60 % 24, minutes % 60);
        row.INDate.SetValue(date);
        row.INType.SetValue(kinds[n % 7]);
        row.INRStat.SetValue(n % 2 ? "0002" : "0003");
        row.INCLGuid.SetValue(Guid(100000 + n % 50));
        row.INUName.SetValue("member" + std::to_string(n % 50));
        row.INAlias.SetValue("Member " + std::to_string(n % 50));
        row.INConGd.SetValue(Guid(200000 + n));
        row.INCoName.SetValue("Album number " + std::to_string(n));
        row.INWebLnk.SetValue("https://albums.example/" + std::to_string(n));
        if (DBSimpleAdd(&row) != 1) return false;
        if (DBUpdateInboxText(
                &row, "A message of some length for item " + std::to_string(n) + "\nsecond line") != 1)
            return false;
    }
    return DBWaitForQueue();
}

InboxActions BenchActions() {
    InboxActions a = DefaultInboxActions();
    // The contacts are not loaded here: every sender counts as offline and unknown.
    a.is_online = [](const std::string&) { return false; };
    a.is_known = [](const std::string&) { return false; };
    a.own_unavailable = [] { return false; };
    return a;
}

void BM_FetchInboxAlone(benchmark::State& state) {
    for (auto _ : state) {
        CCacheStringToPtr<CT_InBox> cache;
        if (!DBFetchInbox(&cache) || cache.GetCount() != kItems) state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(cache.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FetchInboxAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenInbox(benchmark::State& state) {
    for (auto _ : state) {
        CNewInboxDlg dlg(nullptr, BenchActions());
        if (!dlg.CreateDialog() || dlg.GetList()->GetItemCount() != kItems)
            state.SkipWithError("open failed");
        // The list is virtual: what its first paint asks for, the texts of a screenful of rows.
        std::size_t chars = 0;
        for (long i = 0; i < 30; ++i)
            for (int column = 1; column <= 4; ++column)
                chars += dlg.GetList()->GetItemText(i, column).length();
        benchmark::DoNotOptimize(chars);
        state.PauseTiming();
        dlg.EndModal(IDOK);  // leaves the dialog as closing does; the window goes with the object
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_OpenInbox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) return 1;
    bench::BenchDatabase database("tarvo-inbox-bench", true);
    int status = 1;
    if (database.ok() && InitBlockedContactCache() && FillInbox()) {
        bench::RatioLines ratios;
        benchmark::RunSpecifiedBenchmarks(&ratios);
        ratios.Print("open inbox / fetch alone", "BM_OpenInbox", "BM_FetchInboxAlone", "goal at most 2");
        status = 0;
    } else {
        std::fprintf(stderr, "the inbox could not be filled\n");
    }
    benchmark::Shutdown();
    return status;  // the database goes with `database`
}
