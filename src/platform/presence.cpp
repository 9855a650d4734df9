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
#include <cstring>
#include <vector>

#include "platform/ui_dispatch.h"
#include "platform/xdg.h"

namespace {

constexpr uint32_t kMaxPayload = 64 * 1024;
constexpr int kIoTimeoutMs = 30000;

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

CSystemPresence::CSystemPresence(std::string class_name, std::string runtime_dir)
    : class_name_(std::move(class_name)), runtime_dir_(std::move(runtime_dir)) {}

CSystemPresence::~CSystemPresence() { Destroy(); }

std::string CSystemPresence::Folder() const {
    std::string base = runtime_dir_.empty() ? platform::XdgRuntimeDir() : runtime_dir_;
    if (base.empty()) return "";
    return base + "/" + class_name_;
}

bool CSystemPresence::Create() {
    if (lock_fd_ >= 0) return true;
    const std::string folder = Folder();
    if (folder.empty()) return true;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return true;
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return true;
    chmod(folder.c_str(), 0700);

    int fd = open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno != EWOULDBLOCK;  // held: another instance runs
    }
    lock_fd_ = fd;

    const std::string sock_path = folder + "/socket";
    sockaddr_un addr{};
    if (!FillAddress(sock_path, &addr)) return true;
    unlink(sock_path.c_str());  // a stale socket of an instance that died; we hold the lock
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return true;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 8) != 0 ||
        pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        close(s);
        return true;
    }
    chmod(sock_path.c_str(), 0600);
    listen_fd_ = s;
    listener_ = std::thread([this] { Listen(); });
    return true;
}

void CSystemPresence::Destroy() {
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

void CSystemPresence::Listen() {
    pthread_setname_np(pthread_self(), "PresenceListen");
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        uint32_t answer = Serve(c);
        char out[4];
        PutU32(out, answer);
        IoAll(c, out, sizeof out, false, 1000);
        close(c);
    }
}

uint32_t CSystemPresence::Serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) return 0;
    char head[8];
    if (!IoAll(fd, head, sizeof head, true, 5000)) return 0;
    const uint32_t tag = GetU32(head);
    const uint32_t size = GetU32(head + 4);
    if (size > kMaxPayload) return 0;
    std::vector<char> data(size);
    if (size > 0 && !IoAll(fd, data.data(), size, true, 5000)) return 0;
    if (tag != platform::kTagCommandLine && tag != platform::kTagCloseRequest) return 0;
    if (tag == platform::kTagCommandLine && size == 0) return 0;  // no data: dropped

    // The text ends at its NUL (or at the end of what was sent).
    std::string text(data.data(), size);
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);

    uint32_t answer = 0;
    auto deliver = [&] {
        // Held during the call: SetHandler from another thread waits for it to end, and the
        // lock being re-entrant lets the handler itself change the handler.
        std::lock_guard<std::recursive_mutex> lock(handler_mutex_);
        if (!handler_) return;
        if (tag == platform::kTagCommandLine) {
            handler_->OnCommandLine(text);
        } else {
            handler_->OnCloseRequest();
        }
        answer = 1;
    };
    if (platform::GetUiDispatcher()) {
        if (!platform::RunOnUiThread(deliver)) return 0;
    } else {
        deliver();
    }
    return answer;
}

int CSystemPresence::Send(uint32_t tag, const std::string& payload) {
    const std::string folder = Folder();
    sockaddr_un addr{};
    if (folder.empty() || !FillAddress(folder + "/socket", &addr)) return -1;
    // The running instance may hold the lock a moment before it listens: try for a while.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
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
