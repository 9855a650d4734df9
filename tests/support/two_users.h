// Two users' programs on one machine, for the process tests: each in a temporary home of its
// own, beside the service double's CA, on a seeded profile, started and closed from outside;
// with small helpers to read their databases and to see their windows.
#pragma once

#include <sys/types.h>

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
#include "support/program_process.h"
#include "support/seeded_profile.h"
#include "support/service_double.h"
#include "support/test_support.h"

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
inline int ExitStatus(pid_t pid, int timeout_ms = 30000) { return testsupport::WaitForExit(pid, timeout_ms); }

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
        // Two programs on one machine find each other on the local network and offer to add the
        // other in a modal dialog; these tests are not about that offer (the two-users walk is),
        // so it stays off unless a test asks for it.
        seed_.numbers.emplace("SearchLocalNetwork", 0);
        ok_ = testsupport::SeedProfile(seed_, &profile_, &error_);
        const std::string folder = home_.home() + "/program";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        exe_ = folder + "/tarvo";
        std::filesystem::create_hard_link(TARVO_BINARY, exe_, ec);
        if (ec) std::filesystem::copy_file(TARVO_BINARY, exe_, ec);
        std::filesystem::copy_file(service.CaFile(), folder + "/ca-bundle.crt", ec);
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const testsupport::SeededProfile& profile() const { return profile_; }
    const std::string& home() const { return home_.home(); }

    // Starts the program with this user's home as its environment; what it prints stays in
    // its home, to read when a test fails.
    bool Start() {
        testsupport::ProgramLaunch launch;
        launch.exe = exe_;
        launch.env = testsupport::HomeEnvironment(home_.home(), home_.config(), home_.data());
        launch.output = home_.home() + "/output.txt";
        return program_.Start(launch);
    }
    pid_t pid() const { return program_.pid(); }
    // What the program printed (its last `max` bytes).
    std::string Printed(std::size_t max = 4000) const {
        std::string text = Output("tail -c " + std::to_string(max) + " '" + home_.home() + "/output.txt' 2>/dev/null");
        return text;
    }
    // Ends the program at once, as a crash or a pulled plug would.
    void Kill() { program_.Kill(); }
    // The X id of this program's visible main window ("" while none), found by its process.
    std::string MainWindow() const {
        const auto all = program_.Windows("^Tarvo");
        return all.empty() ? std::string() : all.front();
    }
    // The X ids of this program's shown windows whose title matches `pattern`.
    std::vector<std::string> Windows(const std::string& pattern) const { return program_.Windows(pattern); }
    bool Running() { return program_.Running(); }
    // A close request, as a second start or the session would send it; the exit status.
    int Close() {
        if (program_.pid() <= 0) return -1;
        if (!CSystemPresence("Tarvo2", home_.home() + "/run").SendCloseRequest()) return -2;
        return program_.WaitExit(30000);
    }

  private:
    testsupport::ScopedHome home_;
    testsupport::ProfileSeed seed_;
    testsupport::SeededProfile profile_;
    bool ok_ = false;
    std::string error_;
    std::string exe_;
    testsupport::ProgramProcess program_;  // last: killed before the home goes
};

inline int Requests(testsupport::ServiceDouble& service, const std::string& element) {
    return service.CountRequests(element);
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
