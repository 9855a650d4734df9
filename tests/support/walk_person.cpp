/*
 * Runs the program under test as several people on one screen and collects evidence when a step of
 * the walk fails. A Person prepares a home directory with its own copy of the program and its
 * settings, starts the program there, and then finds its windows and files. StepDriver runs the
 * steps, waits for conditions up to a time limit and reports progress. When a step fails, RunStep
 * calls KeepFailureTraces while the programs are still as the step left them.
 */
#include "support/walk_person.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/presence.h"
#include "support/screen_checks.h"
#include "support/test_support.h"

namespace walk {

namespace fs = std::filesystem;

Person::Person(const std::string& name, const PersonSetup& setup)
    : name_(name), password_("pw-" + name + "-7"), home_(setup.work_dir + "/" + name) {
    std::error_code ec;
    fs::create_directories(home_ + "/program", ec);
    fs::create_directories(home_ + "/.config/Qarn/Tarvo/1.5", ec);
    fs::create_directories(home_ + "/.local/share", ec);
    fs::create_directories(home_ + "/run", ec);
    fs::permissions(home_ + "/run", fs::perms::owner_all, ec);
    exe_ = home_ + "/program/tarvo";
    // A link takes no extra disk space but works within one file system; when it cannot be made,
    // the program is copied instead.
    fs::create_hard_link(setup.program, exe_, ec);
    if (ec) fs::copy_file(setup.program, exe_, fs::copy_options::overwrite_existing, ec);
    fs::copy_file(setup.ca_file, home_ + "/program/ca-bundle.crt", fs::copy_options::overwrite_existing, ec);
    // The user guide ships beside the program.
    fs::copy_file(fs::path(setup.program).parent_path() / "UserGuide.html", home_ + "/program/UserGuide.html",
                  fs::copy_options::overwrite_existing, ec);
    // The service's addresses, as a person trying the double sets them (docs/DEVELOPING.md).
    std::ofstream global(home_ + "/.config/Qarn/Tarvo/1.5/global.reg");
    global << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Qarn\\Tarvo\\1.5\\Global]\n"
           << "\"NetworkDirectoryURL\"=\"" << setup.service_url << "/nd\"\n"
           << "\"ServerURL\"=\"" << setup.service_url << "/msh\"\n";
}

// Setting a name again replaces its value and adds no second entry. Start copies the list into the
// launch, so a change does not reach a program that is already running.
void Person::SetEnvironment(const std::string& name, const std::string& value) {
    for (auto& [n, v] : env_) {
        if (n == name) {
            v = value;
            return;
        }
    }
    env_.emplace_back(name, value);
}

// Without arguments this starts the person's main program, which program_ keeps track of. With
// arguments it spawns a further process beside it and hands back what SpawnProgram returns,
// leaving program_ and the remembered window alone.
pid_t Person::Start(const std::vector<std::string>& args) {
    testsupport::ProgramLaunch launch;
    launch.exe = exe_;
    launch.args = args;
    launch.env = testsupport::HomeEnvironment(home_, home_ + "/.config", home_ + "/.local/share");
    launch.env.insert(launch.env.end(), env_.begin(), env_.end());
    launch.unset = {"DBUS_SESSION_BUS_ADDRESS"};  // no desktop keyring: all stays here
    // Under the address sanitizer an abort (a failed check of the C library's) prints the
    // aborting thread's stack into the output the walk keeps.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        launch.env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":handle_abort=1");
    // The second start writes to a file of its own, so Printed() shows the main program's output
    // alone. Appending keeps what earlier runs printed.
    launch.output = home_ + (args.empty() ? "/output.txt" : "/second-start.txt");
    launch.append_output = true;
    if (!args.empty()) return testsupport::SpawnProgram(launch);
    // The remembered window belongs to the previous run, so it has to be looked up afresh.
    main_.clear();
    return program_.Start(launch) ? program_.pid() : -1;
}

bool Person::RequestClose() { return CSystemPresence("Tarvo2", home_ + "/run").SendCloseRequest(); }

std::string Person::Window(const std::string& title) const {
    const auto all = Windows(title);
    return all.empty() ? std::string() : all.back();
}

// The main window and its boxes can share a title, so width tells them apart: at least 800 pixels
// is the main window. Once found, it is remembered for as long as it is viewable, whatever its
// width becomes.
std::string Person::MainWindow() {
    if (!main_.empty() && screen::GeometryOf(main_).viewable) return main_;
    for (const std::string& w : Windows("Tarvo")) {
        if (screen::GeometryOf(w).width >= 800) return main_ = w;
    }
    return {};
}

std::string Person::BoxWindow() {
    const std::string main = MainWindow();
    for (const std::string& w : Windows("Tarvo")) {
        // The comparison with main matters when the main window has been narrowed: at 700 pixels
        // it is still the remembered one and would otherwise pass for a box.
        if (w != main && screen::GeometryOf(w).width < 800) return w;
    }
    return {};
}

// Searches the whole tree and returns the first match. A missing directory sets ec, so the loop
// does not run and the result is empty, as before the program has made its database.
std::string Person::Database() const {
    std::error_code ec;
    const std::string root = home_ + "/.local/share/Qarn/Tarvo Database";
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == "tarvo.db") return it->path().string();
    }
    return {};
}

