// Load and hostile input against the peer server, over loopback addresses only. The server runs
// in a child process (the core with its peer server on a free port), so that its memory is
// measured alone (VmRSS sampled every 20 ms, VmHWM); this process plays the callers:
//   1. 500 slow callers (half a request line each, every one from an address of its own in
//      127.0.1.0/24 - 127.0.2.0/24) held open while 500 sendMessage requests from 127.0.0.1
//      are made at once; every answer, its time and the slow connections still open;
//   2. the same with the 500 slow callers from 127.0.0.1 itself (the per-address limit);
//   3. one hostile request after another: its outcome, the time until it, the server's peak;
//   4. one address filling the room: 32 picture pushes from 127.0.6.1 whose last bytes drip
//      (they hold that address's workers), then 2,100 whole requests from the same address
//      that wait for a worker, while a valid request comes from 127.0.0.1;
//   5. slow readers: 512 unsigned requests for a 3.3 MB picture from 16 addresses
//      (127.0.5.1-16, 32 each), each reading 4 KB every 2 s, while a valid request comes from
//      127.0.0.1, and the same wave again 30 s later (8 s with --quick) while the first still
//      reads; the server's threads and memory while they hold, what became of them;
//   6. the server's threads before and after its idle workers have ended.
// In 4 and 5 the valid caller gives up after 20 s, as a peer does.
// Usage: bench_peer_load [--quick]   (--quick: 50 + 50 and no wait for the idle workers)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/data_stream.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/peer_request_reader.h"
#include "net/peer_soap.h"
#include "net/refusing_handlers.h"
#include "net/soap_server.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
// The ClientGUID that RunServer gives the server. Requests name it as dest-guid when the server is
// meant to be their recipient.
const std::string kSelf = "0123456789ABCDEF0123456789ABCDEF";
// The ClientGUID the callers claim as src-guid. One hostile request also uses it as dest-guid, to
// name a recipient that is not this server.
const std::string kPeer = "FEDCBA9876543210FEDCBA9876543210";

// Drops each log line, so that logging to a terminal or a file adds nothing to the measured times.
class QuietLog : public ILogMessageHandler {
  public:
    void OnLogMessage(const char*, int) override {}
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Lifts the soft descriptor limit to the hard one, which needs no privilege. RoomFromOneAddress
// alone keeps more than 2,100 sockets open in this process, and the server holds the other ends,
// so both processes call this. If either call fails the old limit stays, and connections beyond it
// fail in Connect.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Serves one picture file to anyone who asks (a public picture), streamed from the file.
class PictureEvents : public RefusingEventHandler {
  public:
    explicit PictureEvents(std::string path) : path_(std::move(path)) {}
    // Ignores the GUIDs and the standing of the caller, so any FileGUID gets the same file. A
    // source that cannot open its file is released here. An opened one leaves through
    // `info->stream` without a release, so its first reference goes with it.
    int OnFileRequest(const std::string&, const std::string&, int, int, PeerStanding,
                      FileSourceInfo* info) override {
        auto* source = new CLiveFileSource();
        if (!source->Open(path_)) {
            source->Release();
            return TNC_Declined;
        }
        info->stream = source;
        info->size = source->GetSize();
        // Fixed figures, not read from the file: main fills it with pseudo-random bytes that hold
        // no image.
        info->width = 2048;
        info->height = 1536;
        return TNC_OK;
    }
    // Takes one more reference for the time of the transfer; CloseSource gives it back. The two
    // must stay paired, or the source is freed early or never.
    int ResetSink(CLiveDataSource* source) override {
        source->AddRef();
        return 0;
    }
    // `length` carries the buffer's capacity in and the bytes read out. The result is 1 once
    // nothing more was read and 0 while data came.
    int ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) override {
        *length = source->ReadData(buffer, *length);
        return *length ? 0 : 1;
    }
    int CloseSource(CLiveDataSource* source) override {
        source->Release();
        return 0;
    }

  private:
    std::string path_;
};

// The child: the core's peer server until stdin closes.
[[noreturn]] void RunServer(int port, int ready_fd, const std::string& picture) {
    RaiseDescriptorLimit();
    // Static, so that the handlers outlive everything in the core that points to them: this
    // function never returns, and _exit runs no destructors.
    static PictureEvents events(picture);
    static NoContactDatabase contacts;
    static QuietLog log;
    std::string priv, pub;
    // A fresh key pair for each run. The callers count an answer as good only when it carries
    // signature type 0001, so the private key has to be set before the server starts to answer.
    GenerateKeyPair(1024, &priv, &pub);
    if (TarvoNetCore::Startup(&events, &contacts, &log) != TNC_OK) _exit(2);
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("ClientGUID", kSelf);
    core->SetProperty("PrivateKey", priv);
    // One byte tells main how the start went: 1 for listening, 0 for a failure. If the child ends
    // before this write, main sees the pipe close instead, which it also takes as a failed start.
    const char ok = core->StartSoapServer(port) == TNC_OK ? 1 : 0;
    if (write(ready_fd, &ok, 1) != 1) _exit(3);
    char byte;
    // Blocks until main closes its end of the pipe that is the child's stdin; bytes that arrive
    // are ignored. If main dies, the pipe closes as well, so the server does not outlive it.
    while (read(0, &byte, 1) > 0) {
    }
    TarvoNetCore::Shutdown();
    _exit(0);
}

