#include "platform/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The end comes this long after the first signal. Ending the process takes time of its own
// (the kernel tears down a large address space, more so under the sanitizers and on a busy
// machine), so the grace stops well short of two seconds.
constexpr int kGraceMs = 1500;

// Lives until the process ends (the watcher may run while static destructors do), so it is
// made once and never destroyed.
struct WatchState {
    std::mutex mutex;
    std::function<void()> handler;
    bool undelivered = false;  // a signal arrived while nobody took the close request
};
WatchState* g_state = nullptr;
std::atomic<int> g_orderly_code{-1};  // the exit code once the program has ended in order
int g_wake_fd = -1;                   // the handler's end of the watcher's pipe

// Runs on whichever thread the signal interrupted: async-signal-safe calls only.
void OnSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    (void)!write(g_wake_fd, &byte, 1);
    errno = saved;
}

void HandOn(WatchState* state) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->handler) {
        state->handler();
    } else {
        state->undelivered = true;
    }
}

// Ends the process as the signal would have without a handler.
[[noreturn]] void EndBy(int signo) {
    if (const int code = g_orderly_code.load(); code >= 0) _exit(code);
    fprintf(stderr, "Tarvo did not end in time after signal %d; ending now.\n", signo);
    signal(signo, SIG_DFL);
    raise(signo);
    _exit(128 + signo);
}

void Watch(WatchState* state, int fd) {
    pthread_setname_np(pthread_self(), "SignalWatch");
    int pending = 0;  // the first signal taken
    auto deadline = std::chrono::steady_clock::now();
    for (;;) {
        int timeout = -1;
        if (pending) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        pollfd pfd = {fd, POLLIN, 0};
        const int r = poll(&pfd, 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Without the watch a signal could not end the program at all.
            if (pending) EndBy(pending);
            return;
        }
        if (r == 0) {
            if (pending) EndBy(pending);
            continue;
        }
        unsigned char signo = 0;
        if (read(fd, &signo, 1) != 1 || pending) continue;
        pending = signo;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
        HandOn(state);
    }
}

}  // namespace

void StartSignalWatch() {
    if (g_state) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wake_fd = fds[1];
    g_state = new WatchState;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t ours;
    sigemptyset(&ours);
    for (int signo : {SIGTERM, SIGINT}) {
        struct sigaction before {};
        sigaction(signo, nullptr, &before);
        if (signo == SIGINT && before.sa_handler == SIG_IGN) continue;
        sigaction(signo, &action, nullptr);
        sigaddset(&ours, signo);
    }
    // Whoever started the program may have left them blocked; the program's threads, and so
    // the programs it starts, take them from here.
    pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
    // Detached: it watches until the process is gone (see the header).
    std::thread(Watch, g_state, fds[0]).detach();
}

void SetSignalCloseHandler(std::function<void()> handler) {
    WatchState* state = g_state;
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->handler = std::move(handler);
    if (state->handler && state->undelivered) {
        state->undelivered = false;
        state->handler();
    }
}

void NoteOrderlyEnd(int code) { g_orderly_code = code < 0 ? 1 : code; }

}  // namespace platform