std::string Person::SettingsFile() const {
    std::error_code ec;
    for (auto it = fs::directory_iterator(home_ + "/.config/Qarn/Tarvo/1.5", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // 36 is a name of 32 characters plus the four of .reg, which passes over global.reg with
        // its 10. The size is checked first because substr(32) throws on a shorter name.
        if (file.size() == 36 && file.substr(32) == ".reg") return it->path().string();
    }
    return {};
}

std::string Person::Printed() const {
    return screen::Shell("tail -c 3000 " + screen::Quote(home_ + "/output.txt") + " 2>/dev/null");
}

namespace {
// The steady clock does not jump when the system time is set, so deadlines and durations hold.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// The condition is tested before the deadline, so it gets a last look after the final sleep. With
// step_ms at 1000 and a quick condition, the tests fall at about 0, 150 and so on up to 1050 ms,
// where it gives up. A slow condition lengthens the wait, since nothing interrupts it.
bool StepDriver::Wait(const std::function<bool()>& cond) const {
    const long long deadline = NowMs() + setup_.step_ms;
    while (true) {
        if (cond()) return true;
        if (NowMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

std::vector<std::string> StepDriver::Records() const {
    return setup_.records ? setup_.records() : std::vector<std::string>{};
}

// Counts lines equal to the whole record; a line that merely contains it does not count.
int StepDriver::Count(const std::string& record) const {
    const std::vector<std::string> lines = Records();
    return static_cast<int>(std::count(lines.begin(), lines.end(), record));
}

void StepDriver::Say(const std::string& line) const {
    if (setup_.say) setup_.say(line);
}

void StepDriver::Shoot(const std::string& name) {
    if (setup_.out_dir.empty()) return;
    char prefix[16];
    // The number keeps the pictures in the order they were taken: when shot_ becomes 7, the name
    // invite gives 07-invite.png.
    std::snprintf(prefix, sizeof prefix, "%02d-", ++shot_);
    screen::SaveScreen(setup_.out_dir + "/" + prefix + name + ".png");
}

StepOutcome StepDriver::RunStep(const std::string& name, int index,
                                const std::function<bool(std::string*)>& body,
                                const std::vector<Person*>& people) {
    StepOutcome outcome;
    outcome.name = name;
    Say("step " + std::to_string(index) + ": " + name);
    const long long started = NowMs();
    outcome.ok = body(&outcome.detail);
    char took[64];
    std::snprintf(took, sizeof took, "  %s after %.1f s", outcome.ok ? "held" : "failed",
                  (NowMs() - started) / 1000.0);
    Say(took);
    // The records are fetched again here, so the kept file shows them as they stood after the
    // failure. The returned note joins whatever detail the body wrote.
    if (!outcome.ok) outcome.detail += KeepFailureTraces(setup_.out_dir, people, Records(), setup_.say);
    return outcome;
}

// The space after the name keeps ann from matching a record for anna. If a name occurs more than
// once the last record wins, and with none the result is empty.
std::string GuidIn(const std::vector<std::string>& records, const std::string& name) {
    const std::string prefix = "user " + name + " ";
    std::string guid;
    for (const std::string& line : records) {
        if (line.rfind(prefix, 0) == 0) guid = line.substr(prefix.size());
    }
    return guid;
}

// Each half is optional: without out_dir no files are written and the note stays empty, and
// without say nothing is reported. File errors go into ec and are passed over, so one missing file
// does not cost the other traces.
std::string KeepFailureTraces(const std::string& out_dir, const std::vector<Person*>& people,
                              const std::vector<std::string>& records,
                              const std::function<void(const std::string&)>& say) {
    std::string note;
    if (!out_dir.empty()) {
        // The screen as the step left it (a box or form in front tells more than the main
        // windows behind it), then each program as it stood, raised in turn.
        screen::SaveScreen(out_dir + "/failed-screen.png");
        note = " (screenshots";
        for (Person* p : people) {
            const std::string w = p->MainWindow();
            if (w.empty()) continue;
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            screen::SaveScreen(out_dir + "/failed-" + p->name() + ".png");
            note += " failed-" + p->name() + ".png";
        }
        note += ")";
        // The homes go with the run: each program's output and database are kept beside the
        // screenshots, so that what the program made of the step can be read afterwards.
        std::error_code ec;
        for (Person* p : people) {
            fs::copy_file(p->home() + "/output.txt", out_dir + "/failed-" + p->name() + "-output.txt",
                          fs::copy_options::overwrite_existing, ec);
            const std::string db = p->Database();
            // SQLite can hold recent commits in the -wal file until a checkpoint, so the database
            // file alone might lack the very changes the step made.
            for (const char* part : {"", "-wal", "-shm"}) {
                if (!db.empty() && fs::exists(db + part, ec))
                    fs::copy_file(db + part, out_dir + "/failed-" + p->name() + ".db" + part,
                                  fs::copy_options::overwrite_existing, ec);
            }
        }
        // Where each running program's threads stand (gdb attaches for a moment).
        for (Person* p : people) {
            if (!p->Running()) continue;
            // Batch mode makes gdb leave after its commands, and the program then runs on. The
            // error output goes into the same file, so a refused attach can be read there.
            std::ofstream(out_dir + "/failed-" + p->name() + "-stacks.txt")
                << screen::Shell("gdb -p " + std::to_string(p->pid()) +
                                 " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1");
        }
        std::ofstream kept(out_dir + "/failed-service-records.txt");
        for (const std::string& line : records) kept << line << "\n";
    }
    if (say) {
        for (Person* p : people) {
            std::string shown;
            // The pattern takes in windows of any title, so an unexpected box is listed too.
            for (const std::string& w : p->Windows(".*")) {
                const screen::Geometry g = screen::GeometryOf(w);
                shown += "  window " + w + " \"" + screen::TitleOf(w) + "\" " + std::to_string(g.width) +
                         "x" + std::to_string(g.height) + "\n";
            }
            say(p->name() +
                (p->Running() ? "'s program runs, showing:\n" + shown
                              : "'s program has ended (" + std::to_string(p->exit_code()) + ")\n") +
                p->name() + "'s program printed:\n" + p->Printed());
        }
    }
    return note;
}

}  // namespace walk
