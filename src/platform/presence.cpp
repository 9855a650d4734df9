#include "platform/presence.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "platform/ui_dispatch.h"
#include "platform/xdg.h"

namespace {

constexpr uint32_t kMaxPayload = 64 * 1024;
constexpr int kIoTimeoutMs = 30000;
// How long the listener gives one peer to send its record, and how many it reads at once.
constexpr int kPeerTimeoutMs = 1000;
constexpr std::size_t kMaxPeers = 16;

bool IoAll(int fd, void* buf, std::size_t size, bool reading, int timeout_ms) {
    auto* p = static_cast<char*>(buf);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (size > 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) return false;
        pollfd pfd{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
        int r = poll(&pfd, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t n = reading ? recv(fd, p, size, 0) : send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True while some process holds the instance lock of `folder`.
bool SlotHeld(const std::string& folder) {
    int fd = open((folder + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace

// One hand-over on its way to the UI thread. The posted function may outlive the presence
// object (a dispatcher that stops drops queued functions late, or never): it touches the
// object only after Begin() said it may, and Destroy() waits for such a call to end.
struct CSystemPresence::HandOver {
    enum State { kQueued, kRunning, kDone, kCancelled };
    std::mutex m;
    std::condition_variable cv;
    State state = kQueued;
    uint32_t answer = 0;

    bool Begin() {
        std::lock_guard<std::mutex> lock(m);
        if (state != kQueued) return false;
        state = kRunning;
        return true;
    }
    void Finish(State to, uint32_t a) {
        std::lock_guard<std::mutex> lock(m);
        if (to == kCancelled && state != kQueued) return;
        state = to;
        answer = a;
        cv.notify_all();
    }
    // Cancels it unless it runs; a running call is waited for.
    void Cancel() {
        std::unique_lock<std::mutex> lock(m);
        if (state == kQueued) state = kCancelled;
        cv.notify_all();
        cv.wait(lock, [&] { return state != kRunning; });
    }
    uint32_t Wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return state == kDone || state == kCancelled; });
        return state == kDone ? answer : 0;
    }
};

CSystemPresence::CSystemPresence(std::string class_name, std::string runtime_dir)
    : class_name_(std::move(class_name)), runtime_dir_(std::move(runtime_dir)) {}

CSystemPresence::~CSystemPresence() { Destroy(); }

std::string CSystemPresence::Folder() const {
    std::string base = runtime_dir_.empty() ? platform::XdgRuntimeDir() : runtime_dir_;
    if (base.empty()) return "";
    return base + "/" + class_name_;
}

bool CSystemPresence::Fail(const std::string& problem) {
    problem_ = problem;
    if (lock_fd_ >= 0) {
        close(lock_fd_);
        lock_fd_ = -1;
    }
    return false;
}

bool CSystemPresence::Create() {
    if (lock_fd_ >= 0) return true;
    problem_.clear();
    const std::string folder = Folder();
    if (folder.empty()) {
        return Fail("no private runtime folder was found (XDG_RUNTIME_DIR is not set to a folder of this user, "
                    "and /tmp/tarvo-" + std::to_string(geteuid()) + " cannot be used)");
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Fail("the folder " + folder + " cannot be made: " + std::strerror(errno));
    }
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0) return Fail("the folder " + folder + " cannot be read: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Fail(folder + " is not a folder");
    if (st.st_uid != geteuid()) return Fail("the folder " + folder + " belongs to another user");
    chmod(folder.c_str(), 0700);

    const std::string lock_path = folder + "/lock";
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Fail("the file " + lock_path + " cannot be opened: " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return false;  // held: another instance runs
        return Fail("the file " + lock_path + " cannot be locked: " + std::strerror(err));
    }
    lock_fd_ = fd;

    const std::string sock_path = folder + "/socket";
    sockaddr_un addr{};
    if (!FillAddress(sock_path, &addr)) return Fail("the path " + sock_path + " is too long for a socket");
    unlink(sock_path.c_str());  // a stale socket of an instance that died; we hold the lock
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return Fail(std::string("no socket can be made: ") + std::strerror(errno));
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0 ||
        pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        const int err = errno;
        close(s);
        return Fail("the socket " + sock_path + " cannot be set up: " + std::strerror(err));
    }
    chmod(sock_path.c_str(), 0600);
    listen_fd_ = s;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        closing_ = false;
    }
    listener_ = std::thread([this] { Listen(); });
    return true;
}

void CSystemPresence::Destroy() {
    std::shared_ptr<HandOver> pending;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        closing_ = true;
        pending = pending_;
    }
    // The listener may be waiting for the UI thread, which may be this very thread.
    if (pending) pending->Cancel();
    if (listener_.joinable()) {
        char c = 'q';
        (void)!write(wake_pipe_[1], &c, 1);
        listener_.join();
    }
    for (int* fd : {&wake_pipe_[0], &wake_pipe_[1], &listen_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (lock_fd_ >= 0) {
        unlink((Folder() + "/socket").c_str());
        close(lock_fd_);  // releases the lock
        lock_fd_ = -1;
    }
}

void CSystemPresence::SetHandler(platform::IPresenceEventHandler* handler) {
    std::lock_guard<std::recursive_mutex> lock(handler_mutex_);
    handler_ = handler;
}

namespace {

// A peer connection being read. Each gets a short time of its own, so that peers which
// connect and say nothing cannot hold up the ones behind them.
struct Peer {
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    std::string data;
};

bool SameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

}  // namespace

void CSystemPresence::Listen() {
    pthread_setname_np(pthread_self(), "PresenceListen");
    std::vector<Peer> peers;
    auto drop = [&](std::size_t i) {
        close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    };
    auto answer = [&](std::size_t i, uint32_t a) {
        char out[4];
        PutU32(out, a);
        IoAll(peers[i].fd, out, sizeof out, false, kPeerTimeoutMs);
        drop(i);
    };
    for (;;) {
        std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& p : peers) {
            fds.push_back({p.fd, POLLIN, 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.deadline - now).count();
            const int ms = left < 0 ? 0 : static_cast<int>(left) + 1;
            if (timeout < 0 || ms < timeout) timeout = ms;
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) break;

        // Read what arrived; a whole record is served at once.
        for (std::size_t i = peers.size(); i-- > 0;) {
            if (!fds[2 + i].revents) continue;
            char buf[4096];
            ssize_t n = recv(peers[i].fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                drop(i);
                continue;
            }
            Peer& p = peers[i];
            p.data.append(buf, static_cast<std::size_t>(n));
            if (p.data.size() < 8) continue;
            const uint32_t size = GetU32(p.data.data() + 4);
            if (size > kMaxPayload) {
                answer(i, 0);
                continue;
            }
            if (p.data.size() < 8 + static_cast<std::size_t>(size)) continue;
            const uint32_t tag = GetU32(p.data.data());
            const auto began = std::chrono::steady_clock::now();
            const uint32_t a = Deliver(tag, p.data.substr(8, size));
            // The others' time runs only while the listener is free to read them.
            const auto busy = std::chrono::steady_clock::now() - began;
            for (auto& other : peers) other.deadline += busy;
            answer(i, a);
        }
        const auto later = std::chrono::steady_clock::now();
        for (std::size_t i = peers.size(); i-- > 0;) {
            if (peers[i].deadline <= later) drop(i);
        }
        if (fds[0].revents & POLLIN) {
            int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0 && !SameUser(c)) {
                close(c);
            } else if (c >= 0) {
                if (peers.size() >= kMaxPeers) drop(0);  // the oldest has had the longest
                peers.push_back({c, later + std::chrono::milliseconds(kPeerTimeoutMs), {}});
            }
        }
    }
    for (auto& p : peers) close(p.fd);
}

uint32_t CSystemPresence::CallHandler(uint32_t tag, const std::string& text) {
    // Held during the call: SetHandler from another thread waits for it to end, and the lock
    // being re-entrant lets the handler itself change the handler.
    std::lock_guard<std::recursive_mutex> lock(handler_mutex_);
    if (!handler_) return 0;
    if (tag == platform::kTagCommandLine) {
        handler_->OnCommandLine(text);
    } else {
        handler_->OnCloseRequest();
    }
    return 1;
}

uint32_t CSystemPresence::Deliver(uint32_t tag, const std::string& payload) {
    if (tag != platform::kTagCommandLine && tag != platform::kTagCloseRequest) return 0;
    if (tag == platform::kTagCommandLine && payload.empty()) return 0;  // no data: dropped
    {
        // Refused at once, without a trip to the UI thread, before the handler is set and
        // once it was cleared for the end of the program.
        std::lock_guard<std::recursive_mutex> lock(handler_mutex_);
        if (!handler_) return 0;
    }
    // The text ends at its NUL (or at the end of what was sent).
    std::string text = payload;
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (!platform::GetUiDispatcher()) return CallHandler(tag, text);

    auto call = std::make_shared<HandOver>();
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (closing_) return 0;
        pending_ = call;
    }
    // Releases the listener when the dispatcher destroys the function without running it.
    struct DropGuard {
        explicit DropGuard(std::shared_ptr<HandOver> c) : call(std::move(c)) {}
        ~DropGuard() { call->Finish(HandOver::kCancelled, 0); }
        DropGuard(const DropGuard&) = delete;
        DropGuard& operator=(const DropGuard&) = delete;
        std::shared_ptr<HandOver> call;
    };
    auto guard = std::make_shared<DropGuard>(call);
    const bool posted = platform::PostToUiThread([this, call, guard, tag, text] {
        if (!call->Begin()) return;  // dropped meanwhile: this object may be gone
        call->Finish(HandOver::kDone, CallHandler(tag, text));
    });
    guard.reset();
    const uint32_t a = posted ? call->Wait() : 0;
    std::lock_guard<std::mutex> lock(state_mutex_);
    pending_.reset();
    return a;
}

int CSystemPresence::Send(uint32_t tag, const std::string& payload) {
    const std::string folder = Folder();
    sockaddr_un addr{};
    if (folder.empty() || !FillAddress(folder + "/socket", &addr)) return -1;
    // The running instance may hold the lock a moment before it listens: try for a while.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        // A listener whose queue is full makes connect() wait; not for ever.
        timeval tv{2, 0};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(s);
            if (!SlotHeld(folder)) return -1;
            usleep(100 * 1000);
            continue;
        }
        std::vector<char> msg(8 + payload.size());
        PutU32(msg.data(), tag);
        PutU32(msg.data() + 4, static_cast<uint32_t>(payload.size()));
        std::memcpy(msg.data() + 8, payload.data(), payload.size());
        char in[4];
        bool ok = IoAll(s, msg.data(), msg.size(), false, kIoTimeoutMs) && IoAll(s, in, 4, true, kIoTimeoutMs);
        close(s);
        return ok ? static_cast<int>(GetU32(in)) : -1;
    }
    return -1;
}

bool CSystemPresence::SendCommandLine(const std::string& text) {
    std::string payload = text;
    payload.push_back('\0');
    return Send(platform::kTagCommandLine, payload) >= 0;
}

bool CSystemPresence::SendCloseRequest() { return Send(platform::kTagCloseRequest, "") >= 0; }
