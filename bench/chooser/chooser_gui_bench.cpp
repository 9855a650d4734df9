// The picture chooser's window on a folder of 10,000 pictures, under the display: a first
// visit (every record listed and every file registered) and a second visit of the unchanged
// folder. Meanwhile a watchdog thread posts a tick to the UI thread every 5 ms, as the
// program's own does (app/gui/stall_watch.h), and records how late each was handled; the UI
// thread's processor time is reported beside (other programs on a busy machine do not inflate
// it). Goal: the longest stall at most 50 ms.
//
//   DISPLAY=:N [CHOOSER_COUNT=N] [CHOOSER_THUMBNAILS=1] [CHOOSER_WARM=1] [TARVO_SCREENSHOT_DIR=dir]
//     bench_chooser_gui
// CHOOSER_THUMBNAILS=1 has the thumbnails made meanwhile (their arrivals repaint the list), as
// the program does; without it the list shows placeholders. CHOOSER_WARM=1: see the source.
// It runs inside the GUI test programs' main (the toolkit on the main thread).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>
#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/db_albums.h"
#include "database/live_db.h"
#include "dialogs/pictures/chooser_dlg.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"
#include "../picture_tree.h"

namespace chooser_gui_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kClient = "0000000000000000000000000000C1C1";
const char* kMachine = "0000000000000000000000000000AAAA";

double UiCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Ticks posted to the UI thread every 5 ms while it lives; each records how late it ran.
class Watchdog {
  public:
    Watchdog() : state_(std::make_shared<State>()) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            while (!stop_) {
                const auto posted = Clock::now();
                std::shared_ptr<State> state = state_;
                wxTheApp->CallAfter([state, posted] {
                    const double late = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                    std::lock_guard<std::mutex> guard(state->mutex);
                    state->late_ms.push_back(late);
                    state->ticks.push_back({std::chrono::duration<double, std::milli>(posted - state->begin).count(), late});
                });
                wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; });
            }
        });
    }
    ~Watchdog() { Stop(); }
    struct Tick {
        double posted_ms;  // since the watchdog started
        double late_ms;
    };
    // The lateness of every tick handled so far, sorted.
    std::vector<double> Stop() {
        {
            std::lock_guard<std::mutex> lock(wake_mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> guard(state_->mutex);
        std::vector<double> late = state_->late_ms;
        std::sort(late.begin(), late.end());
        return late;
    }
    // The stalls of at least `floor_ms` in the order they happened (the first tick of each).
    std::vector<Tick> Stalls(double floor_ms) const {
        std::lock_guard<std::mutex> guard(state_->mutex);
        std::vector<Tick> stalls;
        for (const Tick& t : state_->ticks)
            if (t.late_ms >= floor_ms && (stalls.empty() || t.posted_ms > stalls.back().posted_ms + stalls.back().late_ms))
                stalls.push_back(t);
        return stalls;
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<double> late_ms;
        std::vector<Tick> ticks;
        Clock::time_point begin = Clock::now();
    };
    std::shared_ptr<State> state_;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

int CountFiles(const std::string& database) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 50);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM FileInfo", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

int Count() {
    const char* n = std::getenv("CHOOSER_COUNT");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 10000;
}

TEST(ChooserGuiBench, FirstAndSecondVisitOfALargeFolder) {
    const int count = Count();
    const std::string dir = (fs::temp_directory_path() / "tarvo-bench-chooser-gui").string();
    const std::string folder = dir + "/Pictures";
    fs::remove_all(folder);
    bench::PhotoSet set;
    set.distinct = 1;
    set.width = 640;
    set.height = 480;
    set.seed = 11;
    const std::vector<std::string> source = bench::MakePhotographs(dir + "/source", set);
    bench::LinkTree(source, count, [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
        return folder + name;
    });
    ASSERT_TRUE(bench::OpenFreshDatabase(dir + "/db"));
    bench::ScopedPictureServices services;
    CT_AlbumInfo album;
    FillNewAlbumRow({kClient, kMachine, {"Bench", "", "000000", true, false, false}}, &album);
    ASSERT_TRUE(DBAddAlbumInfo(&album) && DBWaitForQueue());
    const std::string database = g_LiveDB.GetDatabasePath();
    const char* thumbnails = std::getenv("CHOOSER_THUMBNAILS");
    const bool make_thumbnails = thumbnails && std::atoi(thumbnails) > 0;
    pictures::CLiveImageDecoder decoder;
    if (make_thumbnails) {
        pictures::MainImageQueue().SetDecoder(&decoder);
        ASSERT_TRUE(pictures::MainImageQueue().Start());
    }

    // CHOOSER_WARM=1: the chooser is first opened once on a small other folder, unmeasured, so
    // that the measured visits find the process as the program has it after drawing its own
    // thumbnail views (fonts, glyph caches and the allocator's large blocks in use already).
    if (const char* warm = std::getenv("CHOOSER_WARM"); warm && std::atoi(warm) > 0) {
        const std::string small = dir + "/Warm";
        fs::remove_all(small);
        const int warm_count = 60;
        bench::LinkTree(source, warm_count, [&](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "/W_%03d.jpg", i);
            return small + name;
        });
        dialogs::CChooseImagesDlg dlg(nullptr, dialogs::CChooseImagesDlg::kAddPictures, "Add pictures", "Finish",
                                      "Cancel", album.AI_AlbumGU.Value());
        dlg.SetBrowseFolder(small);
        dlg.read_services.read_identity = [](std::string* machine, std::string* client) {
            *machine = kMachine;
            *client = kClient;
            return true;
        };
        gui_test::ModalScript script;
        script.Act([&](wxDialog*) {
            gui_test::PumpUntil([&] { return dlg.GetFolderList()->GetItemCount() >= warm_count; }, 30000);
            gui_test::PumpUntil([] { return false; }, 300);
            dlg.EndModal(wxID_CANCEL);
        });
        dlg.DoModal();
        fs::remove_all(small);
    }

    for (const char* visit : {"first visit", "second visit"}) {
        dialogs::CChooseImagesDlg dlg(nullptr, dialogs::CChooseImagesDlg::kAddPictures, "Add pictures", "Finish",
                                      "Cancel", album.AI_AlbumGU.Value());
        dlg.SetBrowseFolder(folder);
        dlg.read_services.read_identity = [](std::string* machine, std::string* client) {
            *machine = kMachine;
            *client = kClient;
            return true;
        };
        gui_test::ModalScript script;
        script.Act([&](wxDialog*) {
            const auto begin = Clock::now();
            const double cpu_begin = UiCpuMs();
            Watchdog watchdog;
            double listed_s = -1;
            auto last_check = Clock::now() - std::chrono::seconds(1);
            const bool done = gui_test::PumpUntil(
                [&] {
                    if (listed_s < 0 && dlg.GetFolderList()->GetItemCount() >= count)
                        listed_s = std::chrono::duration<double>(Clock::now() - begin).count();
                    if (listed_s < 0 || Clock::now() - last_check < std::chrono::milliseconds(100)) return false;
                    last_check = Clock::now();
                    return CountFiles(database) >= count;
                },
                180000);
            const double wall_s = std::chrono::duration<double>(Clock::now() - begin).count();
            const double cpu_ms = UiCpuMs() - cpu_begin;
            const std::vector<double> late = watchdog.Stop();
            const double worst = late.empty() ? -1 : late.back();
            const double p99 = late.empty() ? -1 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
            double load[3] = {0, 0, 0};
            getloadavg(load, 3);
            std::printf("%s: %d listed in %.2f s, all registered in %.2f s%s; UI thread busy %.0f ms; "
                        "stalls: worst %.1f ms, p99 %.1f ms over %zu ticks (goal 50 ms; load average %.1f)\n",
                        visit, dlg.GetFolderList()->GetItemCount(), listed_s, wall_s, done ? "" : " (TIMED OUT)",
                        cpu_ms, worst, p99, late.size(), load[0]);
            // When each long stall began, to tell the first screen's from the rest.
            std::string when;
            for (const Watchdog::Tick& t : watchdog.Stalls(25)) {
                char at[48];
                std::snprintf(at, sizeof at, "%s%.0f ms at %.2f s", when.empty() ? "" : ", ", t.late_ms,
                              t.posted_ms / 1e3);
                when += at;
            }
            if (!when.empty()) std::printf("  stalls of 25 ms or more: %s\n", when.c_str());
            std::fflush(stdout);
            // With TARVO_SCREENSHOT_DIR set, the window as it ends each visit (after the figures).
            if (const char* shots = std::getenv("TARVO_SCREENSHOT_DIR"); shots && *shots) {
                gui_test::PumpUntil([] { return false; }, 500);  // the first screen's thumbnails
                gui_test::CaptureClient(&dlg, visit[0] == 'f' ? "chooser_bench_first_visit" : "chooser_bench_second_visit");
            }
            dlg.EndModal(wxID_CANCEL);
        });
        dlg.DoModal();
    }
    if (make_thumbnails) {
        pictures::MainImageQueue().Flush();  // no decode outlives the lists it reports to
        pictures::MainImageQueue().Stop();
        pictures::MainImageQueue().SetDecoder(nullptr);
    }
    bench::CloseDatabase();
    fs::remove_all(folder);
    fs::remove_all(dir + "/db");
}

}  // namespace chooser_gui_bench
