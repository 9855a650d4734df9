// The folder scan into albums on a tree of generated photographs (40 folders), thumbnails on,
// beside its floor: the same per-picture work called directly on one thread (header read,
// MD5 of the bytes, MakeScanRenditions, the record, the album link), each on a fresh profile
// database; then the scan of the unchanged tree again. While the scan runs on its worker the
// calling thread plays the UI thread and a 5 ms probe measures how late it handled its events
// (bench/ui_stall_probe.h). Goals: scan at most 1.3 times the floor, the rescan at most 0.25
// times the scan, the longest UI stall at most 50 ms.
//
//   bench_scan [--count N] [--folders F] [--distinct D] [--width W] [--height H] [--dir DIR]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/live_db.h"
#include "dialogs/model/pictures/scan_worker.h"
#include "net/crypto.h"
#include "pictures/picture_info.h"
#include "pictures/scan_renditions.h"
#include "pictures/sized_decoder.h"
#include "../picture_tree.h"
#include "../ui_stall_probe.h"

namespace fs = std::filesystem;

namespace {

const char* kClient = "0000000000000000000000000000C1C1";
const char* kMachine = "0000000000000000000000000000AAAA";

}  // namespace

int main(int argc, char** argv) {
    int count = 2000, folders = 40;
    bench::PhotoSet set;  // 3 MP, quality 90
    std::string dir = (fs::temp_directory_path() / "tarvo-bench-scan").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count") count = std::atoi(argv[i + 1]);
        else if (a == "--folders") folders = std::atoi(argv[i + 1]);
        else if (a == "--distinct") set.distinct = std::atoi(argv[i + 1]);
        else if (a == "--width") set.width = std::atoi(argv[i + 1]);
        else if (a == "--height") set.height = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
    }
    set.distinct = std::max(1, std::min(set.distinct, count));
    const std::string tree = dir + "/Tree/";
    fs::remove_all(tree);
    const std::vector<std::string> originals = bench::MakePhotographs(dir + "/sources", set);
    const std::vector<std::string> files = bench::LinkTree(originals, count, [&](int i) {
        char name[64];
        std::snprintf(name, sizeof name, "Folder %02d/IMG_%04d.jpg", i % folders, i);
        return tree + name;
    });
    bench::WarmPageCache(originals);
    std::printf("%d pictures of %d x %d in %d folders (%d distinct photographs)\n", count, set.width, set.height,
                folders, set.distinct);

    bench::ScopedPictureServices services;

    // (1) The floor: the same work called directly, one thread, one album per folder.
    double floor_wall = 0;
    int floor_done = 0;
    if (!bench::OpenFreshDatabase(dir + "/db-floor")) return 1;
    const double floor_cpu = bench::TimedCpu([&] {
        std::string album_guid, album_folder;
        for (const std::string& path : files) {
            const std::string folder = path.substr(0, path.rfind('/'));
            if (folder != album_folder) {
                CT_AlbumInfo album;
                FillNewAlbumRow({kClient, kMachine, {folder.substr(folder.rfind('/') + 1), "", "000000", true, false, false}},
                                &album);
                DBAddAlbumInfo(&album);
                DBWaitForQueue();
                album_guid = album.AI_AlbumGU.Value();
                album_folder = folder;
            }
            std::string date;
            int w = 0, h = 0, bpp = 0;
            if (!pictures::ReadPictureInfoAndExifDate(0, 3, path, &date, &w, &h, &bpp)) continue;
            std::vector<std::uint8_t> bytes;
            if (!pictures::ReadFileBytes(path, &bytes, nullptr)) continue;
            std::string md5, path_guid, file_guid;
            Md5HexOfData(bytes.data(), bytes.size(), &md5);
            if (!DBGetFileGuidFromPath(path, &path_guid, &file_guid)) continue;
            struct stat st {};
            ::stat(path.c_str(), &st);
            CT_FileInfo row;
            row.FI_FileGUI.SetValue(file_guid);
            row.FI_PathGUI.SetValue(path_guid);
            row.FI_OwnCGui.SetValue(kClient);
            row.FI_OwnMGui.SetValue(kMachine);
            row.FI_Name.SetValue(path.substr(path.rfind('/') + 1));
            row.FI_Size.value = static_cast<std::int32_t>(st.st_size);
            row.FI_Date.SetValue(FormatTimestamp(st.st_mtime));
            row.FI_ResX.value = w;
            row.FI_ResY.value = h;
            row.FI_ColorDe.value = bpp;
            row.FI_MD5.SetValue(md5);
            database::PostAndWait(new CUpdateOrAddFileCmd(&row, nullptr, 0));
            pictures::MakeScanRenditions(bytes.data(), bytes.size(), row);
            DBAddFileToAlbum(album_guid, file_guid);
            DBWaitForQueue();
            ++floor_done;
        }
    }, &floor_wall);
    bench::CloseDatabase();

    // (2) The scan on its worker, the calling thread as the UI; (3) the same tree again.
    if (!bench::OpenFreshDatabase(dir + "/db-scan")) return 1;
    dialogs::ScanServices scan_services;
    scan_services.read_identity = [](std::string* machine, std::string* client) {
        *machine = kMachine;
        *client = kClient;
        return true;
    };
    scan_services.ignored_folders = [] { return std::vector<std::string>(); };
    scan_services.albums = [] { return static_cast<CBaseCollection*>(nullptr); };
    dialogs::ScanParameters params;
    params.folder = tree;
    double stall[2] = {0, 0}, wall[2] = {0, 0}, cpu[2] = {0, 0};
    unsigned pictures_done[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        bench::UiStallProbe probe;
        auto job = dialogs::ScanJob::Create(params, scan_services);
        bool finished = false;
        job->SetListener([&](dialogs::ScanProgress p) {
            pictures_done[run] = p.pictures;
            finished = finished || p.finished;
        });
        cpu[run] = bench::TimedCpu([&] {
            job->Start();
            probe.RunUntil([&] { return finished; });
            job->Join();
        }, &wall[run]);
        stall[run] = probe.worst_ms();
    }
    bench::CloseDatabase();

    auto line = [&](const char* what, double c, double w, long done) {
        std::printf("%-60s CPU %7.2f s, wall %7.2f s (%5.2f ms a picture, %ld done)\n", what, c, w, w * 1000 / count,
                    done);
    };
    line("(1) floor: header, MD5, renditions, record and link, direct", floor_cpu, floor_wall, floor_done);
    line("(2) folder scan (worker, progress to the UI)", cpu[0], wall[0], pictures_done[0]);
    line("(3) folder scan of the unchanged tree", cpu[1], wall[1], pictures_done[1]);
    std::printf("scan / floor: wall %.2f, CPU %.2f (goal <= 1.3)\n", wall[0] / floor_wall, cpu[0] / floor_cpu);
    std::printf("rescan / scan: wall %.2f, CPU %.2f (goal <= 0.25)\n", wall[1] / wall[0], cpu[1] / cpu[0]);
    std::printf("longest UI stall: scan %.1f ms, rescan %.1f ms (goal <= 50 ms)\n", stall[0], stall[1]);
    fs::remove_all(tree);
    fs::remove_all(dir + "/db-floor");
    fs::remove_all(dir + "/db-scan");
    return 0;
}
