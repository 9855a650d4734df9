// Thumbnails of a folder of photographs: through the image dispatchers (decode bounded to
// 96 x 96 with DCT scaling, resize, progressive JPEG of quality 85, into the memory cache),
// beside (a) the bare codec doing the same work by hand: the file read whole, decoded at the
// scale the program chooses, resized to the same output size and encoded as the program
// encodes it, and (b) vipsthumbnail when it is installed, each with the same number of
// threads.
//
// The photographs are generated once into --dir and reused by later runs, or taken as they
// are from --photos (every .jpg and .jpeg under that folder, for instance the real photographs
// of a desktop's backgrounds package), each listed --repeat times so that vipsthumbnail's start
// is spread over many files. The lines run in turn --runs times, in a rotating order, so that
// each meets the same load; each line's median is reported, of its wall time and of its
// processor time (the process's for the in-process lines, the children's for vipsthumbnail;
// other programs on a shared machine inflate the first more than the second).
//
//   bench_pictures [--count N] [--width W] [--height H] [--dir D] | [--photos DIR [--repeat K]]
//                  [--threads T] [--runs R]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "database/live_thumb_object.h"
#include "pictures/bitmap.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/jpeg_codec.h"
#include "pictures/sized_decoder.h"
#include "../parallel.h"
#include "../photo_like.h"
#include "../thumb_items.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSide = 96;
constexpr int kQuality = 85;

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// `who`: RUSAGE_SELF for work in this process, RUSAGE_CHILDREN for work in child processes.
Timing Timed(int who, const std::function<void()>& f) {
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds(who);
    f();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), CpuSeconds(who) - c0};
}

// The bare codec: the same work as the program's thumbnail, by hand. The file is read whole,
// decoded at the DCT scale the program chooses for the same bound, resized to the same output
// size with the same filter and encoded with the program's options.
bool BareThumbnail(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!pictures::ReadFileBytes(path, &bytes, nullptr)) return false;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), bytes.size());
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(
        pictures::ChooseJpegScale(static_cast<int>(d.image_width), static_cast<int>(d.image_height), kSide, kSide));
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    pictures::Bitmap b;
    b.Allocate(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = b.Row(static_cast<int>(d.output_scanline));
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    int w = 0, h = 0;
    pictures::FitSize(b.width, b.height, kSide, kSide, &w, &h);
    if (w != b.width || h != b.height) b = pictures::Resize(b, w, h, pictures::ResizeFilter::kBilinear);
    pictures::JpegEncodeOptions o;
    o.quality = kQuality;
    o.optimise = true;
    o.progressive = true;
    std::vector<std::uint8_t> out;
    return pictures::EncodeJpeg(b, o, &out, nullptr);
}

std::vector<std::string> GeneratedPhotographs(const std::string& dir, int count, int width, int height, int threads) {
    fs::create_directories(dir);
    std::vector<std::string> files(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "photo%03d_%dx%d.jpg", i, width, height);
        files[static_cast<std::size_t>(i)] = dir + "/" + name;
    }
    bench::Parallel(count, threads, [&](int i) {
        const std::string& file = files[static_cast<std::size_t>(i)];
        if (fs::exists(file)) return;
        pictures::JpegEncodeOptions o;
        o.quality = 90;
        o.optimise = false;
        std::vector<std::uint8_t> jpeg;
        pictures::EncodeJpeg(bench::PhotoLike(width, height, 1000 + i), o, &jpeg, nullptr);
        const std::string temp = file + ".part";
        if (FILE* f = std::fopen(temp.c_str(), "wb")) {
            std::fwrite(jpeg.data(), 1, jpeg.size(), f);
            std::fclose(f);
            fs::rename(temp, file);
        }
    });
    return files;
}

