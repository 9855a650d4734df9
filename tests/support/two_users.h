// Two users' programs on one machine, for the process tests: each in a temporary home of its
// own, beside the service double's CA, on a seeded profile, started and closed from outside;
// with small helpers to read their databases and to see their windows.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/presence.h"
#include "support/seeded_profile.h"
#include "support/service_double.h"
#include "support/test_support.h"

extern char** environ;

namespace two_users {


inline bool WaitUntil(const std::function<bool()>& cond, int timeout_ms = 30000) { return testsupport::WaitUntil(cond, timeout_ms); }
inline std::string Output(const std::string& command) { return testsupport::CommandOutput(command); }


// The whole test display, kept when TARVO_SCREENSHOT_DIR names a folder.
inline void ShootScreen(const std::string& name) {
    const char* dir = std::getenv("TARVO_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    Output("import -window root '" + std::string(dir) + "/" + name + ".png' 2>/dev/null");
}

// Exit status, or -1 when the process did not end in time (it is then killed).
inline int ExitStatus(pid_t pid, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// One user's program: a temporary home (the environment points at it while this object is the
// innermost), the program beside the service double's CA (which it then trusts in place of
// the system's store), and its seeded profile.
class User {
  public:
    User(testsupport::ServiceDouble& service, testsupport::ProfileSeed seed) : seed_(std::move(seed)) {
        seed_.password = "secret";
        seed_.auto_login = true;
        seed_.global_texts["NetworkDirectoryURL"] = service.DirectoryUrl();
        seed_.global_texts["ServerURL"] = service.ServerUrl();
        ok_ = testsupport::SeedProfile(seed_, &profile_, &error_);
        const std::string folder = home_.home() + "/program";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        exe_ = folder + "/tarvo";
        std::filesystem::create_hard_link(TARVO_BINARY, exe_, ec);
        if (ec) std::filesystem::copy_file(TARVO_BINARY, exe_, ec);
        std::filesystem::copy_file(service.CaFile(), folder + "/ca-bundle.crt", ec);
    }
    ~User() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const testsupport::SeededProfile& profile() const { return profile_; }
    const std::string& home() const { return home_.home(); }

    // Starts the program with this user's home as its environment.
    bool Start() {
        const std::vector<std::pair<std::string, std::string>> vars = {
            {"HOME", home_.home()},
            {"XDG_CONFIG_HOME", home_.config()},
            {"XDG_DATA_HOME", home_.data()},
            {"XDG_RUNTIME_DIR", home_.home() + "/run"}};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const auto& [name, value] : vars) replaced = replaced || std::string(*e).rfind(name + "=", 0) == 0;
            if (!replaced) env.push_back(*e);
        }
        for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe_.data(), nullptr};
        // What the program prints stays in its home, to read when a test fails.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = home_.home() + "/output.txt";
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const bool started = posix_spawn(&pid_, exe_.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    pid_t pid() const { return pid_; }
    // What the program printed (its last `max` bytes).
    std::string Printed(std::size_t max = 4000) const {
        std::string text = Output("tail -c " + std::to_string(max) + " '" + home_.home() + "/output.txt' 2>/dev/null");
        return text;
    }
    // Ends the program at once, as a crash or a pulled plug would.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // The X id of this program's visible main window ("" while none), found by its process.
    std::string MainWindow() const {
        if (pid_ <= 0) return {};
        std::string id = Output("xdotool search --all --onlyvisible --pid " + std::to_string(pid_) +
                                " --name '^Tarvo' 2>/dev/null | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    bool Running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    // A close request, as a second start or the session would send it; the exit status.
    int Close() {
        if (pid_ <= 0) return -1;
        if (!CSystemPresence("Tarvo2", home_.home() + "/run").SendCloseRequest()) return -2;
        const int code = ExitStatus(pid_);
        pid_ = -1;
        return code;
    }

  private:
    testsupport::ScopedHome home_;
    testsupport::ProfileSeed seed_;
    testsupport::SeededProfile profile_;
    bool ok_ = false;
    std::string error_;
    std::string exe_;
    pid_t pid_ = -1;
};

inline int Requests(testsupport::ServiceDouble& service, const std::string& element) {
    int n = 0;
    for (const auto& r : service.server().Requests()) n += r.body.find("<" + element + ">") != std::string::npos;
    return n;
}

// A single number from a database file the running program may hold open; -1 when unreadable.
inline int Query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

inline bool Exec(const std::string& file, const std::string& sql, std::string* error) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
    char* message = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error) *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

// The service double with a ping every second, so that queued actions arrive quickly.
inline void PingEverySecond(testsupport::ServiceDouble& service) {
    std::string directory = service.DefaultDirectory();
    const std::string ping = "<Ping>60</Ping>";
    const std::size_t at = directory.find(ping);
    if (at != std::string::npos) directory.replace(at, ping.size(), "<Ping>1</Ping>");
    service.SetDirectory(directory);
}

inline bool MainWindowShown() {
    return Output("xwininfo -name Tarvo 2>/dev/null").find("Map State: IsViewable") != std::string::npos;
}

// Every thread's stack of a running program (gdb attaches for a moment), for the report of a
// program that did not answer or end in time; gdb's own message when it cannot attach.
inline std::string ThreadStacks(pid_t pid) {
    return Output("gdb -p " + std::to_string(pid) + " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 40' 2>&1");
}

}  // namespace two_users
