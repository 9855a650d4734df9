// Peer picture transfer figures: a 5 MB picture requested by the core from its own peer server
// over loopback (signed request, streamed DIME answer, written to a memory sink reserved to the
// picture's size), beside the same bytes over a raw TCP loopback connection measured in the same
// run. The raw line is the fair bound: its sender reads the same file, its receiver's buffer is
// reserved too, and both read and write in the peer path's 64 KiB pieces, so the ratio
// "peer / raw" (read as: how many times longer the peer path takes; its inverse is the share of
// the wire the peer path reaches) counts only what the peer path adds: the SOAP envelope, DIME
// framing, signing, copies between buffers.
// A last line moves 50 pictures in a row and gives the memory kept after them.
#include <malloc.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/data_stream.h"
#include "messages/peermsg_picture.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/refusing_handlers.h"
#include "test_support.h"
#include "../ratio_lines.h"

namespace {

constexpr std::size_t kPictureBytes = 5 * 1024 * 1024;
const std::string kSelf = "0123456789ABCDEF0123456789ABCDEF";
const std::string kFile = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

class QuietLog : public ILogMessageHandler {
  public:
    void OnLogMessage(const char*, int) override {}
};

class SelfContact : public NoContactDatabase {
  public:
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* info) override {
        if (guid != kSelf) return TNC_NoRecord;
        *info = contact;
        return TNC_OK;
    }
    ContactConnectionInfo contact;
};

class FileEvents : public RefusingEventHandler {
  public:
    std::string path;
    int OnFileRequest(const std::string&, const std::string&, int, int, PeerStanding, FileSourceInfo* info) override {
        auto* source = new CLiveFileSource();
        source->Open(path);
        info->stream = source;
        info->size = source->GetSize();
        return TNC_OK;
    }
    int ResetSink(CLiveDataSource* stream) override {
        stream->AddRef();
        return 0;
    }
    int ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) override {
        *length = source->ReadData(buffer, *length);
        return *length ? 0 : 1;
    }
    int CloseSource(CLiveDataSource* source) override {
        source->Release();
        source->Release();
        return 0;
    }
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor& d, CLiveDataSink** sink) override {
        auto* mem = new CLiveMemSink();
        mem->Reserve(static_cast<std::size_t>(d.Size));
        *sink = mem;
        return 0;
    }
    int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) override {
        return sink->WriteData(data, length) == length ? 0 : 1;
    }
    int CloseSink(CLiveDataSink* sink, bool success) override {
        std::lock_guard<std::mutex> hold(mutex);
        received = success ? static_cast<CLiveMemSink*>(sink)->GetLength() : 0;
        sink->Release();
        return 0;
    }
    int OnAttachmentFailure(const std::string&, const std::string&, const std::string&, int result) override {
        std::lock_guard<std::mutex> hold(mutex);
        outcome = result;
        done = true;
        cv.notify_all();
        return 0;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int outcome = -1;
    std::size_t received = 0;
};


constexpr std::size_t kPiece = 64 * 1024;  // the toolkit's socket buffer: its reads and writes

void BM_RawTcpLoopback5MB(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 4);
    // The sender reads the picture from its file, as any server of pictures must.
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/picture.jpg";
    std::ofstream(path, std::ios::binary) << std::string(kPictureBytes, 'p');
    std::string block(kPiece, 'x');
    std::string received;
    for (auto _ : state) {
        std::thread sender([&] {
            const int fd = accept(listener, nullptr, nullptr);
            const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            for (ssize_t got; file >= 0 && (got = read(file, block.data(), block.size())) > 0;) {
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n = write(fd, block.data() + sent, static_cast<std::size_t>(got - sent));
                    if (n <= 0) break;
                    sent += n;
                }
            }
            if (file >= 0) close(file);
            close(fd);
        });
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // Reserved as the peer path's memory sink is: the bound must not pay for growing it.
        received.clear();
        received.reserve(kPictureBytes);
        char buffer[kPiece];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        close(fd);
        sender.join();
        if (received.size() != kPictureBytes) state.SkipWithError("short read");
    }
    close(listener);
    state.counters["MB/s"] =
        benchmark::Counter(5.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawTcpLoopback5MB)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->UseRealTime();

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The core talking to its own server over loopback, set up once for every line.
struct PeerRig {
    testsupport::TempDir dir;
    FileEvents events;
    SelfContact contacts;
    QuietLog log;
    TarvoNetCore* core = nullptr;

