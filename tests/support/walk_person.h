// One person of a walk (tests/support/two_users_walk.h, one_user_walk.h): a throw-away home
// with the program beside the service's CA and the service's addresses in the global settings,
// the program's process, the windows it shows and the files it keeps. Every check is made from
// outside the program. Also the walks' step driver (waits, records, screenshots, a failed
// step's traces).
//
// Threading: one thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/program_process.h"

namespace walk {

struct PersonSetup {
    std::string program;      // the tarvo program, copied or linked into the home
    std::string ca_file;      // the service's CA, which the program then trusts
    std::string service_url;  // the service's base address, such as "https://127.0.0.1:8443"
    std::string work_dir;     // the home is made below it
};

class Person {
  public:
    Person(const std::string& name, const PersonSetup& setup);

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    pid_t pid() const { return program_.pid(); }
    // Set in the program's environment at each start, over the test's own.
    void SetEnvironment(const std::string& name, const std::string& value);

    // Starts the program (or, with arguments, a second start that hands them over); the
    // process id, -1 when it could not start. A second start is the caller's to reap.
    pid_t Start(const std::vector<std::string>& args = {});
    bool Running() { return program_.Running(); }
    int exit_code() const { return program_.exit_code(); }
    // A close request, as a second start or the session would send it.
    bool RequestClose();
    void Kill() { program_.Kill(); }
    void Leave() { program_.Leave(); }

    // Shown top-level windows of this program with exactly this title, newest last.
    std::vector<std::string> Windows(const std::string& title) const { return program_.Windows("^" + title + "$"); }
    std::string Window(const std::string& title) const;
    // The main window: titled "Tarvo" like the message boxes, told from them by its size.
    std::string MainWindow();
    // A shown "Tarvo" window that is not the main window (a message box, a question).
    std::string BoxWindow();

    // The profile's database and settings file, once the account exists ("" before).
    std::string Database() const;
    std::string SettingsFile() const;
    // What the program printed (its last 3000 bytes).
    std::string Printed() const;

  private:
    std::string name_, password_, home_, exe_, main_;
    std::vector<std::pair<std::string, std::string>> env_;
    testsupport::ProgramProcess program_;
};

// The outcome of one step of a walk: its name, and unless it held, what failed; a skipped step
// says why.
struct StepOutcome {
    std::string name;
    bool ok = false;
    bool skipped = false;
    std::string detail;
};

// What every step of a walk needs: waits with the step's deadline, the service's records,
// progress lines, numbered screenshots, and a step run that keeps the traces of a failure.
class StepDriver {
  public:
    struct Setup {
        std::string out_dir;  // a screenshot per step is kept here ("" for none)
        // The service's records, one line each (testsupport::ServiceDouble::Records).
        std::function<std::vector<std::string>()> records;
        std::function<void(const std::string&)> say;  // progress, one line at a time
        // How long one wait of a step may take before the step fails, in milliseconds.
        int step_ms = 60000;
    };
    explicit StepDriver(Setup setup) : setup_(std::move(setup)) {}

    // Waits for `cond`; each wait has the whole deadline from its own start (a step is a row
    // of waits, and the walk's own work between them, OCR and xdotool, takes time too).
    bool Wait(const std::function<bool()>& cond) const;
    // How many of the service's records equal `record`.
    int Count(const std::string& record) const;
    std::vector<std::string> Records() const;
    void Say(const std::string& line) const;
    // The whole display as "<NN>-<name>.png" in the out folder.
    void Shoot(const std::string& name);
    // Runs a step: says its number and name, how long it took, and on failure keeps the
    // traces of `people` (KeepFailureTraces) and adds their note to the outcome.
    StepOutcome RunStep(const std::string& name, int index, const std::function<bool(std::string*)>& body,
                        const std::vector<Person*>& people);

  private:
    Setup setup_;
    int shot_ = 0;
};

// The user id the service double gave `name` in its records ("" before it made the account).
std::string GuidIn(const std::vector<std::string>& records, const std::string& name);

// After a failed step: in `out_dir` (nothing there when empty) the screen as the step left it,
// each person's main window raised in turn, each program's output, database and thread stacks,
// and the service's records; `say` gets each program's windows and output. Returns the note
// for the step's report (the screenshots' names).
std::string KeepFailureTraces(const std::string& out_dir, const std::vector<Person*>& people,
                              const std::vector<std::string>& records,
                              const std::function<void(const std::string&)>& say);

}  // namespace walk
