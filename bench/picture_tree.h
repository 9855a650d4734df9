// What the benchmarks that scan folders of photographs into the database share: generated
// photographs (made once, reused by later runs), a tree of names hard-linked to them, the page
// cache warmed, a fresh profile database with its dispatchers, the picture services the scan
// needs (memory cache, decoder, MD5) and process CPU time beside wall time.
//
// Every name is its own file to a scanner, while the page cache holds only the distinct
// photographs, so a tree of thousands costs the disk little.
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "database/picture_services.h"
#include "net/crypto.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/jpeg_codec.h"
#include "pictures/sized_decoder.h"
#include "photo_like.h"

namespace bench {

// CPU time of the whole process (every thread: dispatchers, the database thread), which the
// other programs on a shared machine do not inflate.
inline double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs `f`; answers the process CPU time it took, its wall time goes to `wall` (if given).
template <class F>
double TimedCpu(F&& f, double* wall = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuSeconds();
    f();
    if (wall) *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ProcessCpuSeconds() - c0;
}

struct PhotoSet {
    int distinct = 50;
    int width = 2048;
    int height = 1536;
    unsigned seed = 7000;  // photograph i is drawn from seed + i
    int quality = 90;
    bool optimise = true;
    unsigned threads = 1;
};

// Writes the set's photographs into `folder` as "photoNNN_WxH.jpg" (each through a temporary
// name, so an interrupted run leaves no half file to reuse); those present are kept. Answers
// their paths.
inline std::vector<std::string> MakePhotographs(const std::string& folder, const PhotoSet& set) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths(static_cast<std::size_t>(std::max(set.distinct, 0)));
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i; (i = next++) < set.distinct;) {
            char name[64];
            std::snprintf(name, sizeof name, "photo%03d_%dx%d.jpg", i, set.width, set.height);
            paths[i] = folder + "/" + name;
            if (std::filesystem::exists(paths[i])) continue;
            pictures::JpegEncodeOptions o;
            o.quality = set.quality;
            o.optimise = set.optimise;
            std::vector<std::uint8_t> jpeg;
            pictures::EncodeJpeg(PhotoLike(set.width, set.height, set.seed + i, 8), o, &jpeg, nullptr);
            const std::string temp = paths[i] + ".part";
            if (FILE* f = std::fopen(temp.c_str(), "wb")) {
                std::fwrite(jpeg.data(), 1, jpeg.size(), f);
                std::fclose(f);
                std::filesystem::rename(temp, paths[i]);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, set.threads); ++t) pool.emplace_back(work);
    work();
    for (auto& th : pool) th.join();
    return paths;
}

// Hard-links `count` names to the photographs in turn: name i is `name_of(i)` (a path under
// the tree, its folders made as needed) linked to photograph i % distinct.
inline std::vector<std::string> LinkTree(const std::vector<std::string>& photographs, int count,
                                         const std::function<std::string(int)>& name_of) {
    std::vector<std::string> files(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count && !photographs.empty(); ++i) {
        files[i] = name_of(i);
        std::filesystem::create_directories(std::filesystem::path(files[i]).parent_path());
        std::filesystem::create_hard_link(photographs[i % photographs.size()], files[i]);
    }
    return files;
}

inline void WarmPageCache(const std::vector<std::string>& files) {
    for (const auto& f : files) {
        std::vector<std::uint8_t> b;
        pictures::ReadFileBytes(f, &b, nullptr);
    }
}

// A fresh profile database in `folder` (what was there is removed) with the dispatchers running.
inline bool OpenFreshDatabase(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return OpenDatabase(folder, true) == 1 && StartDBDispatchers();
}

inline void CloseDatabase() {
    g_DBDispatch.Stop();
    g_LiveDB.Disconnect();
}

// The picture services a scan uses (a memory cache, the decoder, MD5), set while it lives.
class ScopedPictureServices {
  public:
    ScopedPictureServices() {
        database::PictureServices services;
        services.image_cache = &cache_;
        services.decoder = &decoder_;
        services.md5_of_file = [](const std::string& path, std::string* hex) { return Md5HexOfFile(path, hex); };
        services.md5_of_data = [](const void* data, std::size_t length, std::string* hex) {
            return Md5HexOfData(data, length, hex);
        };
        database::SetPictureServices(services);
    }
    ~ScopedPictureServices() { database::SetPictureServices(database::PictureServices()); }
    ScopedPictureServices(const ScopedPictureServices&) = delete;
    ScopedPictureServices& operator=(const ScopedPictureServices&) = delete;

  private:
    pictures::CLiveImageCache cache_;
    pictures::CLiveImageDecoder decoder_;
};

}  // namespace bench
