// A watched folder of photographs scanned into its album with thumbnails and find-alike
// signatures (records, MD5, album links, one decode per picture for both renditions, on
// the one watched-folder thread, through the database), beside the thumbnail-only cost of
// the same files through one image dispatcher (the picture benchmark's path), in the same
// run and on one thread each. The goal: the scan costs at most 1.25 times the thumbnails (CPU
// time of the whole process, which other programs on a shared machine do not inflate; take
// the median of several runs).
//
// The distinct photographs are generated once and reused; the folder holds `count` names,
// hard links to them in turn (every name is its own file to the scanner; the page cache
// holds only the distinct ones).
//
//   bench_watched [--count N] [--distinct D] [--width W] [--height H] [--dir DIR]
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/time_format.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"
#include "net/crypto.h"
#include "pictures/bitmap.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/jpeg_codec.h"
#include "pictures/scan_renditions.h"
#include "pictures/sized_decoder.h"
#include "pictures/watched_folders.h"
#include "../photo_like.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The CPU time of the whole process over the call (every thread: the dispatchers' and the
// database thread's), which the other programs on a shared machine do not inflate; the
// wall time goes to `wall`.
template <class F>
double Timed(F&& f, double* wall = nullptr) {
    const auto t0 = Clock::now();
    const double c0 = ProcessCpuSeconds();
    f();
    if (wall) *wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return ProcessCpuSeconds() - c0;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 2000, distinct = 50, width = 4000, height = 3000;  // the picture benchmark's photographs
    std::string dir = (fs::temp_directory_path() / "tarvo-bench-watched").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count") count = std::atoi(argv[i + 1]);
        else if (a == "--distinct") distinct = std::atoi(argv[i + 1]);
        else if (a == "--width") width = std::atoi(argv[i + 1]);
        else if (a == "--height") height = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
    }
    distinct = std::max(1, std::min(distinct, count));
    const std::string sources = dir + "/sources";
    const std::string folder = dir + "/Trip/";
    fs::create_directories(sources);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> originals(distinct);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 4);
    const double generated = Timed([&] {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i; (i = next++) < distinct;) {
                    char name[64];
                    std::snprintf(name, sizeof name, "photo%03d_%dx%d.jpg", i, width, height);
                    originals[i] = sources + "/" + name;
                    if (fs::exists(originals[i])) continue;
                    pictures::JpegEncodeOptions o;
                    o.quality = 90;
                    o.optimise = false;
                    std::vector<std::uint8_t> jpeg;
                    pictures::EncodeJpeg(bench::PhotoLike(width, height, 5000 + i, 8), o, &jpeg, nullptr);
                    const std::string temp = originals[i] + ".part";
                    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
                        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
                        std::fclose(f);
                        fs::rename(temp, originals[i]);
                    }
                }
            });
        for (auto& th : pool) th.join();
    });
    std::vector<std::string> files(count);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        files[i] = folder + name;
        fs::create_hard_link(originals[i % distinct], files[i]);
    }
    std::uintmax_t bytes = 0;
    for (const auto& f : originals) bytes += fs::file_size(f);
    std::printf("%d pictures (%d distinct photographs of %d x %d, %.2f MB on average) in %s (generation %.1f s)\n",
                count, distinct, width, height, bytes / 1e6 / distinct, folder.c_str(), generated);
    for (const auto& f : originals) {  // warm the page cache
        std::vector<std::uint8_t> b;
        pictures::ReadFileBytes(f, &b, nullptr);
    }

    // (1) Thumbnails alone: one image dispatcher, decode bounded to 96 x 96, progressive
    // quality-85 JPEG into the memory cache.
    double thumbs = 0, thumbs_wall = 0;
    std::size_t thumbs_made = 0;
    {
        pictures::CLiveImageCache cache;
        pictures::CLiveImageDecoder decoder;
        pictures::ImageDispatch queue("BenchImages");
        queue.SetDecoder(&decoder);
        queue.SetFolderLookup([&](const std::string&, std::string* f) {
            *f = folder;
            return true;
        });
        queue.Start(1);
        std::vector<CLiveThumbObject*> items;
        for (int i = 0; i < count; ++i) {
            char guid[33];
            std::snprintf(guid, sizeof guid, "%032X", i + 1);
            auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
            auto* row = new CT_FileInfo;
            row->FI_FileGUI.SetValue(guid);
            row->FI_PathGUI.SetValue("0000000000000000000000000000FFFF");
            row->FI_Name.SetValue(fs::path(files[i]).filename().string());
            item->SetFileInfo(row);
            item->AddRef();
            items.push_back(item);
        }
        thumbs = Timed([&] {
            for (int i = 0; i < count; ++i) {
                CLiveImageDescriptor d;
                CGuid g;
                g.Set(items[i]->GetFileInfo()->FI_FileGUI.Value());
                d.SetGuid(g);
                d.SetSize(96, 96);
                d.SetQuality(85);
                queue.PostDecodeUrgent(items[i], nullptr, nullptr, &cache, d);
            }
            queue.Flush();
        }, &thumbs_wall);
        queue.Stop();
        thumbs_made = cache.GetCount();
        for (CLiveThumbObject* item : items) item->Release();
    }

    // (2) Thumbnail and signature from one decode, without the database: the picture work
    // of the scan alone.
    std::atomic<int> both_made{0};
    double both_wall = 0, scan_wall = 0, rescan_wall = 0;
    const double both = Timed([&] {
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> b;
            pictures::ScanRenditions r;
            if (pictures::ReadFileBytes(files[i], &b, nullptr) &&
                pictures::MakeThumbnailAndSignature(b.data(), b.size(), &r))
                ++both_made;
        }
    }, &both_wall);

    // (3) The scan: a profile database, the watched-folder thread, the real services.
    const std::string db_folder = dir + "/database";
    fs::remove_all(db_folder);
    fs::create_directories(db_folder);
    if (OpenDatabase(db_folder, true) != 1 || !StartDBDispatchers()) {
        std::fprintf(stderr, "cannot open the benchmark database\n");
        return 1;
    }
    pictures::CLiveImageCache cache;
    pictures::CLiveImageDecoder decoder;
    database::PictureServices services;
    services.image_cache = &cache;
    services.decoder = &decoder;
    services.md5_of_file = [](const std::string& path, std::string* hex) { return Md5HexOfFile(path, hex); };
    services.md5_of_data = [](const void* data, std::size_t length, std::string* hex) {
        return Md5HexOfData(data, length, hex);
    };
    database::SetPictureServices(services);
    pictures::WatchedFolderEnvironment env;
    env.read_defaults = [](pictures::WatchedFolderEnvironment::AlbumDefaults* d) {
        d->local_client = "0000000000000000000000000000C1C1";
        d->machine = "0000000000000000000000000000AAAA";
        return true;
    };
    env.albums = [] { return static_cast<CBaseCollection*>(nullptr); };
    pictures::SetWatchedFolderEnvironment(env);
    pictures::StartWatchedFolderDispatch();
    std::string guid;
    DBGetPathGuid(folder, &guid);
    DBAddOneWatched(guid, "0001", GetCurrentTimestamp());
    int scanned = -1, rescanned = -1;
    const double scan = Timed([&] {
        pictures::RescanWatchedFolders([&](int n) { scanned = n; });
        pictures::FlushWatchedFolderQueue();
    }, &scan_wall);
    const double rescan = Timed([&] {
        pictures::RescanWatchedFolders([&](int n) { rescanned = n; });
        pictures::FlushWatchedFolderQueue();
    }, &rescan_wall);
    pictures::StopWatchedFolderDispatch();
    g_DBDispatch.Stop();
    database::SetPictureServices(database::PictureServices());
    g_LiveDB.Disconnect();

    auto report = [&](const char* what, double cpu, double wall, long done) {
        std::printf("%-66s CPU %7.2f s (%6.2f ms a picture), wall %7.2f s  (%ld done)\n", what, cpu,
                    cpu * 1000 / count, wall, done);
    };
    report("(1) thumbnails alone, one image dispatcher", thumbs, thumbs_wall, static_cast<long>(thumbs_made));
    report("(2) thumbnail + signature from one decode, no database", both, both_wall, both_made.load());
    report("(3) watched-folder scan: records, MD5, album, thumbnail, signature", scan, scan_wall, scanned);
    report("    the same folder again, unchanged", rescan, rescan_wall, rescanned);
    std::printf("scan / thumbnails alone: CPU %.2f, wall %.2f (goal at most 1.25)\n", scan / thumbs,
                scan_wall / thumbs_wall);
    fs::remove_all(folder);
    fs::remove_all(db_folder);
    return 0;
}
