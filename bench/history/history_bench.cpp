// The picture history over 5,000 viewed pictures with three viewers each (15,000 view events
// by 50 contacts), beside one grouped SQL query that computes the same facts. Needs a display
// (run under xvfb-run), optimised and without sanitizers:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/history/bench_history
//
// - BM_PictureHistoryOpen: the dialog is made and opened until its picture list is filled and
//   sorted and the first picture is shown with its viewers (then it is destroyed).
// - BM_GroupedQuery: one query on a private connection: per picture its name, views,
//   downloads, distinct viewers that are contacts and latest view date, ordered by name; every
//   row is fetched.
// The ratio line gives dialog / query (the goal is at most 4). One opening before the timed
// lines loads what a process loads once (fonts, icons, the database's pages).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <wx/app.h>

#include <cstdio>
#include <map>
#include <string>

#include "../gui_bench_setup.h"
#include "../ratio_lines.h"
#include "controls/lists/custom_list.h"
#include "core/global_collections.h"
#include "database/db_contacts.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_history.h"
#include "database/live_db.h"
#include "dialogs/history/image_history_dlg.h"

namespace {

constexpr int kPictures = 5000;
constexpr int kViewersEach = 3;
constexpr int kContacts = 50;

std::string Id(char kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%c%031d", kind, n);
    return text;
}

bench::BenchDatabase* g_database = nullptr;

bool Seed() {
    if (!g_database->ok()) return false;
    for (int c = 0; c < kContacts; ++c) {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(Id('C', c));
        row.CB_Usernam.SetValue("viewer " + std::to_string(c));
        row.CB_MeToThe.SetValue("0003");
        row.CB_ThemToM.SetValue("0003");
        if (DBSimpleAdd(&row) != 1) return false;
    }
    for (int p = 0; p < kPictures; ++p) {
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(Id('F', p));
        row.FI_Name.SetValue("IMG_" + std::to_string((p * 7919) % kPictures) + ".JPG");
        row.FI_Size.value = 100000 + p;
        row.FI_ResX.value = 2048;
        row.FI_ResY.value = 1536;
        row.FI_Date.SetValue("20240101 10:00:00");
        if (DBSimpleAdd(&row) != 1) return false;
        for (int v = 0; v < kViewersEach; ++v) {
            const int contact = (p + v * 17) % kContacts;
            char date[32];
            std::snprintf(date, sizeof date, "2024%02d%02d %02d:00:00", 1 + p % 12, 1 + v * 9, p % 24);
            const char* action = v == 2 ? database::kActionDownloaded : database::kActionViewed;
            if (DBRecordPictureActivity(Id('C', contact), Id('F', p), date, action) != 1) return false;
        }
    }
    return DBWaitForQueue();
}

void BM_PictureHistoryOpen(benchmark::State& state) {
    long rows = 0;
    for (auto _ : state) {
        auto* dlg = new CImageHistoryDlg(nullptr);
        dlg->CreateDialog();
        rows = dlg->GetPictureList()->GetItemCount();
        state.PauseTiming();
        delete dlg;  // never shown: it may go at once
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The dialog's two database readings by themselves.
void BM_FetchViewedPictures(benchmark::State& state) {
    for (auto _ : state) {
        CFileViewListPtrs cache;
        DBFetchViewedImages(&cache);
        benchmark::DoNotOptimize(cache.GetCount());
    }
}

void BM_FetchPictureFacts(benchmark::State& state) {
    for (auto _ : state) {
        std::map<std::string, PictureViewFacts> facts;
        DBFetchPictureViewFacts(&facts);
        benchmark::DoNotOptimize(facts.size());
    }
}

bool Ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

void BM_GroupedQuery(benchmark::State& state) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string text = CLiveDB::MakeConnectionText(g_database->folder() + "/tarvo.db");
    if (!Ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT))) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string sql =
        "SELECT f.FI_FileGUI, f.FI_Name,"
        " SUM(CASE WHEN a.ACAct = '0001' THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN a.ACAct = '0002' THEN 1 ELSE 0 END),"
        " COUNT(DISTINCT c.CB_UserGUI), MAX(CASE WHEN c.CB_UserGUI IS NULL THEN '' ELSE a.ACDate END)"
        " FROM ShrActive a JOIN FileInfo f ON f.FI_FileGUI = a.ACOGuid"
        " LEFT JOIN ContctBas c ON c.CB_UserGUI = a.ACCGuid"
        " WHERE a.ACType = '0001' GROUP BY f.FI_FileGUI, f.FI_Name ORDER BY f.FI_Name";
    long rows = 0;
    for (auto _ : state) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        if (!Ok(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS))) {
            state.SkipWithError("query failed");
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            break;
        }
        rows = 0;
        char guid[40], name[256], date[32];
        SQLINTEGER views = 0, downloads = 0, viewers = 0;
        SQLLEN len[6];
        SQLBindCol(stmt, 1, SQL_C_CHAR, guid, sizeof guid, &len[0]);
        SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &len[1]);
        SQLBindCol(stmt, 3, SQL_C_SLONG, &views, 0, &len[2]);
        SQLBindCol(stmt, 4, SQL_C_SLONG, &downloads, 0, &len[3]);
        SQLBindCol(stmt, 5, SQL_C_SLONG, &viewers, 0, &len[4]);
        SQLBindCol(stmt, 6, SQL_C_CHAR, date, sizeof date, &len[5]);
        while (Ok(SQLFetch(stmt))) ++rows;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

BENCHMARK(BM_PictureHistoryOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FetchViewedPictures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FetchPictureFacts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GroupedQuery)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) return 1;
    wxInitAllImageHandlers();
    CreateGlobalCollections();
    bench::BenchDatabase database("tarvo-history-bench", true);
    g_database = &database;
    if (!Seed()) {
        std::fprintf(stderr, "cannot seed the history database\n");
        return 1;
    }
    // One opening outside every timed line: the first one also loads the toolkit's fonts, the
    // icons and the database pages, once per process.
    {
        auto* warm = new CImageHistoryDlg(nullptr);
        warm->CreateDialog();
        delete warm;
    }
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    benchmark::Shutdown();
    ratios.Print("opening the picture history, dialog / grouped query", "BM_PictureHistoryOpen", "BM_GroupedQuery",
                 "at most 4 is the goal");
    g_DBDispatch.Stop();
    DestroyGlobalCollections();
    return 0;  // the database goes with `database`
}
