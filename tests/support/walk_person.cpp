#include "support/walk_person.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    fs::create_hard_link(setup.program, exe_, ec);
    if (ec) fs::copy_file(setup.program, exe_, fs::copy_options::overwrite_existing, ec);
    fs::copy_file(setup.ca_file, home_ + "/program/ca-bundle.crt", fs::copy_options::overwrite_existing, ec);
    // The service's addresses, as a person trying the double sets them (docs/DEVELOPING.md).
    std::ofstream global(home_ + "/.config/Qarn/Tarvo/1.5/global.reg");
    global << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Qarn\\Tarvo\\1.5\\Global]\n"
           << "\"NetworkDirectoryURL\"=\"" << setup.service_url << "/nd\"\n"
           << "\"ServerURL\"=\"" << setup.service_url << "/msh\"\n";
}

void Person::SetEnvironment(const std::string& name, const std::string& value) {
    for (auto& [n, v] : env_) {
        if (n == name) {
            v = value;
            return;
        }
    }
    env_.emplace_back(name, value);
}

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
    launch.output = home_ + (args.empty() ? "/output.txt" : "/second-start.txt");
    launch.append_output = true;
    if (!args.empty()) return testsupport::SpawnProgram(launch);
    main_.clear();
    return program_.Start(launch) ? program_.pid() : -1;
}

bool Person::RequestClose() { return CSystemPresence("Tarvo2", home_ + "/run").SendCloseRequest(); }

std::string Person::Window(const std::string& title) const {
    const auto all = Windows(title);
    return all.empty() ? std::string() : all.back();
}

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
        if (w != main && screen::GeometryOf(w).width < 800) return w;
    }
    return {};
}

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
        if (file.size() == 36 && file.substr(32) == ".reg") return it->path().string();
    }
    return {};
}

std::string Person::Printed() const {
    return screen::Shell("tail -c 3000 " + screen::Quote(home_ + "/output.txt") + " 2>/dev/null");
}

std::string GuidIn(const std::vector<std::string>& records, const std::string& name) {
    const std::string prefix = "user " + name + " ";
    std::string guid;
    for (const std::string& line : records) {
        if (line.rfind(prefix, 0) == 0) guid = line.substr(prefix.size());
    }
    return guid;
}

}  // namespace walk
