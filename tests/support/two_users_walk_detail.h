// The two-users walk's people and the helpers its steps use (tests/support/two_users_walk.h):
// each person's home and program, and the outside view of the programs: windows by title and
// geometry, screenshots read by tesseract, keys and clicks through xdotool, the profiles'
// databases read-only. For the walk's own steps and for roads of their own (Walk::RunRoad).
//
// Threading: one thread. The display is $DISPLAY; nothing else may type on it meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/presence.h"
#include "support/program_process.h"
#include "support/test_support.h"
#include "support/two_users_walk.h"

namespace two_users::walk {

namespace fs = std::filesystem;

long long NowMs();
// A text quoted for the shell, and what a shell command printed.
std::string Quote(const std::string& text);
std::string Shell(const std::string& command);
std::string Trimmed(std::string text);
std::string Lower(std::string text);
// One text from a database the program may hold open ("" when unreadable or no row), or a
// number (-1 when unreadable).
std::string Query(const std::string& file, const std::string& sql);
int QueryInt(const std::string& file, const std::string& sql);
// The user id the double gave `name` ("" before it made the account).
std::string GuidIn(const std::vector<std::string>& records, const std::string& name);

// Window geometry from xwininfo.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};
Geometry GeometryOf(const std::string& window);
// The text tesseract reads in a rectangle of a window; the same for one line of text.
std::string ReadText(const std::string& window, int x, int y, int width, int height);
std::string ReadLine(const std::string& window, int x, int y, int width, int height);
// The spread of grey levels in a rectangle of a window: near 0 for a flat background.
double Spread(const std::string& window, int x, int y, int width, int height);
// Raises a window, gives it the keyboard; keys, text and clicks as a person would.
void Focus(const std::string& window);
void Keys(const std::string& keys);
void Type(const std::string& text);
void Click(const std::string& window, int x, int y, int count = 1);
// A right click.
void RightClick(const std::string& window, int x, int y);

// Places in a main window at its default size: the contact pane, its inbox link, the other's
// row in the contact tree (first under Online) and the row of his first album below it, the
// first thumbnail cell, the content area and the title strip over it.
constexpr int kContactPaneX = 675, kContactPaneY = 65, kContactPaneW = 215, kContactPaneH = 420;
constexpr int kInboxLinkX = 742, kInboxLinkY = 147;
constexpr int kBobRowX = 741, kBobRowY = 200, kFirstAlbumX = 770, kFirstAlbumY = 222;
constexpr int kFirstCellX = 303, kFirstCellY = 178;
constexpr int kContentX = 245, kContentY = 102, kContentW = 410, kContentH = 352;
constexpr int kTitleStripY = 68, kTitleStripH = 20;

// One person: a throw-away home with the program beside the service's CA, the program's process
// and the windows it shows.
class Person {
  public:
    Person(const std::string& name, const WalkSetup& setup)
        : name_(name), password_("pw-" + name + "-7"), home_(setup.work_dir + "/" + name) {
        std::error_code ec;
        fs::create_directories(home_ + "/program", ec);
        fs::create_directories(home_ + "/.config/Qarn/Tarvo/1.5", ec);
        fs::create_directories(home_ + "/.local/share", ec);
        fs::create_directories(home_ + "/run", ec);
        fs::permissions(home_ + "/run", fs::perms::owner_all, ec);
        exe_ = home_ + "/program/tarvo";
        fs::create_hard_link(setup.program, exe_, ec);
        if (ec) fs::copy_file(setup.program, exe_, fs::copy_options::overwrite_existing, ec);
        fs::copy_file(setup.ca_file, home_ + "/program/ca-bundle.crt", fs::copy_options::overwrite_existing, ec);
        // The user guide ships beside the program.
        fs::copy_file(fs::path(setup.program).parent_path() / "UserGuide.html", home_ + "/program/UserGuide.html",
                      fs::copy_options::overwrite_existing, ec);
        // The service's addresses, as a person trying the double sets them (README).
        std::ofstream global(home_ + "/.config/Qarn/Tarvo/1.5/global.reg");
        global << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Qarn\\Tarvo\\1.5\\Global]\n"
               << "\"NetworkDirectoryURL\"=\"" << setup.service_url << "/nd\"\n"
               << "\"ServerURL\"=\"" << setup.service_url << "/msh\"\n";
    }
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    pid_t pid() const { return program_.pid(); }

    // Starts the program (or, with arguments, a second start that hands them over); the
    // process id, -1 when it could not start. A second start is the caller's to reap.
    pid_t Start(const std::vector<std::string>& args = {}) {
        testsupport::ProgramLaunch launch;
        launch.exe = exe_;
        launch.args = args;
        launch.env = testsupport::HomeEnvironment(home_, home_ + "/.config", home_ + "/.local/share");
        launch.unset = {"DBUS_SESSION_BUS_ADDRESS"};  // no desktop keyring: all stays here
        // Under the address sanitizer an abort (a failed check of the C library's) prints the
        // aborting thread's stack into the output the walk keeps.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            launch.env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":handle_abort=1");
        launch.output = home_ + (args.empty() ? "/output.txt" : "/second-start.txt");
        launch.append_output = true;
        if (!args.empty()) return testsupport::SpawnProgram(launch);
        main_.clear();
        return program_.Start(launch) ? program_.pid() : -1;
    }
    bool Running() { return program_.Running(); }
    int exit_code() const { return program_.exit_code(); }
    // A close request, as a second start or the session would send it.
    bool RequestClose() { return CSystemPresence("Tarvo2", home_ + "/run").SendCloseRequest(); }
    void Kill() { program_.Kill(); }
    void Leave() { program_.Leave(); }

    // Shown top-level windows of this program with exactly this title, newest last.
    std::vector<std::string> Windows(const std::string& title) const { return program_.Windows("^" + title + "$"); }
    std::string Window(const std::string& title) const {
        const auto all = Windows(title);
        return all.empty() ? std::string() : all.back();
    }
    // The main window: titled "Tarvo" like the message boxes, told from them by its size.
    std::string MainWindow() {
        if (!main_.empty() && GeometryOf(main_).viewable) return main_;
        for (const std::string& w : Windows("Tarvo")) {
            if (GeometryOf(w).width >= 800) return main_ = w;
        }
        return {};
    }

    // The profile's files, once the account exists.
    std::string Database() const {
        std::error_code ec;
        const std::string root = home_ + "/.local/share/Qarn/Tarvo Database";
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->path().filename() == "tarvo.db") return it->path().string();
        }
        return {};
    }
    std::string SettingsFile() const {
        std::error_code ec;
        for (auto it = fs::directory_iterator(home_ + "/.config/Qarn/Tarvo/1.5", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (file.size() == 36 && file.substr(32) == ".reg") return it->path().string();
        }
        return {};
    }
    std::string Printed() const { return Shell("tail -c 3000 " + Quote(home_ + "/output.txt") + " 2>/dev/null"); }

  private:
    std::string name_, password_, home_, exe_, main_;
    testsupport::ProgramProcess program_;
};


}  // namespace two_users::walk
