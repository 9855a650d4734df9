// A program a test starts as a separate process and watches from outside: started with an
// environment of its own (a throw-away home), its output kept in a file, its windows found by
// process id and title, ended by a close request the caller sends or killed and reaped here.
// The two-users tests (tests/support/two_users.h) and the two-users walk
// (tests/support/two_users_walk.cpp) start their programs through it.
//
// Threading: one thread per object.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Set for every program started here (unless the launch sets it): the program aborts on a failed
// check of the toolkit's instead of only logging it, so that the test sees it.
inline constexpr const char* kFatalToolkitAsserts = "TARVO_FATAL_TOOLKIT_ASSERTS";

struct ProgramLaunch {
    std::string exe;
    std::vector<std::string> args;
    // Set in the program's environment, over the test's own values of the same names.
    std::vector<std::pair<std::string, std::string>> env;
    // Left out of the program's environment.
    std::vector<std::string> unset;
    // Standard output and error both go to this file ("" keeps the test's own).
    std::string output;
    bool append_output = false;
};

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of a program living in `home`: one
// program per home, as its presence socket lives in the runtime folder (`home`/run).
std::vector<std::pair<std::string, std::string>> HomeEnvironment(const std::string& home, const std::string& config,
                                                                 const std::string& data);

// Starts a program the caller reaps; its process id, -1 when it could not start.
pid_t SpawnProgram(const ProgramLaunch& launch);

// The exit status of `pid` (128 + the signal when one ended it), or -1 when it did not end
// within `timeout_ms` (it is then killed and reaped).
int WaitForExit(pid_t pid, int timeout_ms);

class ProgramProcess {
  public:
    ProgramProcess() = default;
    ~ProgramProcess() { Kill(); }  // a program still running when its test ends is killed
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts the program; false when it could not start. A program this object still runs is
    // killed first.
    bool Start(const ProgramLaunch& launch);
    pid_t pid() const { return pid_; }
    // Reaps the program once it ended: false from then on, and exit_code() tells how.
    bool Running();
    // The exit status after the end (128 + the signal when one ended it), -1 before.
    int exit_code() const { return exit_; }
    // Waits for the end (see WaitForExit); the exit status, -1 when it had to be killed.
    int WaitExit(int timeout_ms);
    // Ends the program at once, as a crash or a pulled plug would, and reaps it.
    void Kill();
    // Forgets the program, which keeps running (for a person to look at).
    void Leave() { pid_ = -1; }

    // The X ids of this program's shown windows whose title matches `pattern` (a regular
    // expression, as xdotool takes it), in the order xdotool lists them.
    std::vector<std::string> Windows(const std::string& pattern) const;

  private:
    pid_t pid_ = -1;
    int exit_ = -1;
};

}  // namespace testsupport
