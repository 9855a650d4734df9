#include "app/gui/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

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
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signo);
    _exit(128 + signo);
}

void Watch(WatchState* state, int sfd) {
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
        pollfd fd = {sfd, POLLIN, 0};
        const int r = poll(&fd, 1, timeout);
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
        signalfd_siginfo info;
        if (read(sfd, &info, sizeof info) != sizeof info || pending) continue;
        pending = static_cast<int>(info.ssi_signo);
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
        HandOn(state);
    }
}

}  // namespace

void StartSignalWatch() {
    if (g_state) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int sfd = signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    g_state = new WatchState;
    // Detached: it watches until the process is gone (see the header).
    std::thread(Watch, g_state, sfd).detach();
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
