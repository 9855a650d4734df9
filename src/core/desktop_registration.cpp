#include "core/desktop_registration.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/autostart.h"
#include "platform/registry.h"
#include "platform/xdg.h"

extern char** environ;

namespace core {
namespace {

std::string EntryPath(const std::string& data) {
    return data + "/applications/tarvo.desktop";
}
std::string MimePath(const std::string& data) {
    return data + "/mime/packages/tarvo.xml";
}


bool RemoveFile(const std::string& path, std::string* err) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    if (err) *err = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
}

class SpawnTools : public IDesktopTools {
  public:
    bool Run(const std::vector<std::string>& argv) override {
        if (argv.empty()) return false;
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (r < 0 && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

}  // namespace

IDesktopTools* RealDesktopTools() {
    static SpawnTools tools;
    return &tools;
}

std::string DesktopEntryText(const std::string& program_path) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvo\n"
           "Comment=Share picture albums with your contacts\n"
           "Exec=" +
           platform::DesktopExecArgument(program_path) +
           " %f\n"
           "Terminal=false\n"
           "Categories=Graphics;Photography;Network;\n"
           "MimeType=" +
           std::string(kTarvoDocumentMimeType) + ";\n";
}

std::string MimeTypesText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           std::string(kTarvoDocumentMimeType) +
           "\">\n"
           "    <comment>Tarvo invitation or package document</comment>\n"
           "    <sub-class-of type=\"application/xml\"/>\n"
           "    <glob pattern=\"*.tro\"/>\n"
           "  </mime-type>\n"
           "  <mime-type type=\"" +
           std::string(kTarvoPackageMimeType) +
           "\">\n"
           "    <comment>Tarvo package</comment>\n"
           "    <glob pattern=\"*.trv\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

bool UpdateDesktopRegistration(bool on, const DesktopRegistration& where, std::string* err) {
    const std::string entry = EntryPath(where.data_home);
    const std::string mime = MimePath(where.data_home);
    bool ok;
    if (on) {
        ok = platform::WriteFileAtomically(entry, DesktopEntryText(where.program_path), 0644, err) &&
             platform::WriteFileAtomically(mime, MimeTypesText(), 0644, err);
    } else {
        bool entry_gone = RemoveFile(entry, err);
        ok = RemoveFile(mime, err) && entry_gone;
    }
    // The caches are refreshed whatever happened: a half-done change is better known.
    if (where.tools) {
        where.tools->Run({"update-desktop-database", "-q", where.data_home + "/applications"});
        where.tools->Run({"update-mime-database", where.data_home + "/mime"});
    }
    return ok;
}

bool RegisterWithDesktop(std::string* err) {
    return UpdateDesktopRegistration(
        true, {platform::XdgDataHome(), platform::ProgramPath(), RealDesktopTools()}, err);
}

bool UnregisterFromDesktop(std::string* err) {
    return UpdateDesktopRegistration(
        false, {platform::XdgDataHome(), platform::ProgramPath(), RealDesktopTools()}, err);
}

}  // namespace core
