// The program's signal watch blocks nothing, so that whatever the program starts, by whatever
// means (the toolkit's and the libraries' own spawns included), can be ended by a signal; and
// the programs it starts itself begin with a clean mask and default actions whatever the
// starting thread has.
#include "platform/signal_watch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_spawn.h"

extern char** environ;

namespace {

// The mask `field` ("SigBlk", "SigIgn") of a process, as /proc shows it.
std::uint64_t StatusMask(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    ADD_FAILURE() << "no " << field << " for " << pid;
    return 0;
}

bool Has(std::uint64_t mask, int signo) { return (mask >> (signo - 1)) & 1; }

pid_t StartSleeper(const posix_spawnattr_t* attributes) {
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, attributes, argv, environ), 0);
    return pid;
}

// Sends the sleeper SIGTERM and tells whether that ended it (within 2 s); it is killed
// otherwise.
bool EndedByTerm(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

struct Seen {
    std::uint64_t blocked = 0;
    std::uint64_t ignored = 0;
    bool ended_by_term = false;
};

Seen StartAndEnd(const posix_spawnattr_t* attributes) {
    Seen seen;
    const pid_t pid = StartSleeper(attributes);
    if (pid <= 0) return seen;
    seen.blocked = StatusMask(pid, "SigBlk");
    seen.ignored = StatusMask(pid, "SigIgn");
    seen.ended_by_term = EndedByTerm(pid);
    return seen;
}

}  // namespace

TEST(SignalWatch, ProgramsStartedWhileItWatchesCanBeEndedBySignals) {
    platform::StartSignalWatch();
    Seen from_main = StartAndEnd(nullptr);
    Seen from_thread;
    std::thread([&] { from_thread = StartAndEnd(nullptr); }).join();
    for (const Seen& seen : {from_main, from_thread}) {
        EXPECT_FALSE(Has(seen.blocked, SIGTERM));
        EXPECT_FALSE(Has(seen.blocked, SIGINT));
        EXPECT_FALSE(Has(seen.ignored, SIGTERM));
        EXPECT_TRUE(seen.ended_by_term);
    }
}

TEST(ChildSpawn, AChildStartsCleanWhateverItsStarterBlocksOrIgnores) {
    Seen plain;
    Seen clean;
    std::thread([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before {};
        sigaction(SIGPIPE, &ignore, &before);
        plain = StartAndEnd(nullptr);
        const platform::ChildSpawnAttributes attributes;
        clean = StartAndEnd(attributes.get());
        sigaction(SIGPIPE, &before, nullptr);
    }).join();
    EXPECT_TRUE(Has(plain.blocked, SIGTERM)) << "a plain spawn inherits the mask";
    EXPECT_TRUE(Has(plain.ignored, SIGPIPE));
    EXPECT_FALSE(plain.ended_by_term);
    EXPECT_EQ(clean.blocked, 0u);
    EXPECT_FALSE(Has(clean.ignored, SIGPIPE));
    EXPECT_TRUE(clean.ended_by_term);
}

namespace {

// In a process of its own (the death test's): the watch, a close request that `close` takes,
// then the signal; the process waits to be ended.
[[noreturn]] void SignalledWith(const std::function<void()>& close, std::function<void()> last_save, int grace_ms) {
    platform::StartSignalWatch();
    platform::TEST_SetSignalGrace(grace_ms);
    platform::SetSignalLastSave(std::move(last_save));
    platform::SetSignalCloseHandler(close);
    raise(SIGTERM);
    for (;;) pause();
}

}  // namespace

TEST(SignalWatchDeathTest, ACloseThatTakesSecondsStillEndsInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The UI thread busy or unwinding modal dialogs: the close ends in its own time, with 0.
    EXPECT_EXIT(SignalledWith(
                    [] {
                        std::thread([] {
                            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                            platform::NoteOrderlyEnd(0);
                            _exit(0);
                        }).detach();
                    },
                    {}, 0),
                ::testing::ExitedWithCode(0), "");
}

TEST(SignalWatchDeathTest, ACloseThatNeverComesEndsAfterTheLastSave) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string saved = ::testing::TempDir() + "/signal-last-save";
    std::remove(saved.c_str());
    EXPECT_EXIT(SignalledWith([] {}, [saved] { std::ofstream(saved) << "saved"; }, 300),
                ::testing::KilledBySignal(SIGTERM), "saving its settings");
    std::ifstream in(saved);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "saved");
    std::remove(saved.c_str());
    // A save that never returns (it waits on a lock the stuck thread holds) does not keep the
    // process alive.
    EXPECT_EXIT(SignalledWith([] {}, [] { for (;;) pause(); }, 300), ::testing::KilledBySignal(SIGTERM), "");
}
