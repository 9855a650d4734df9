// Decoder costs, each case in a child process of its own so that its peak memory is its own:
//
//   bench_decoders hostile
//       The hostile files of the decoder tests (a few bytes claiming huge pictures, a cut
//       TIFF, a JPEG of 985 scans), each through every decoding path: whole, bounded to
//       96 x 96, bounded with the small-picture cap, and (JPEG) drawn as it arrives.
//       Prints time and peak RSS per file.
//
//   bench_decoders rendition [--file F] [--width W --height H] [--bound BW BH] [--runs N]
//       A rendition of a large progressive JPEG (made once into F: a photo-like picture of
//       W x H, 6000 x 4000 by default, at quality 95), bounded to BW x BH (1024 x 768):
//       the file read whole and decoded from memory, beside the file streamed through the
//       codec, beside djpeg (libjpeg-turbo-progs) at the same DCT scale when installed.
//       Prints the best time of N runs and the peak RSS of each, and the ratios.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pictures/decoders.h"
#include "pictures/image_decoder.h"
#include "pictures/jpeg_codec.h"
#include "pictures/sized_decoder.h"
#include "../photo_like.h"
#include "../../tests/pictures/hostile_pictures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Measure {
    bool ok = false;
    double seconds = 0;
    double peak_mb = 0;
};

