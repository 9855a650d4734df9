// Thumbnails of a folder of large photographs: through the image dispatchers (decode
// bounded to 96 x 96 with DCT scaling, resize, progressive JPEG of quality 85, into the
// memory cache), beside (a) the bare codec's 1/8-scaled decode and quality-85 encode of
// the same files and (b) vipsthumbnail when it is installed, each with the same number of
// threads. The photographs are generated once into the folder and reused by later runs.
//
//   bench_pictures [--count N] [--width W] [--height H] [--threads T] [--dir D]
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double Timed(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The bare codec: decode at 1/8 and encode the result at quality 85.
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
    d.scale_denom = 8;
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
    pictures::JpegEncodeOptions o;
    o.quality = 85;
    o.optimise = false;
    std::vector<std::uint8_t> out;
    return pictures::EncodeJpeg(b, o, &out, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200, width = 4000, height = 3000;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string dir = (fs::temp_directory_path() / "tarvo-bench-photos").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count") count = std::atoi(argv[i + 1]);
        else if (a == "--width") width = std::atoi(argv[i + 1]);
        else if (a == "--height") height = std::atoi(argv[i + 1]);
        else if (a == "--threads") threads = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
    }
    fs::create_directories(dir);
    std::vector<std::string> files(count);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "photo%03d_%dx%d.jpg", i, width, height);
        files[i] = dir + "/" + name;
    }
    const double generated = Timed([&] {
        bench::Parallel(count, threads, [&](int i) {
            if (fs::exists(files[i])) return;
            pictures::JpegEncodeOptions o;
            o.quality = 90;
            o.optimise = false;
            std::vector<std::uint8_t> jpeg;
            pictures::EncodeJpeg(bench::PhotoLike(width, height, 1000 + i), o, &jpeg, nullptr);
            const std::string temp = files[i] + ".part";
            if (FILE* f = std::fopen(temp.c_str(), "wb")) {
                std::fwrite(jpeg.data(), 1, jpeg.size(), f);
                std::fclose(f);
                fs::rename(temp, files[i]);
            }
        });
    });
    std::uintmax_t total_bytes = 0;
    for (const auto& f : files) total_bytes += fs::file_size(f);
    std::printf("%d photographs of %d x %d (%.1f MB on average) in %s; %d threads (generation %.1f s)\n", count,
                width, height, total_bytes / 1e6 / count, dir.c_str(), threads, generated);

    // Warm the page cache so that every path reads from memory.
    bench::Parallel(count, threads, [&](int i) {
        std::vector<std::uint8_t> b;
        pictures::ReadFileBytes(files[i], &b, nullptr);
    });

    // (a) the bare codec.
    std::atomic<int> bare_ok{0};
    const double bare =
        Timed([&] { bench::Parallel(count, threads, [&](int i) { bare_ok += BareThumbnail(files[i]); }); });

    // Tarvo: one image dispatcher per thread, each fed its share of decode commands.
    pictures::CLiveImageCache cache;
    pictures::CLiveImageDecoder decoder;
    std::vector<std::unique_ptr<pictures::ImageDispatch>> queues;
    for (int t = 0; t < threads; ++t) {
        auto q = std::make_unique<pictures::ImageDispatch>("BenchImages");
        q->SetDecoder(&decoder);
        q->SetFolderLookup([&](const std::string&, std::string* folder) {
            *folder = dir + "/";
            return true;
        });
        q->Start(1);
        queues.push_back(std::move(q));
    }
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
    const double ours = Timed([&] {
        for (int i = 0; i < count; ++i) {
            CLiveImageDescriptor d;
            CGuid g;
            g.Set(items[i]->GetFileInfo()->FI_FileGUI.Value());
            d.SetGuid(g);
            d.SetSize(96, 96);
            d.SetQuality(85);
            queues[i % threads]->PostDecodeUrgent(items[i], nullptr, nullptr, &cache, d);
        }
        for (auto& q : queues) q->Flush();
    });
    for (auto& q : queues) q->Stop();
    const std::size_t made = cache.GetCount();
    for (CLiveThumbObject* item : items) item->Release();

    auto report = [&](const char* what, double seconds, int done) {
        std::printf("%-44s %7.2f s  %7.1f pictures/s  %6.1f per thread  (%d made)\n", what, seconds, count / seconds,
                    count / seconds / threads, done);
    };
    report("image dispatchers (96 x 96 renditions)", ours, static_cast<int>(made));
    report("(a) bare codec, 1/8 decode + encode", bare, bare_ok.load());
    std::printf("ratio to (a): %.2f\n", bare / ours);

    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") == 0) {
        const std::string out = dir + "/vips-out";
        fs::create_directories(out);
        const double vips = Timed([&] {
            bench::Parallel(threads, threads, [&](int t) {
                std::string cmd = "VIPS_CONCURRENCY=1 vipsthumbnail --size 96x96 -o '" + out + "/%s.jpg[Q=85]'";
                for (int i = t; i < count; i += threads) cmd += " '" + files[i] + "'";
                if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "vipsthumbnail failed\n");
            });
        });
        report("(b) vipsthumbnail, one process per thread", vips, count);
        std::printf("ratio to (b): %.2f\n", vips / ours);
    } else {
        std::printf("(b) vipsthumbnail is not installed (bench/pictures/run-with-vips installs it)\n");
    }
    return 0;
}
