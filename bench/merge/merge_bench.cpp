// A contact's file list of 100,000 pictures merged into his album by the client-response
// handler's merge (run on the bench thread, as its worker runs it), into an empty album (Arg 0)
// and again with every picture known (Arg 1), while another thread makes a short waiting read
// through the database queue every millisecond. The counters give that read's longest and
// median wait: the merge reads the album's links and stores the pictures in slices, so a read
// waits for one slice at most, not for the whole album.
//
// Floor: the same 100,000 picture rows and links stored through a direct connection of its own
// in one transaction, with one INSERT ... SELECT each (no checks, no live objects): the least
// the database must do for the same rows.
//
//   taskset -c 0,1 build/bench/bench/merge/bench_merge
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../direct_odbc.h"
#include "../ratio_lines.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_tables.h"
#include "database/live_db.h"
#include "messages/peermsg_album.h"
#include "services/peer/client_responses.h"

namespace {

constexpr int kPictures = 100000;
constexpr char kPeer[] = "B0B0000000000000000000000000000B";
constexpr char kMachine[] = "B1000000000000000000000000000001";
constexpr char kAlbum[] = "A1B00000000000000000000000000001";

std::string PictureGuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", i * 2654435761u, i, 0xC0FFEEu ^ i, 7u * i + 1);
    return text;
}

struct FreshDatabase {
    FreshDatabase() {
        char tmpl[] = "/tmp/tarvo-bench-XXXXXX";
        folder = mkdtemp(tmpl);
    }
    ~FreshDatabase() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

const peermsg::GetAlbumFileInfoListResponse& TheList() {
    static const peermsg::GetAlbumFileInfoListResponse list = [] {
        peermsg::GetAlbumFileInfoListResponse made;
        made.AlbumGUID = kAlbum;
        made.FileInfo.reserve(kPictures);
        for (int i = 0; i < kPictures; ++i) {
            peermsg::FileInfo info;
            info.FileGUID = PictureGuid(i);
            info.Name = "IMG_" + std::to_string(i) + ".JPG";
            info.Size = 1000000 + i;
            info.DateTime = "20260301 10:00:00";
            info.Type = "JPG";
            info.ResX = 2048;
            info.ResY = 1536;
            made.FileInfo.push_back(std::move(info));
        }
        return made;
    }();
    return list;
}

// The contact's record and his album, in the database and in the handler's collections.
struct ContactsAlbum {
    ContactsAlbum() {
        auto* contact = new CLiveContactObject(GuidKey::FromText(kPeer));
        auto* person = new CT_ContactBaseInfo;
        person->CB_UserGUI.SetValue(kPeer);
        person->CB_Machine.SetValue(kMachine);
        contact->SetData(person);
        contacts->AddObject(contact);
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(kAlbum);
        row->AI_UserGUI.SetValue(kPeer);
        row->AI_Machine.SetValue(kMachine);
        row->AI_AlbumNa.SetValue("Large");
        row->AI_AlbumTy.SetValue("0010");
        row->AI_IsLocal.value = 0;
        g_LiveDB.InsertRow(row.get());
        auto* album = new CLiveAlbumObject(GuidKey::FromText(kAlbum));
        album->SetData(row.release());
        albums->AddObject(album);
    }
    ~ContactsAlbum() {
        if (const auto made = GetLiveCollectionManager()->FindCollectionRef(kAlbum)) made->Retire();
    }
    std::unique_ptr<CSelfManagedCollection> contacts{
        CSelfManagedCollection::Create("C0000000000000000000000000000001")};
    std::unique_ptr<CSelfManagedCollection> albums{
        CSelfManagedCollection::Create("C0000000000000000000000000000002")};
};

class LookupFileCmd : public CLiveCmd {
  public:
    LookupFileCmd(CT_FileInfo* row, std::string guid) : row_(row), guid_(std::move(guid)) {}
    int Execute() override { return g_LiveDB.GetRow(row_, &row_->FI_FileGUI, guid_); }