    PeerRig() {
        events.path = dir.path() + "/picture.jpg";
        std::ofstream(events.path, std::ios::binary) << std::string(kPictureBytes, 'p');
        std::string priv, pub;
        GenerateKeyPair(1024, &priv, &pub);
        TarvoNetCore::Startup(&events, &contacts, &log);
        core = TarvoNetCore::Instance();
        core->SetProperty("ClientGUID", kSelf);
        core->SetProperty("PrivateKey", priv);
        const int port = testsupport::UnusedLoopbackPort();
        core->StartSoapServer(port);
        ContactConnectionInfo& c = contacts.contact;
        c.internal_address = c.external_address = c.router_host = "127.0.0.1";
        c.internal_port = c.external_port = c.router_port = port;
        c.public_key = pub;
    }
    ~PeerRig() { TarvoNetCore::Shutdown(); }

    bool OnePicture() {
        {
            std::lock_guard<std::mutex> hold(events.mutex);
            events.done = false;
        }
        core->RequestImages(kSelf, {{kFile, "t", 0, 0}});
        std::unique_lock<std::mutex> hold(events.mutex);
        events.cv.wait(hold, [&] { return events.done; });
        return events.outcome == TNC_OK && events.received == kPictureBytes;
    }
};

std::unique_ptr<PeerRig> g_rig;  // made by the first line, ended before the ratio lines
PeerRig& Rig() {
    if (!g_rig) g_rig = std::make_unique<PeerRig>();
    return *g_rig;
}

void BM_PeerPicture5MB(benchmark::State& state) {
    PeerRig& rig = Rig();
    for (auto _ : state) {
        if (!rig.OnePicture()) state.SkipWithError("picture lost");
    }
    state.counters["MB/s"] =
        benchmark::Counter(5.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeerPicture5MB)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->UseRealTime();

// 50 pictures in a row on one core; the process's resident memory after them, and the heap's
// bytes in use and held free, which tell a leak (in use grows) from the allocator keeping
// freed memory in its arenas (held free grows).
double g_rss_after_50 = 0, g_rss_before_50 = 0, g_in_use_after_50 = 0, g_held_free_after_50 = 0;
void BM_PeerPicture5MB_50InARow(benchmark::State& state) {
    PeerRig& rig = Rig();
    g_rss_before_50 = ResidentMB();
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            if (!rig.OnePicture()) state.SkipWithError("picture lost");
        }
    }
    g_rss_after_50 = ResidentMB();
    const struct mallinfo2 heap = mallinfo2();
    g_in_use_after_50 = static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6;
    g_held_free_after_50 = static_cast<double>(heap.fordblks) / 1e6;
    state.counters["RSS_MB"] = g_rss_after_50;
    state.counters["heap_in_use_MB"] = g_in_use_after_50;
    state.counters["heap_held_free_MB"] = g_held_free_after_50;
    state.counters["MB/s"] =
        benchmark::Counter(250.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeerPicture5MB_50InARow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    g_rig.reset();
    ratios.Print("peer picture / fair raw loopback (medians)", "BM_PeerPicture5MB", "BM_RawTcpLoopback5MB",
                 "times longer than the wire; 1/x is the share of the wire reached, goal x <= 2");
    char line[200];
    std::snprintf(line, sizeof line,
                  "memory: RSS %.0f MB before 50 pictures in a row, %.0f MB after; heap in use %.1f MB, "
                  "held free %.1f MB",
                  g_rss_before_50, g_rss_after_50, g_in_use_after_50, g_held_free_after_50);
    bench::RatioLines::Note(line);
    return 0;
}