// Reads one number from /proc/<pid>/status. `field` must include the colon: for "VmRSS:" and a
// line "VmRSS:", tab, "5120 kB", the match covers 6 characters, one more skips the tab, and atol
// stops at the blank, giving 5120. Memory fields are in kB. The result is -1 when the process is
// gone or has no such field.
long StatusField(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// The server's resident memory, sampled while a phase runs.
class RssSampler {
  public:
    // The thread starts inside the initializer list and uses `pid_`, `stop_` and `peak_` at once,
    // so `thread_` must stay the last member: members are initialized in the order of their
    // declaration. A failed reading of -1 cannot lower the peak, which starts at 0.
    explicit RssSampler(pid_t pid) : pid_(pid), thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), StatusField(pid_, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    // Must be called exactly once before the sampler goes away, because destroying a std::thread
    // that was not joined ends the program. One more reading after the join covers the time since
    // the last sample.
    long Stop() {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), StatusField(pid_, "VmRSS:"));
    }

  private:
    pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// Writing 5 to clear_refs makes Linux set VmHWM back to the present resident size. RunHostile
// needs this so that the peak it prints belongs to one request and not to an earlier phase.
void ResetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

int Connect(int port, const std::string& from, bool nonblocking) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        // The port in `local` stays 0, so the kernel picks a free one and many connections can
        // share one source address.
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    // Set only after connect has returned, so callers get a finished connection and need not
    // handle one in progress.
    if (nonblocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Makes the serialized message plain text for the envelope's <body>, so that its tags are not read
// as part of the envelope. It goes through the input once, so an inserted "&" is not escaped
// again: "<a&" becomes "&lt;a&amp;".
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// An unsigned call of `operation` to the server's own ClientGUID carrying `message`; `close`
// asks for the connection to end with the answer.
std::string UnsignedCall(const char* operation, const peermsg::Message& message, bool close) {
    // Built before the HTTP head, because Content-Length has to state its exact size in bytes. The
    // signature stays empty and its type is 0000, which marks the call as unsigned.
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:tarvo=\"urn:tarvo\">"
        "<SOAP-ENV:Body><tarvo:" +
        std::string(operation) + "><src-guid>" + kPeer + "</src-guid><dest-guid>" + kSelf +
        "</dest-guid><message><body>" + Escape(SerializeToString(message)) +
        "</body><signature></signature><signature-type>0000</signature-type></message></tarvo:" + operation +
        "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(envelope.size()) + (close ? "\r\nConnection: close" : "") + "\r\nSOAPAction: \"\"\r\n\r\n" +
           envelope;
}

// A sendMessage with an online-status request.
std::string LegitRequest() {
    // The call asks for the connection to be closed, since RunLoad and CallOnce recognize the end
    // of an answer by the end of the connection and do not parse its length.
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    return UnsignedCall("sendMessage", message, true);
}

// `answered` and `failed` add up to the number of valid requests. The median and the maximum cover
// answered requests only and stay 0 when there are none; `all_ms` runs until the last call ended
// or the time limit passed.
struct LoadResult {
    int answered = 0;       // HTTP 200 with a signed message
    int failed = 0;
    double median_ms = 0, max_ms = 0, all_ms = 0;
    int slow_open = 0;      // slow connections still open after the requests
    long peak_rss_kb = 0;
};

// Opens the slow connections, waits until they count as slow, then drives all valid requests from
// one poll loop on this thread. The slow sockets are checked and closed only after the last valid
// call, so they are held through the whole measurement.
LoadResult RunLoad(pid_t server, int port, int slow_count, int legit_count, bool slow_from_many) {
    LoadResult r;
    RssSampler sampler(server);
    std::vector<int> slow;
    for (int i = 0; i < slow_count; ++i) {
        const std::string from =
            slow_from_many ? "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250) : "";
        const int fd = Connect(port, from, false);
        if (fd < 0) continue;
        // The head stops inside a header and nothing follows it, so the server is left waiting for
        // the rest.
        if (write(fd, "POST / HTTP/1.1\r\nHost: x\r\nConte", 32) != 32) {
            close(fd);
            continue;
        }
        slow.push_back(fd);
    }
    // Past the grace of the per-address limit, so that the slow ones count.
    std::this_thread::sleep_for(std::chrono::seconds(kSlowConnectionGraceSeconds + 1));

    const std::string request = LegitRequest();
    // One valid request in progress. `fd` is -1 once the call has ended or if it never connected;
    // `ms` stays -1 unless the end of the answer was seen, and such a call counts as failed.
    struct Call {
        int fd = -1;
        std::size_t sent = 0;
        std::string answer;
        Clock::time_point start;
        double ms = -1;
    };
    std::vector<Call> calls(legit_count);
    const Clock::time_point begin = Clock::now();
    for (Call& c : calls) {
        // Taken before Connect, so the time of a call includes its connection setup and any wait
        // in the server's queue.
        c.start = Clock::now();
        c.fd = Connect(port, "", true);
    }
    const Clock::time_point give_up = begin + std::chrono::seconds(60);
    // `open` starts at the number of calls only to enter the loop; each pass sets it to the number
    // of sockets still in use. The loop ends when none is left or after 60 s.
    for (int open = legit_count; open > 0 && Clock::now() < give_up;) {
        std::vector<pollfd> fds;
        std::vector<Call*> who;
        for (Call& c : calls) {
            if (c.fd < 0) continue;
            // A call waits for room to send until its whole request is out, and only then for its
            // answer. `who` grows in step with `fds`, so the same index leads from a poll result
            // back to its call.
            fds.push_back({c.fd, static_cast<short>(c.sent < request.size() ? POLLOUT : POLLIN), 0});
            who.push_back(&c);
        }
        open = static_cast<int>(fds.size());
        if (open == 0 || poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Call& c = *who[i];
            if (!fds[i].revents) continue;
            if (c.sent < request.size()) {
                const ssize_t n = send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) c.sent += static_cast<std::size_t>(n);
                // A full send buffer is no failure; the next poll tells when to go on. Any other
                // error ends the call with `ms` still -1.
                if (n < 0 && errno != EAGAIN) {
                    close(c.fd);
                    c.fd = -1;
                }
                continue;
            }
            char buffer[8192];
            const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.answer.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                // The time runs to the end of the connection, not to the last byte of the answer.
                c.ms = Ms(Clock::now() - c.start);
                close(c.fd);
                c.fd = -1;
            }
        }
    }
    r.all_ms = Ms(Clock::now() - begin);
    std::vector<double> times;
    // Calls cut off by the time limit are closed here and count as failed. The others need both a
    // 200 status line and a signed message, so a refusal sent with another status or an unsigned
    // answer is not a success.
    for (Call& c : calls) {
        if (c.fd >= 0) close(c.fd);
        const bool ok = c.answer.rfind("HTTP/1.1 200", 0) == 0 && c.answer.find("<signature-type>0001") != std::string::npos;
        if (ok && c.ms >= 0) {
            ++r.answered;
            times.push_back(c.ms);
        } else {
            ++r.failed;
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        // For an even number of times this takes the upper of the two middle values: of 500, the
        // one at index 250.
        r.median_ms = times[times.size() / 2];
        r.max_ms = times.back();
    }
    for (int fd : slow) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        // An idle open connection has nothing to report, so poll returns 0 at once. One that is
        // readable but yields no byte has been ended or reset by the server.
        const bool closed = poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
        if (!closed) ++r.slow_open;
        close(fd);
    }
    // Stopped after the slow connections were checked, so the peak covers their opening, the wait
    // and the burst of requests.
    r.peak_rss_kb = sampler.Stop();
    return r;
}