std::vector<std::string> PhotographsIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The program's path: one image dispatcher per thread, each fed its share of decode commands.
Timing Dispatchers(const std::vector<std::string>& files, int threads, std::size_t* made) {
    pictures::CLiveImageCache cache;
    pictures::CLiveImageDecoder decoder;
    std::vector<std::unique_ptr<pictures::ImageDispatch>> queues;
    for (int t = 0; t < threads; ++t) {
        auto q = std::make_unique<pictures::ImageDispatch>("BenchImages");
        q->SetDecoder(&decoder);
        q->SetFolderLookup([](const std::string&, std::string* folder) {
            *folder = "/";  // the record's name is the rest of the whole path
            return true;
        });
        q->Start(1);
        queues.push_back(std::move(q));
    }
    std::vector<CLiveThumbObject*> items;
    for (std::size_t i = 0; i < files.size(); ++i) {
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032zX", i + 1);
        items.push_back(bench::NewPictureItem(guid, "0000000000000000000000000000FFFF",
                                              fs::absolute(files[i]).string().substr(1)));
    }
    const Timing t = Timed(RUSAGE_SELF, [&] {
        for (std::size_t i = 0; i < items.size(); ++i)
            queues[i % queues.size()]->PostDecodeUrgent(items[i], nullptr, nullptr, &cache,
                                                        bench::ThumbDescriptorOf(*items[i], kSide, kQuality));
        for (auto& q : queues) q->Flush();
    });
    for (auto& q : queues) q->Stop();
    *made = cache.GetCount();
    for (CLiveThumbObject* item : items) item->Release();
    return t;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Line {
    const char* name;
    std::function<Timing(std::size_t* done)> run;
    std::vector<double> wall, cpu;
    std::size_t done = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int count = 200, width = 4000, height = 3000, runs = 3, repeat = 0;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string dir = (fs::temp_directory_path() / "tarvo-bench-photos").string();
    std::string photos;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count") count = std::atoi(argv[i + 1]);
        else if (a == "--width") width = std::atoi(argv[i + 1]);
        else if (a == "--height") height = std::atoi(argv[i + 1]);
        else if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--photos") photos = argv[i + 1];
        else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::vector<std::string> distinct =
        photos.empty() ? GeneratedPhotographs(dir, count, width, height, threads) : PhotographsIn(photos);
    if (distinct.empty()) {
        std::fprintf(stderr, "no photographs\n");
        return 1;
    }
    if (repeat == 0) repeat = photos.empty() ? 1 : static_cast<int>((200 + distinct.size() - 1) / distinct.size());
    std::vector<std::string> files;
    for (int r = 0; r < repeat; ++r) files.insert(files.end(), distinct.begin(), distinct.end());
    std::uintmax_t total_bytes = 0;
    for (const auto& f : distinct) total_bytes += fs::file_size(f);
    std::printf("%zu photographs (%.2f MB on average) from %s, each %d times: %zu thumbnails a line; %d threads, "
                "%d runs\n",
                distinct.size(), total_bytes / 1e6 / distinct.size(), photos.empty() ? dir.c_str() : photos.c_str(),
                repeat, files.size(), threads, runs);

    // Warm the page cache so that every path reads from memory.
    bench::Parallel(static_cast<int>(distinct.size()), threads, [&](int i) {
        std::vector<std::uint8_t> b;
        pictures::ReadFileBytes(distinct[static_cast<std::size_t>(i)], &b, nullptr);
    });

    std::vector<Line> lines;
    lines.push_back({"image dispatchers (96 x 96 renditions)",
                     [&](std::size_t* done) { return Dispatchers(files, threads, done); }, {}, {}, 0});
    lines.push_back({"(a) bare codec, same scale and output", [&](std::size_t* done) {
                         std::atomic<std::size_t> ok{0};
                         const Timing t = Timed(RUSAGE_SELF, [&] {
                             bench::Parallel(static_cast<int>(files.size()), threads,
                                             [&](int i) { ok += BareThumbnail(files[static_cast<std::size_t>(i)]); });
                         });
                         *done = ok;
                         return t;
                     }, {}, {}, 0});
    const bool vips = std::system("command -v vipsthumbnail >/dev/null 2>&1") == 0;
    // A folder of this run's own: two runs at once must not write each other's thumbnails.
    std::string out = (fs::temp_directory_path() / "tarvo-bench-vips-XXXXXX").string();
    if (vips && !mkdtemp(out.data())) {
        std::fprintf(stderr, "cannot make a folder for vipsthumbnail's output\n");
        return 1;
    }
    if (vips) {
        lines.push_back({"(b) vipsthumbnail, one process per thread", [&](std::size_t* done) {
                             std::atomic<int> failed{0};
                             const Timing t = Timed(RUSAGE_CHILDREN, [&] {
                                 bench::Parallel(threads, threads, [&](int th) {
                                     std::string cmd = "VIPS_CONCURRENCY=1 vipsthumbnail --size 96x96 -o '" + out +
                                                       "/%s.jpg[Q=85]'";
                                     for (std::size_t i = static_cast<std::size_t>(th); i < files.size();
                                          i += static_cast<std::size_t>(threads))
                                         cmd += " '" + files[i] + "'";
                                     if (std::system(cmd.c_str()) != 0) ++failed;
                                 });
                             });
                             *done = failed ? 0 : files.size();
                             return t;
                         }, {}, {}, 0});
    }
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            Line& line = lines[(k + static_cast<std::size_t>(r)) % lines.size()];
            const Timing t = line.run(&line.done);
            line.wall.push_back(t.wall);
            line.cpu.push_back(t.cpu);
        }
    }
    for (const Line& line : lines) {
        const double wall = Median(line.wall), cpu = Median(line.cpu);
        std::printf("%-44s wall %7.3f s (%7.1f pictures/s)  CPU %7.3f s (%6.2f ms a picture)  (%zu made)\n", line.name,
                    wall, files.size() / wall, cpu, cpu * 1000 / files.size(), line.done);
    }
    const double ours_wall = Median(lines[0].wall), ours_cpu = Median(lines[0].cpu);
    std::printf("speed against (a): wall %.2f, CPU %.2f (goal >= 0.95)\n", Median(lines[1].wall) / ours_wall,
                Median(lines[1].cpu) / ours_cpu);
    if (vips) {
        std::printf("speed against (b): wall %.2f, CPU %.2f (goal >= 1.5)\n", Median(lines[2].wall) / ours_wall,
                    Median(lines[2].cpu) / ours_cpu);
        fs::remove_all(out);
    } else {
        std::printf("(b) vipsthumbnail is not installed (bench/pictures/run-with-vips installs it)\n");
    }
    return 0;
}
