#include "platform/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <initializer_list>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Lives until the process ends (the watcher may run while static destructors do), so it is
// made once and never destroyed.
struct WatchState {
    std::mutex mutex;
    std::function<void()> handler;
    bool undelivered = false;  // a signal arrived while nobody took the close request
    std::mutex save_mutex;     // held while the last save runs; guards `save`
    std::function<void()> save;
};
WatchState* g_state = nullptr;
std::atomic<int> g_orderly_code{-1};  // the exit code once the program has ended in order
std::atomic<int> g_grace_ms{0};       // 0: kSignalHardGraceMs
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

// Runs the last save on a thread of its own and waits for it, at most kSignalLastSaveMs: it may
// need a lock that the stuck thread holds.
void RunLastSave(WatchState* state) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    try {
        std::thread([state, done] {
            {
                std::lock_guard<std::mutex> lock(state->save_mutex);
                if (state->save) state->save();
            }
            std::lock_guard<std::mutex> lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return;
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    done->cv.wait_for(lock, std::chrono::milliseconds(kSignalLastSaveMs), [&] { return done->done; });
}

// Ends the process as the signal would have without a handler, after the last save.
[[noreturn]] void EndBy(WatchState* state, int signo) {
    if (const int code = g_orderly_code.load(); code >= 0) _exit(code);
    fprintf(stderr, "Tarvo did not end in time after signal %d; saving its settings and ending now.\n", signo);
    RunLastSave(state);
    if (const int code = g_orderly_code.load(); code >= 0) _exit(code);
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
            if (pending) EndBy(state, pending);
            return;
        }
        if (r == 0) {
            if (pending) EndBy(state, pending);
            continue;
        }
        unsigned char signo = 0;
        if (read(fd, &signo, 1) != 1) continue;
        if (pending) {
            // Asked again: handed on again (a close that was waiting, a sign-out, ends now),
            // within the first one's time.
            HandOn(state);
            continue;
        }
        pending = signo;
        const int grace = g_grace_ms.load();
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace > 0 ? grace : kSignalHardGraceMs);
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

void SetSignalLastSave(std::function<void()> save) {
    WatchState* state = g_state;
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->save_mutex);
    state->save = std::move(save);
}

void TEST_SetSignalGrace(int ms) { g_grace_ms = ms < 0 ? 0 : ms; }

void NoteOrderlyEnd(int code) { g_orderly_code = code < 0 ? 1 : code; }

}  // namespace platform