// Threads and resident memory of the server, sampled every 20 ms while an attack holds.
class PeakSampler {
  public:
    // Here too `thread_` must be declared last, because the thread uses the other members as soon
    // as it starts, and Stop must be called exactly once before destruction.
    explicit PeakSampler(pid_t pid) : pid_(pid), thread_([this] {
        while (!stop_) {
            Sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    // Joins before taking the last sample, so that Sample never runs on two threads at once; its
    // load, compare and store are not one atomic step.
    void Stop() {
        stop_ = true;
        thread_.join();
        Sample();
    }
    long peak_threads() const { return threads_; }
    long peak_rss_kb() const { return rss_; }

  private:
    void Sample() {
        threads_ = std::max(threads_.load(), StatusField(pid_, "Threads:"));
        rss_ = std::max(rss_.load(), StatusField(pid_, "VmRSS:"));
    }
    pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<long> threads_{0};
    std::atomic<long> rss_{0};
    std::thread thread_;
};

// One request from `from` with an answer awaited for at most `limit`: answered (HTTP 200 with
// a signed message) and how long it took, or what happened instead.
struct ValidCall {
    // `outcome` is the text for the report. `ms` also holds the time waited when no answer came,
    // and stays 0 when the connection itself failed.
    bool answered = false;
    double ms = 0;
    std::string outcome;
};
ValidCall CallOnce(int port, const std::string& from, const std::string& request, Clock::duration limit) {
    ValidCall call;
    const Clock::time_point start = Clock::now();
    const int fd = Connect(port, from, true);
    if (fd < 0) {
        call.outcome = "no connection";
        return call;
    }
    std::size_t sent = 0;
    std::string answer;
    bool ended = false;
    // poll waits at most 100 ms at a time, so the time limit is checked again soon even when the
    // server stays silent.
    while (!ended && Clock::now() - start < limit) {
        pollfd p{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (sent < request.size()) {
            const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (errno != EAGAIN) ended = true;
            continue;
        }
        char buffer[8192];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EAGAIN) ended = true;
    }
    call.ms = Ms(Clock::now() - start);
    close(fd);
    // The connection must also have ended: a 200 answer still incomplete at the limit is reported
    // as "no answer in time".
    call.answered = ended && answer.rfind("HTTP/1.1 200", 0) == 0 &&
                    answer.find("<signature-type>0001") != std::string::npos;
    if (call.answered) call.outcome = "answered";
    else if (!ended) call.outcome = "no answer in time";
    else if (answer.empty()) call.outcome = "closed without an answer";
    else call.outcome = answer.substr(0, answer.find("\r\n"));
    return call;
}

// Whether the server has closed the connection (without waiting).
bool ClosedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    // Reads away what has already arrived, since the end of a connection shows only after the
    // bytes before it. When nothing is left to read and no end was seen, the connection counts as
    // open.
    while (poll(&p, 1, 0) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return false;
}

// A sendBinary push of one 64 KB picture as our own client sends it (chunked DIME), captured
// from a socket pair.
std::string PicturePush() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {};
    // The client runs on its own thread because it sends more than 64 KB into the pair: if nobody
    // read the other end meanwhile, it could block on a full socket buffer.
    std::thread client([fd = pair[0]] {
        PeerSoapClient soap(fd);
        soap.SetTimeouts(1);
        PeerSoapAttachment picture;
        picture.option = "<SoapImageAttachmentDescriptor><Status>0000</Status><Size>65536</Size>"
                         "</SoapImageAttachmentDescriptor>";
        // The data has to match the 65536 bytes that the descriptor above declares.
        picture.data.assign(65536, 'p');
        soap.SendBinary("http://127.0.0.1", kPeer, kSelf, {"<message/>", "", "0000"}, {picture}, nullptr);
    });
    std::string bytes;
    char buffer[65536];
    pollfd p{pair[1], POLLIN, 0};
    // No answer is ever sent back, so the end of the push is recognized by 500 ms of silence, or
    // by the client closing its end.
    while (poll(&p, 1, 500) > 0) {
        const ssize_t n = read(pair[1], buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Closed before the join, so that a client still waiting for an answer sees the connection end
    // and its thread can finish.
    close(pair[1]);
    client.join();
    return bytes;
}

// An unsigned requestBinary for the served picture at its own size.
std::string PictureRequest() {
    // The FileGUID and token are arbitrary, because PictureEvents serves its file for any of them.
    // The call does not ask for the connection to be closed.
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    peermsg::RequestImageInfo info;
    info.FileGUID = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    info.Token = "t";
    message.request->RequestImage->RequestImageInfo.push_back(info);
    return UnsignedCall("requestBinary", message, false);
}

// Filled by RoomFromOneAddress and SlowReaders and printed by PrintAttack. Only SlowReaders sets
// the fields of the second wave and `read_bytes`; for the other they stay 0 and PrintAttack leaves
// those parts out. Memory is in kB.
struct AttackResult {
    ValidCall valid;
    long threads_before = 0, peak_threads = 0, threads_after = 0;
    long peak_rss_kb = 0;
    long threads_held = 0, rss_held_kb = 0;  // at the end of the attack, before it lets go
    // A second wave of the attack, from the same addresses while the first still holds.
    ValidCall valid_again;
    long threads_wave2_before = 0, peak_threads_wave2 = 0;
    int attackers = 0, attackers_closed = 0;  // connections the attack made; closed by the server
    std::uint64_t read_bytes = 0;             // answer bytes the slow readers took in
};

void PrintAttack(const char* name, const AttackResult& r) {
    std::printf("%s:\n  valid caller from 127.0.0.1: %s after %.1f ms; server threads %ld before, peak %ld, %ld at"
                " the attack's end, %ld 1 s after it; RSS peak %.1f MB, %.1f MB at the attack's end; attacker"
                " connections %d, seen closed by the server %d",
                name, r.valid.outcome.c_str(), r.valid.ms, r.threads_before, r.peak_threads, r.threads_held,
                r.threads_after, r.peak_rss_kb / 1024.0, r.rss_held_kb / 1024.0, r.attackers, r.attackers_closed);
    if (r.read_bytes) std::printf("; answer bytes read %.1f MB", r.read_bytes / 1048576.0);
    if (r.threads_wave2_before)
        std::printf("\n  second wave: valid caller %s after %.1f ms; server threads %ld before it, peak %ld",
                    r.valid_again.outcome.c_str(), r.valid_again.ms, r.threads_wave2_before, r.peak_threads_wave2);
    std::printf("\n\n");
}

// One address fills the room: it holds its workers with pushes whose last bytes drip, then
// sends whole requests that must wait for them.
AttackResult RoomFromOneAddress(pid_t server, int port, int requests) {
    AttackResult r;
    const std::string from = "127.0.6.1";
    const std::string push = PicturePush();
    const std::string request = LegitRequest();
    r.threads_before = StatusField(server, "Threads:");
    PeakSampler sampler(server);
    std::vector<int> fds;
    // Each push lacks its last 8 bytes, so the server cannot finish it and a worker stays with it.
    // The loop opens as many as one address may keep busy. The size check skips it when
    // PicturePush came back empty, where subtracting 8 from the size would wrap around.
    for (int i = 0; i < kMaxBusyConnectionsPerAddress && push.size() > 16; ++i) {
        const int fd = Connect(port, from, false);
        if (fd < 0) continue;
        if (write(fd, push.data(), push.size() - 8) > 0) fds.push_back(fd);
        else close(fd);
    }
    // Gives the pushes time to reach workers before the whole requests arrive; otherwise some of
    // those could be served first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < requests; ++i) {
        const int fd = Connect(port, from, true);
        if (fd < 0) continue;
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) fds.push_back(fd);
        else close(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.valid = CallOnce(port, "", request, std::chrono::seconds(20));
    // A drop of each push, so that they still hold their workers.
    for (int i = 0; i < kMaxBusyConnectionsPerAddress && i < static_cast<int>(fds.size()); ++i)
        [[maybe_unused]] const ssize_t n = send(fds[i], push.data() + push.size() - 8, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The sampler stops and the held figures are read before the first close, so they describe the
    // server under load. `threads_after` is read 1 s after the closes, when the server has had
    // time to notice them.
    sampler.Stop();
    r.threads_held = StatusField(server, "Threads:");
    r.rss_held_kb = StatusField(server, "VmRSS:");
    r.attackers = static_cast<int>(fds.size());
    for (int fd : fds) {
        if (ClosedByServer(fd)) ++r.attackers_closed;
        close(fd);
    }
    r.peak_threads = sampler.peak_threads();
    r.peak_rss_kb = sampler.peak_rss_kb();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.threads_after = StatusField(server, "Threads:");
    return r;
}

// Opens `per_host` connections from each of `hosts` addresses in 127.0.5.0/24, each with a small
// receive window (as a reader that means to hold its answer sets it) and the request sent; the
// sockets go into `fds` from `*count` on.
void OpenSlowReaders(int port, int hosts, int per_host, const std::string& request, std::vector<int>* fds,
                     std::atomic<std::size_t>* count) {
    // Counts on from the slots already in use, so a second call adds its sockets after those of
    // the first. A connection that fails uses no slot.
    std::size_t n = count->load();
    for (int host = 1; host <= hosts; ++host) {
        for (int i = 0; i < per_host && n < fds->size(); ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) continue;
            const int small = 4096;
            // Set before connect, because the receive window is agreed on during the handshake.
            // With so small a buffer, most of the 3.3 MB answer has to wait on the server's side,
            // which is what this phase measures.
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, ("127.0.5." + std::to_string(host)).c_str(), &local.sin_addr);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            // The socket still blocks here, so send takes the whole request or fails; a shorter
            // count is treated as a failure and the connection is dropped.
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
                close(fd);
                continue;
            }
            // From here on a single thread reads from all these sockets in turn, and one without
            // data must not hold up the others.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            (*fds)[n++] = fd;
        }
    }
    // Published only after the slots are filled. The reader thread loads this count first and
    // touches only slots below it, so it never sees one that is still being written.
    count->store(n);
}

// Slow readers: many requests for a large picture whose answers are read 4 KB every 2 s, and
// `wave_gap` later the same wave again from the same addresses (the first still reading), with
// a valid request 1 s after each wave.
AttackResult SlowReaders(pid_t server, int port, int hosts, int per_host, std::chrono::seconds wave_gap,
                         std::chrono::seconds hold) {
    AttackResult r;
    const std::string request = PictureRequest();
    const std::string valid = LegitRequest();
    r.threads_before = StatusField(server, "Threads:");
    PeakSampler sampler(server);
    // Room for both waves from the start, 1,024 slots for 16 addresses with 32 connections each.
    // The vector must not grow later, because the reader thread uses it while the second wave is
    // being added.
    std::vector<int> fds(2 * static_cast<std::size_t>(hosts * per_host), -1);
    std::vector<char> closed(fds.size(), 0);
    std::atomic<std::size_t> opened{0};
    const Clock::time_point start = Clock::now();
    OpenSlowReaders(port, hosts, per_host, request, &fds, &opened);
    std::atomic<bool> reading{true};
    // While this thread runs, it alone writes `closed` and `r.read_bytes`; the main thread reads
    // them only after the join. Each pass takes at most 4 KB from each connection.
    std::thread readers([&] {
        char buffer[4096];
        while (reading) {
            const std::size_t n = opened.load();
            for (std::size_t i = 0; i < n; ++i) {
                if (closed[i]) continue;
                const ssize_t got = recv(fds[i], buffer, sizeof buffer, 0);
                if (got > 0) r.read_bytes += static_cast<std::uint64_t>(got);
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed[i] = 1;
            }
            // Waits about 2 s in steps of 100 ms, so that clearing `reading` ends the thread soon.
            for (int i = 0; i < 20 && reading; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Counted from the start of the wave and not from the end of its opening; if opening took more
    // than 1 s, the valid call follows at once.
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
    r.valid = CallOnce(port, "", valid, std::chrono::seconds(20));
    // If the first valid call lasted longer than the gap, there is no wait and the second wave
    // starts right away. With a gap of 8 s that can happen, since the call may take up to 20 s.
    std::this_thread::sleep_until(start + wave_gap);
    r.threads_wave2_before = StatusField(server, "Threads:");
    // A second sampler gives the second wave a peak of its own, while the first runs on over both
    // waves.
    PeakSampler second(server);
    const Clock::time_point again = Clock::now();
    OpenSlowReaders(port, hosts, per_host, request, &fds, &opened);
    std::this_thread::sleep_until(again + std::chrono::seconds(1));
    r.valid_again = CallOnce(port, "", valid, std::chrono::seconds(20));
    std::this_thread::sleep_until(again + hold);
    reading = false;
    // The join comes before anything reads `closed` or closes a socket, so the thread never reads
    // from a descriptor that is already gone.
    readers.join();
    sampler.Stop();
    second.Stop();
    r.threads_held = StatusField(server, "Threads:");
    r.rss_held_kb = StatusField(server, "VmRSS:");
    r.attackers = static_cast<int>(opened.load());
    for (std::size_t i = 0; i < opened.load(); ++i) {
        // Adds the closes the reader thread saw to those that ClosedByServer finds now, which
        // needs the socket still open.
        if (closed[i] || ClosedByServer(fds[i])) ++r.attackers_closed;
        close(fds[i]);
    }
    r.peak_threads = sampler.peak_threads();
    r.peak_rss_kb = sampler.peak_rss_kb();
    r.peak_threads_wave2 = second.peak_threads();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.threads_after = StatusField(server, "Threads:");
    return r;
}

// One row of the hostile input table. With `stream_bytes` at 0 only the head is sent, and
// RunHostile then waits for what the server does. `chunked_stream` puts a chunk header and a line
// end around each block of filler.
struct Hostile {
    const char* name;
    std::string head;            // sent at once
    std::uint64_t stream_bytes;  // then this many bytes of filler, as fast as the server takes them
    bool chunked_stream;
};

void RunHostile(pid_t server, int port, const Hostile& h) {
    // Has to come before the request, so that VmHWM read at the end covers this one only.
    ResetPeak(server);
    RssSampler sampler(server);
    const int fd = Connect(port, "", false);
    const Clock::time_point start = Clock::now();
    std::uint64_t pushed = 0;
    bool ok = write(fd, h.head.data(), h.head.size()) == static_cast<ssize_t>(h.head.size());
    // The head is written while the socket still blocks; the streaming after it must not block, or
    // an early answer would go unnoticed.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string answer;
    // The filler is 65,536 characters of '<', which is 10000 in hexadecimal. With its size line
    // and line end, a chunked block is 7 + 65,536 + 2 = 65,545 bytes.
    const std::string block = h.chunked_stream ? "10000\r\n" + std::string(0x10000, '<') + "\r\n" : std::string(0x10000, '<');
    bool closed = false;
    const Clock::time_point limit = start + std::chrono::seconds(90);
    while (ok && !closed && Clock::now() < limit) {
        // Watches for an answer all the time, so a refusal in the middle of the stream is seen.
        // Once enough filler is out, POLLOUT is dropped: a socket ready for sending would
        // otherwise wake the loop without pause.
        pollfd p{fd, static_cast<short>(POLLIN | (pushed < h.stream_bytes ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
            else closed = true;
        } else if (p.revents & POLLOUT) {
            const ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            // Blocks are offered whole while `pushed` is below the goal, so the total can pass it
            // by less than one block.
            if (n > 0) pushed += static_cast<std::uint64_t>(n);
            else if (errno != EAGAIN) closed = true;
        }
    }
    const double ms = Ms(Clock::now() - start);
    close(fd);
    const long rss = sampler.Stop();
    // The kernel's own peak catches a rise that falls between two samples 20 ms apart.
    const long hwm = StatusField(server, "VmHWM:");
    std::string outcome = answer.substr(0, answer.find("\r\n"));
    // Without an answer the row says whether the server ended the connection or still held it when
    // the loop stopped, at the latest about 90 s after the start.
    if (outcome.empty()) outcome = closed ? "closed" : "still open";
    std::printf("| %-44s | %-34s | %9.1f | %8.1f | %7.1f | %7.1f |\n", h.name, outcome.c_str(), ms,
                pushed / 1048576.0, rss / 1024.0, std::max(rss, hwm) / 1024.0);
}

// Builds a 12-byte DIME record header with no type, ID or options. `data` is the data length the
// record claims, stored in the last four bytes with the highest first: 4 becomes 00 00 00 04.
// Nothing ties it to the bytes that follow, so a record can claim 4 GB and bring none.
std::string Dime(std::uint8_t flags, std::uint32_t data) {
    const unsigned char h[12] = {static_cast<unsigned char>(0x08 | flags), 0x20, 0, 0, 0, 0, 0, 0,
                                 static_cast<unsigned char>(data >> 24), static_cast<unsigned char>(data >> 16),
                                 static_cast<unsigned char>(data >> 8), static_cast<unsigned char>(data)};
    return std::string(reinterpret_cast<const char*>(h), 12);
}


}  // namespace

// Runs the phases one after another against the same server process, so each starts with the
// memory and threads the earlier ones left behind. The exit code is 0 only when every valid caller
// was answered; the outcomes of the hostile requests are printed but do not change it.
int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int count = quick ? 50 : 500;
    RaiseDescriptorLimit();
    // Writing to a connection the server has closed then returns an error instead of ending the
    // process. The child inherits this setting through the fork.
    signal(SIGPIPE, SIG_IGN);
    // Before the fork, so that both processes have the XML library ready.
    if (!InitializeXerces()) return 1;
    // The served picture: 3.3 MB that do not compress.
    testsupport::TempDir folder;
    const std::string picture = folder.File("picture.jpg");
    {
        std::string bytes(3300 * 1024, '\0');
        // A xorshift generator with a fixed seed, so each run serves the same bytes. The seed must
        // not be 0, since the generator would then give only zeros.
        std::uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server can open it.
        std::ofstream(picture, std::ios::binary) << bytes;
    }
    // Chosen before the fork, so that both processes know the port.
    const int port = testsupport::UnusedLoopbackPort();
    int to_server[2], ready[2];
    if (pipe(to_server) != 0 || pipe(ready) != 0) return 1;
    // Comes before the first sampler thread is started, because fork copies only the calling
    // thread into the child.
    const pid_t server = fork();
    if (server == 0) {
        dup2(to_server[0], 0);
        // The child must drop its copy of the write end. If it kept it, its own stdin would never
        // reach the end and RunServer would wait forever.
        close(to_server[1]);
        close(ready[0]);
        RunServer(port, ready[1], picture);
    }
    close(to_server[0]);
    // With this copy closed, the read below returns 0 when the child dies before reporting,
    // instead of blocking.
    close(ready[1]);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1 || !ok) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    std::printf("peer server pid %d on 127.0.0.1:%d, RSS at start %.1f MB, threads %ld\n\n", server, port,
                StatusField(server, "VmRSS:") / 1024.0, StatusField(server, "Threads:"));

    const LoadResult many = RunLoad(server, port, count, count, true);
    std::printf("%d slow callers (one address each) + %d requests at once from 127.0.0.1:\n"
                "  answered %d, failed %d, median %.1f ms, slowest %.1f ms, all in %.1f ms; slow still open %d; "
                "server RSS peak %.1f MB, threads after %ld\n\n",
                count, count, many.answered, many.failed, many.median_ms, many.max_ms, many.all_ms, many.slow_open,
                many.peak_rss_kb / 1024.0, StatusField(server, "Threads:"));
    const LoadResult one = RunLoad(server, port, count, count, false);
    std::printf("%d slow callers from 127.0.0.1 + %d requests at once from 127.0.0.1:\n"
                "  answered %d, failed %d, median %.1f ms, slowest %.1f ms, all in %.1f ms; slow still open %d "
                "(limit %d per address); server RSS peak %.1f MB\n\n",
                count, count, one.answered, one.failed, one.median_ms, one.max_ms, one.all_ms, one.slow_open,
                kMaxSlowConnectionsPerAddress, one.peak_rss_kb / 1024.0);

    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n";
    const std::string dime_post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/dime\r\n";
    // Ends right after the opening <dest-guid>, so that each row using it can choose the
    // recipient.
    const std::string send_start =
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:tarvo=\"urn:tarvo\"><SOAP-ENV:Body><tarvo:sendMessage><src-guid>" + kPeer + "</src-guid><dest-guid>";
    // The two DIME rows declare a Content-Length large enough for the record they claim:
    // 4,294,967,400 is more than the 12 header bytes plus 4,294,967,295. The false size thus has
    // to be handled at the DIME record, not at the HTTP length. The picture row first sends a
    // complete record of 4 bytes, "env.", so that the false one is the second.
    const Hostile hostile[] = {
        {"Content-Length: -5", post + "Content-Length: -5\r\n\r\n<x", 0, false},
        {"Content-Length: 99999999999999999999 (over-long)", post + "Content-Length: 99999999999999999999\r\n\r\n", 0,
         false},
        {"chunk size FFFFFFFFFFFF", post + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n<x", 0, false},
        {"DIME envelope record claiming 4 GB", dime_post + "Content-Length: 4294967400\r\n\r\n" + Dime(0x04, 0xFFFFFFFF),
         0, false},
        {"DIME picture record claiming 4 GB",
         dime_post + "Content-Length: 8589934592\r\n\r\n" + Dime(0x04, 4) + "env." + Dime(0, 0xFFFFFFFF), 0, false},
        {"sendMessage, Content-Length 1 GB, streamed",
         post + "Content-Length: 1073741824\r\n\r\n" + send_start + kSelf + "</dest-guid><message><body>", 1u << 30,
         false},
        {"sendMessage, 1 GB chunked, streamed",
         post + "Transfer-Encoding: chunked\r\n\r\n" + [&] {
             // The start of the envelope travels as a chunk of its own, with its size in
             // hexadecimal as chunked encoding requires. The filler that follows then falls inside
             // <body>.
             const std::string s = send_start + kSelf + "</dest-guid><message><body>";
             char size[16];
             std::snprintf(size, sizeof size, "%zx\r\n", s.size());
             return size + s + "\r\n";
         }(),
         1u << 30, true},
        {"500 MB body for another ClientGUID, chunked",
         post + "Transfer-Encoding: chunked\r\n\r\n" + [&] {
             // The same first chunk, but with kPeer as the recipient, so the server can tell from
             // the beginning of the body that the message is not for it.
             const std::string s = send_start + kPeer + "</dest-guid><message><body>";
             char size[16];
             std::snprintf(size, sizeof size, "%zx\r\n", s.size());
             return size + s + "\r\n";
         }(),
         500u << 20, true},
        {"head without end (endless header line)", post + "X-Filler: ", 64u << 20, false},
    };
    std::printf("| %-44s | %-34s | %9s | %8s | %7s | %7s |\n", "hostile input", "outcome", "time ms", "sent MB",
                "RSS MB", "peak MB");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(36, '-').c_str(),
                std::string(11, '-').c_str(), std::string(10, '-').c_str(), std::string(9, '-').c_str(),
                std::string(9, '-').c_str());
    for (const Hostile& h : hostile) RunHostile(server, port, h);

    std::printf("\n");
    const AttackResult room = RoomFromOneAddress(server, port, 2100);
    PrintAttack("32 dripping picture pushes + 2,100 whole requests, all from 127.0.6.1", room);
    const AttackResult readers =
        SlowReaders(server, port, 16, 32, std::chrono::seconds(quick ? 8 : 30), std::chrono::seconds(quick ? 8 : 25));
    PrintAttack("512 requests for a 3.3 MB picture from 16 addresses, read 4 KB every 2 s, again after the wave gap",
                readers);

    if (!quick) {
        const long before = StatusField(server, "Threads:");
        // Waits 5 s longer than the idle time of a worker, so that those idle since the last phase
        // have had time to end.
        std::this_thread::sleep_for(std::chrono::seconds(kWorkerIdleSeconds + 5));
        std::printf("\nserver threads: %ld after the load, %ld after %d s without requests\n", before,
                    StatusField(server, "Threads:"), kWorkerIdleSeconds + 5);
    }
    // Ends the server: its read on stdin returns 0 and it shuts the core down. waitpid then blocks
    // until the process is gone, so the temporary folder is not removed while the server still
    // runs.
    close(to_server[1]);
    int status = 0;
    waitpid(server, &status, 0);
    return many.failed == 0 && one.failed == 0 && room.valid.answered && readers.valid.answered &&
                   readers.valid_again.answered
               ? 0
               : 1;
}
