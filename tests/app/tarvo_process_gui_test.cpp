// End-to-end runs of the real program under the test display, with a temporary home.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/presence.h"
#include "platform/registry.h"
#include "support/test_support.h"

// Starts the built program as a child process and judges it from outside, by its exit status, its
// window on the display and the settings it leaves behind. Each test sets up a temporary home
// first, then calls Start, polls with WaitFor until the window shows, and ends the child by a
// close request or a signal. WaitExit collects the status and reaps the child, so it is called
// once for each pid.
extern char** environ;

namespace {

pid_t Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = TARVO_BINARY;
    argv.push_back(exe.data());
    // posix_spawn takes non-const char pointers, so the arguments are copied; the copy and exe
    // must outlive the call because argv only points into them.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Exit status, or -1 when the process did not end in time (it is then killed).
int WaitExit(pid_t pid, int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        // A death by signal is folded into the status as a shell does it: SIGTERM (15) gives 143,
        // which no test here takes for a clean 0.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait returns soon and leaves no zombie.
    waitpid(pid, &status, 0);
    return -1;
}

// True when the main window "Tarvo" is mapped on the display.
bool FrameViewable() {
    FILE* p = popen("xwininfo -name Tarvo 2>/dev/null", "r");
    if (!p) return false;
    char buf[512];
    bool viewable = false;
    while (fgets(buf, sizeof buf, p)) {
        if (std::string(buf).find("Map State: IsViewable") != std::string::npos) viewable = true;
    }
    pclose(p);
    return viewable;
}

// Tests cond about every 100 ms and returns false at the deadline; a slow cond can overrun it, as
// time is checked only between calls.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(TarvoProcess, StartsShowsItsWindowWritesSettingsAndEndsOnACloseRequest) {
    testsupport::ScopedHome home;
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor(FrameViewable)) << "the main window never showed";

    CSystemPresence other("Tarvo2", home.home() + "/run");
    EXPECT_TRUE(other.SendCloseRequest());
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(FrameViewable());

    // Read only after WaitExit, so that anything written during shutdown is already in the file.
    const std::string global = testsupport::ReadFile(home.config() + "/Qarn/Tarvo/1.5/global.reg");
    EXPECT_EQ(global.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << global;
    // The header and the value are matched as one string, so MachineGUID has to be the first value
    // of its section.
    EXPECT_NE(global.find("[HKEY_CURRENT_USER\\Software\\Qarn\\Tarvo\\1.5\\Global]\n\"MachineGUID\"=\""),
              std::string::npos)
        << global;
    platform::RegKey root;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, "Software\\Qarn\\Tarvo\\1.5", false, &root));
    bool profile = false;
    // A profile's key is recognised by its 32-character name; "Global", with 6, does not count.
    for (const auto& k : root.SubKeyNames()) profile = profile || k.size() == 32;
    EXPECT_TRUE(profile) << "a profile store was written";
}

TEST(TarvoProcess, StartupStaysHiddenUntilASecondStartBringsItUp) {
    testsupport::ScopedHome home;
    pid_t first = Start({"/startup"});
    ASSERT_GT(first, 0);
    // Absence cannot be polled for, so the window gets three seconds to appear before one look.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(FrameViewable()) << "/startup keeps the window hidden";

    pid_t second = Start({});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second), 0) << "the second start hands over and ends";
    EXPECT_TRUE(WaitFor(FrameViewable)) << "the hand-over brought the first instance's window up";

    kill(first, SIGTERM);
    // Status 0 shows that the program handled SIGTERM itself; the default action would give 143.
    EXPECT_EQ(WaitExit(first), 0);
}
