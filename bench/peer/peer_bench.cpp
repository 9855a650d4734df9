// Peer picture transfer figures: a 5 MB picture requested by the core from its own peer server
// over loopback (signed request, streamed DIME answer, written to a memory sink), beside the
// same bytes over a raw TCP loopback connection measured in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/data_stream.h"
#include "messages/peermsg_picture.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/refusing_handlers.h"
#include "test_support.h"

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

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

void BM_RawTcpLoopback5MB(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 4);
    const std::string block(64 * 1024, 'x');
    for (auto _ : state) {
        std::thread sender([&] {
            const int fd = accept(listener, nullptr, nullptr);
            for (std::size_t sent = 0; sent < kPictureBytes;) {
                const ssize_t n = write(fd, block.data(), std::min(block.size(), kPictureBytes - sent));
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            close(fd);
        });
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        std::string received;
        char buffer[64 * 1024];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        close(fd);
        sender.join();
        if (received.size() != kPictureBytes) state.SkipWithError("short read");
    }
    close(listener);
    state.counters["MB/s"] =
        benchmark::Counter(5.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawTcpLoopback5MB)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_PeerPicture5MB(benchmark::State& state) {
    testsupport::TempDir dir;
    FileEvents events;
    events.path = dir.path() + "/picture.jpg";
    std::ofstream(events.path, std::ios::binary) << std::string(kPictureBytes, 'p');
    SelfContact contacts;
    QuietLog log;
    std::string priv, pub;
    GenerateKeyPair(1024, &priv, &pub);
    TarvoNetCore::Startup(&events, &contacts, &log);
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("ClientGUID", kSelf);
    core->SetProperty("PrivateKey", priv);
    const int port = FreePort();
    core->StartSoapServer(port);
    ContactConnectionInfo& c = contacts.contact;
    c.internal_address = c.external_address = c.router_host = "127.0.0.1";
    c.internal_port = c.external_port = c.router_port = port;
    c.public_key = pub;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> hold(events.mutex);
            events.done = false;
        }
        core->RequestImages(kSelf, {{kFile, "t", 0, 0}});
        std::unique_lock<std::mutex> hold(events.mutex);
        events.cv.wait(hold, [&] { return events.done; });
        if (events.outcome != TNC_OK || events.received != kPictureBytes) state.SkipWithError("picture lost");
    }
    state.counters["MB/s"] =
        benchmark::Counter(5.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    TarvoNetCore::Shutdown();
}
BENCHMARK(BM_PeerPicture5MB)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