  private:
    CT_FileInfo* row_;
    std::string guid_;
};

// Short waiting reads through the queue, one a millisecond, while it lives.
class ShortReads {
  public:
    ShortReads() {
        reads_ = std::thread([this] {
            for (int k = 0; !done_.load(); ++k) {
                CT_FileInfo row;
                const auto start = std::chrono::steady_clock::now();
                database::PostAndWait(new LookupFileCmd(&row, PictureGuid(k * 37 % kPictures)));
                waits_.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                started_ = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!started_.load()) std::this_thread::yield();
    }
    std::vector<double> Stop() {
        done_ = true;
        reads_.join();
        return waits_;
    }

  private:
    std::atomic<bool> done_{false};
    std::atomic<bool> started_{false};
    std::vector<double> waits_;
    std::thread reads_;
};

void ReportWaits(benchmark::State& state, std::vector<double> waits) {
    std::sort(waits.begin(), waits.end());
    state.counters["wait_max_ms"] = waits.empty() ? 0 : waits.back();
    state.counters["wait_p50_ms"] = waits.empty() ? 0 : waits[waits.size() / 2];
    state.counters["short_reads"] = static_cast<double>(waits.size());
}

// Arg: into an empty album (0), or again with every picture known (1).
void BM_MergeFileList100k(benchmark::State& state) {
    const bool again = state.range(0) != 0;
    const peermsg::GetAlbumFileInfoListResponse& list = TheList();
    std::vector<double> waits;
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase db;
        OpenDatabase(db.folder, true);
        StartDBDispatchers();
        std::vector<double> these;
        {
            ContactsAlbum setup;
            services::CClientResponseHandler handler(setup.albums.get(), setup.contacts.get());
            if (again) handler.MergeFileList(kPeer, list);
            DBWaitForQueue();
            ShortReads reads;
            state.ResumeTiming();
            handler.MergeFileList(kPeer, list);
            DBWaitForQueue();
            state.PauseTiming();
            these = reads.Stop();
            CT_AlbumToFiles link;
            if (DBCountDBMatches(&link, &link.AF_AlbumGU, kAlbum) != kPictures)
                state.SkipWithError("the album did not take the whole list");
        }
        waits.insert(waits.end(), these.begin(), these.end());
        g_DBDispatch.Stop();
        g_LiveDB.Disconnect();
        state.ResumeTiming();
    }
    ReportWaits(state, std::move(waits));
}
BENCHMARK(BM_MergeFileList100k)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// The floor: the same rows and links through a direct connection, in one transaction.
void BM_StoreSameRowsDirect(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase db;
        OpenDatabase(db.folder, false);
        g_LiveDB.Disconnect();
        bench::DirectConnection c(db.folder + "/tarvo.db");
        if (!c.ok) state.SkipWithError("cannot connect");
        const std::string rows = std::to_string(kPictures);
        const std::string files =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows +
            " - 1) INSERT INTO FileInfo (FI_FileGUI, FI_PathGUI, FI_OwnCGui, FI_OwnMGui, FI_Name, FI_Size, "
            "FI_Date, "
            "FI_Type, FI_ResX, FI_ResY, FI_IsLocal) SELECT printf('%08X%08X%08X%08X', (i * 2654435761) & "
            "4294967295, "
            "i, (12648430 | i) - (12648430 & i), 7 * i + 1), '00000000000000000000000000000000', '" +
            std::string(kPeer) + "', '" + kMachine +
            "', 'IMG_' || i || '.JPG', 1000000 + i, '20260301 10:00:00', 'JPG', 2048, 1536, 0 FROM n";
        const std::string links =
            "INSERT INTO AlbToFile SELECT '" + std::string(kAlbum) + "', FI_FileGUI FROM FileInfo";
        state.ResumeTiming();
        bool ok = c.Exec("BEGIN") && c.Exec(files.c_str()) && c.Exec(links.c_str()) && c.Exec("COMMIT");
        if (!ok) state.SkipWithError("the direct store failed");
    }
}
BENCHMARK(BM_StoreSameRowsDirect)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    CreateGlobalCollections();
    benchmark::Initialize(&argc, argv);
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("merge of 100k pictures, new / direct store of the same rows", "BM_MergeFileList100k/0",
                 "BM_StoreSameRowsDirect", "times the least work for the same rows");
    ratios.Print("merge of 100k pictures, all known / direct store", "BM_MergeFileList100k/1",
                 "BM_StoreSameRowsDirect", "times the least work for the same rows");
    for (const char* line : {"BM_MergeFileList100k/0", "BM_MergeFileList100k/1"}) {
        const bench::RatioLines::Figure* f = ratios.Find(line);
        if (!f) continue;
        char text[200];
        std::snprintf(text, sizeof text, "short read's wait during %s: longest %.2f ms, median %.3f ms", line,
                      f->counters.count("wait_max_ms") ? f->counters.at("wait_max_ms") : 0.0,
                      f->counters.count("wait_p50_ms") ? f->counters.at("wait_p50_ms") : 0.0);
        bench::RatioLines::Note(text);
    }
    DestroyGlobalCollections();
    return 0;
}