// Runs `body` in a child; its exit status says whether it succeeded.
Measure InChild(const std::function<bool()>& body) {
    Measure m;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
    m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    m.peak_mb = usage.ru_maxrss / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// The decoding paths, each true when it accepted the picture.
struct Path {
    const char* name;
    bool (*decode)(const hostile_pictures::Bytes& b);
};

const Path kPaths[] = {
    {"whole", [](const hostile_pictures::Bytes& b) {
         pictures::PictureInfo info;
         pictures::Bitmap out;
         return pictures::DecodeAny(b.data(), b.size(), &info, &out, nullptr);
     }},
    {"96x96", [](const hostile_pictures::Bytes& b) {
         pictures::PLSizedAnyPicDecoder sized(96, 96);
         pictures::Bitmap out;
         return sized.Open(b.data(), b.size(), nullptr) && sized.GetImage(&out, nullptr);
     }},
    {"small", [](const hostile_pictures::Bytes& b) {
         pictures::Bitmap out;
         return pictures::DecodeSmallPicture(b.data(), b.size(), 96, 96, pictures::kSmallPictureCap, &out, nullptr);
     }},
    {"drawn", [](const hostile_pictures::Bytes& b) {
         if (!pictures::LooksLikeJpeg(b.data(), b.size())) return false;
         pictures::MemorySource source(b.data(), b.size());
         pictures::Bitmap out;
         return pictures::DecodeJpegProgressive(&source, &out, nullptr, nullptr, nullptr);
     }},
};

int Hostile() {
    // The empty child's peak, for reference.
    const Measure idle = InChild([] { return true; });
    std::printf("peak RSS of a child that decodes nothing: %.1f MB\n", idle.peak_mb);
    std::printf("%-42s %7s", "file", "bytes");
    for (const Path& p : kPaths) std::printf(" %8s ms %5s MB", p.name, "");
    std::printf("\n");
    auto row = [&](const std::string& name, const hostile_pictures::Bytes& bytes, bool small_only) {
        std::printf("%-42s %7zu", name.c_str(), bytes.size());
        for (const Path& p : kPaths) {
            if ((small_only && std::strcmp(p.name, "small") != 0) ||
                (std::strcmp(p.name, "drawn") == 0 && !pictures::LooksLikeJpeg(bytes.data(), bytes.size()))) {
                std::printf(" %11s %8s", "-", "-");
                continue;
            }
            const Measure m = InChild([&] { return !p.decode(bytes); });
            std::printf(" %s%10.1f %8.1f", m.ok ? " " : "!", m.seconds * 1000, m.peak_mb);
        }
        std::printf("\n");
        std::fflush(stdout);
    };
    for (const hostile_pictures::Hostile& h : hostile_pictures::HostileFiles()) row(h.name, h.bytes, false);
    // The scan bound at a photograph's size (too slow for the tests): refused after 32 scans.
    row("JPEG 4000x3000, 985 scans", hostile_pictures::ManyScans(4000, 3000, 985), false);
    row("avatar JPEG 16000x16000 (small path only)", hostile_pictures::LargeAvatar(), true);
    std::printf("(! marks a path that accepted the file)\n");
    return 0;
}

bool MakePhoto(const std::string& path, int w, int h) {
    if (fs::exists(path)) return true;
    pictures::JpegEncodeOptions o;
    o.quality = 95;
    o.progressive = true;
    std::vector<std::uint8_t> bytes;
    if (!pictures::EncodeJpeg(bench::PhotoLike(w, h, 7), o, &bytes, nullptr)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Measure Best(int runs, const std::function<bool()>& body) {
    Measure best;
    for (int i = 0; i < runs; ++i) {
        const Measure m = InChild(body);
        if (i == 0 || m.seconds < best.seconds) best.seconds = m.seconds;
        if (i == 0 || m.peak_mb > best.peak_mb) best.peak_mb = m.peak_mb;
        best.ok = m.ok;
    }
    return best;
}

int Rendition(int argc, char** argv) {
    std::string file = (fs::temp_directory_path() / "bench_decoders_photo.jpg").string();
    int w = 6000, h = 4000, bw = 1024, bh = 768, runs = 3;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--file" && i + 1 < argc) file = argv[++i];
        else if (a == "--width" && i + 1 < argc) w = std::atoi(argv[++i]);
        else if (a == "--height" && i + 1 < argc) h = std::atoi(argv[++i]);
        else if (a == "--bound" && i + 2 < argc) bw = std::atoi(argv[++i]), bh = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    }
    if (!MakePhoto(file, w, h)) {
        std::fprintf(stderr, "cannot make %s\n", file.c_str());
        return 1;
    }
    pictures::PLSizedAnyPicDecoder probe(bw, bh);
    if (!probe.OpenFile(file, nullptr)) return 1;
    const int scale = probe.GetScale();
    std::printf("%s: %d x %d, %.1f MB, progressive %d; bound %d x %d, DCT scale 1/%d, best of %d\n", file.c_str(),
                probe.GetInfo().width, probe.GetInfo().height, fs::file_size(file) / 1048576.0,
                probe.GetInfo().progressive ? 1 : 0, bw, bh, scale, runs);
    probe.Close();

    const Measure whole = Best(runs, [&] {
        std::vector<std::uint8_t> bytes;
        return pictures::ReadFileBytes(file, &bytes, nullptr) &&
               pictures::CLiveImageDecoder::DecodeBytesToJpeg(bytes.data(), bytes.size(), bw, bh, 70, 0) != nullptr;
    });
    const Measure streamed =
        Best(runs, [&] { return pictures::CLiveImageDecoder().DecodeFileToJpeg(file, bw, bh, 70, 0) != nullptr; });
    std::printf("%-40s %10s %10s\n", "", "time s", "peak MB");
    std::printf("%-40s %10.3f %10.1f\n", "file read whole, decoded from memory", whole.seconds, whole.peak_mb);
    std::printf("%-40s %10.3f %10.1f\n", "file streamed through the codec", streamed.seconds, streamed.peak_mb);
    if (std::system("command -v djpeg >/dev/null 2>&1") == 0) {
        const std::string scale_arg = "1/" + std::to_string(scale);
        const Measure djpeg = Best(runs, [&] {
            execlp("djpeg", "djpeg", "-scale", scale_arg.c_str(), "-outfile", "/dev/null", file.c_str(),
                   static_cast<char*>(nullptr));
            return false;
        });
        std::printf("%-40s %10.3f %10.1f\n", ("djpeg -scale " + scale_arg + " (decode only)").c_str(), djpeg.seconds,
                    djpeg.peak_mb);
        std::printf("ratios to djpeg: whole %.2fx time, %.2fx memory; streamed %.2fx time, %.2fx memory\n",
                    whole.seconds / djpeg.seconds, whole.peak_mb / djpeg.peak_mb, streamed.seconds / djpeg.seconds,
                    streamed.peak_mb / djpeg.peak_mb);
    } else {
        std::printf("djpeg not installed (libjpeg-turbo-progs): no comparison\n");
    }
    std::printf("streamed / whole: %.2fx time, %.2fx memory\n", streamed.seconds / whole.seconds,
                streamed.peak_mb / whole.peak_mb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "hostile") return Hostile();
    if (what == "rendition") return Rendition(argc, argv);
    std::fprintf(stderr, "usage: bench_decoders hostile | rendition [--file F] [--width W --height H] "
                         "[--bound BW BH] [--runs N]\n");
    return 2;
}
