#include "support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/isolation.h"
#include "support/test_support.h"

extern char** environ;

namespace testsupport {

std::vector<std::pair<std::string, std::string>> HomeEnvironment(const std::string& home, const std::string& config,
                                                                 const std::string& data) {
    return {{"HOME", home}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"XDG_RUNTIME_DIR", home + "/run"}};
}

namespace {
// The value `name` will have in the program's environment ("" when none).
std::string LaunchValue(const ProgramLaunch& launch, const std::string& name) {
    for (const auto& [n, value] : launch.env) {
        if (n == name) return value;
    }
    for (const std::string& n : launch.unset) {
        if (n == name) return {};
    }
    const char* inherited = std::getenv(name.c_str());
    return inherited ? inherited : "";
}

// The program's runtime folder (its presence socket, the single-instance lock) is the test's
// own: made private when it is missing, and a folder the program would pass over for the
// shared one under /tmp is refused.
bool OwnRuntimeFolder(const ProgramLaunch& launch) {
    const std::string run = LaunchValue(launch, "XDG_RUNTIME_DIR");
    if (run.empty()) {
        std::fprintf(stderr, "%s: not started without a runtime folder of its own (XDG_RUNTIME_DIR)\n",
                     launch.exe.c_str());
        return false;
    }
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot make the runtime folder %s\n", launch.exe.c_str(), run.c_str());
        return false;
    }
    struct stat st{};
    if (stat(run.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "%s: the runtime folder %s is not private to this user\n", launch.exe.c_str(),
                     run.c_str());
        return false;
    }
    return true;
}
}  // namespace

pid_t SpawnProgram(const ProgramLaunch& launch) {
    if (!OwnRuntimeFolder(launch)) return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const auto& [name, value] : launch.env) dropped = dropped || entry.rfind(name + "=", 0) == 0;
        for (const std::string& name : launch.unset) dropped = dropped || entry.rfind(name + "=", 0) == 0;
        if (!dropped) env.push_back(entry);
    }
    for (const auto& [name, value] : launch.env) env.push_back(name + "=" + value);
    // A failed check of the toolkit's ends the program under test (it would only be logged in
    // a build for users), unless the test says otherwise.
    bool assert_given = false;
    const std::string fatal = std::string(kFatalToolkitAsserts) + "=";
    for (const std::string& entry : env) assert_given = assert_given || entry.rfind(fatal, 0) == 0;
    if (!assert_given) env.push_back(fatal + "1");
    // Each program's peer server looks for a free port from one of its own, not from the usual
    // port every Tarvo program on this machine starts at.
    if (LaunchValue(launch, "TARVO_PEER_PORT").empty())
        env.push_back("TARVO_PEER_PORT=" + std::to_string(UnusedLoopbackPort()));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = launch.exe;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{exe.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!launch.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, launch.output.c_str(),
                                         O_WRONLY | O_CREAT | (launch.append_output ? O_APPEND : O_TRUNC), 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

namespace {
int Decoded(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

int WaitForExit(pid_t pid, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return Decoded(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool ProgramProcess::Start(const ProgramLaunch& launch) {
    Kill();
    exit_ = -1;
    pid_ = SpawnProgram(launch);
    return pid_ > 0;
}

bool ProgramProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exit_ = Decoded(status);
    pid_ = -1;
    return false;
}

int ProgramProcess::WaitExit(int timeout_ms) {
    if (pid_ <= 0) return exit_;
    exit_ = WaitForExit(pid_, timeout_ms);
    pid_ = -1;
    return exit_;
}

void ProgramProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_ = Decoded(status);
    pid_ = -1;
}

std::vector<std::string> ProgramProcess::Windows(const std::string& pattern) const {
    if (pid_ <= 0) return {};
    std::string quoted = "'";
    for (char c : pattern) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // A window that goes while the search walks the tree (a tooltip, a web view's helper)
    // ends the search with an X error and no answer: the search is made again.
    for (int attempt = 0;; ++attempt) {
        const std::string output =
            CommandOutput("xdotool search --all --onlyvisible --pid " + std::to_string(pid_) + " --name " + quoted + " 2>&1");
        if (output.find("X Error") != std::string::npos && attempt < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::vector<std::string> ids;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
        }
        return ids;
    }
}

}  // namespace testsupport
