/*
 * Puts the program's desktop entry, MIME description and icons into a data folder, or takes them
 * out again, and then runs the desktop's cache tools. Registering and unregistering share
 * UpdateDesktopRegistration, which gets its paths and its tool runner from the DesktopRegistration
 * passed in, so it can work on another folder with another runner. One icon filter serves both
 * copying and removal. The file steps alone decide the returned result; what the tools return is
 * ignored.
 */
#include "core/desktop_registration.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/autostart.h"
#include "platform/child_spawn.h"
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

// The program's own icons in a hicolor tree: "tarvo" and "tarvo-<state>", PNG or SVG, in
// <size>/<context>/. Anything else in the tree is not ours.
bool IsProgramIcon(const std::filesystem::path& p) {
    // The name must match exactly, since this test also picks the files to delete:
    // "tarvo-busy.svg" splits into "tarvo-busy" and ".svg" and passes, while "tarvo.png.bak" has
    // the extension ".bak" and does not.
    const std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    return (ext == ".png" || ext == ".svg") &&
           (stem == "tarvo" || stem == "tarvo-online" || stem == "tarvo-offline" || stem == "tarvo-busy");
}

// The program's icons under `root`, relative to it ("48x48/apps/tarvo.png").
std::vector<std::string> ProgramIconsUnder(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) return found;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Depth counts from 0 directly under root, so in "48x48/apps/tarvo.png" the file is at
        // depth 2.
        if (it.depth() == 2 && it->is_regular_file(ec) && IsProgramIcon(it->path()))
            found.push_back(std::filesystem::relative(it->path(), root, ec).string());
    }
    return found;
}

std::string IconsPath(const std::string& data) {
    return data + "/icons/hicolor";
}

bool CopyIcons(const std::string& from, const std::string& to, std::string* err) {
    // Stops at the first failure and leaves the icons already copied. An empty or missing source
    // folder copies nothing and succeeds.
    for (const std::string& rel : ProgramIconsUnder(from)) {
        std::ifstream in(from + "/" + rel, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in || !platform::WriteFileAtomically(to + "/" + rel, bytes.str(), 0644, err)) {
            if (err && err->empty()) *err = "cannot read " + from + "/" + rel;
            return false;
        }
    }
    return true;
}

bool RemoveFile(const std::string& path, std::string* err) {
    // A file already gone counts as removed, so unregistering twice succeeds.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    if (err) *err = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
}

class SpawnTools : public IDesktopTools {
  public:
    // Starts the tool, then polls it every 20 ms. Only a normal exit with status 0 counts as
    // success, so a tool ended by a signal gives false.
    bool Run(const std::vector<std::string>& argv) override {
        if (argv.empty()) return false;
        std::vector<char*> args;
        // The pointers refer to argv's own strings, which outlive the spawn call; the array must
        // end in a null pointer.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const platform::ChildSpawnAttributes attributes;
        int rc = posix_spawnp(&pid, args[0], &actions, attributes.get(), args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (r < 0 && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() > deadline) {
                // SIGKILL cannot be caught, so the blocking waitpid after it can reap the child
                // and leave no zombie.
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
    // %f is added after DesktopExecArgument has handled the path, so it stays a placeholder for
    // one file. Only the document type is listed, not the package type.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvo\n"
           "Comment=Share picture albums with your contacts\n"
           "Exec=" +
           platform::DesktopExecArgument(program_path) +
           " %f\n"
           "Icon=tarvo\n"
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
    const std::string icons = IconsPath(where.data_home);
    bool ok;
    bool icons_touched = false;
    if (on) {
        ok = platform::WriteFileAtomically(entry, DesktopEntryText(where.program_path), 0644, err) &&
             platform::WriteFileAtomically(mime, MimeTypesText(), 0644, err);
        // Set before copying, so that a copy that fails halfway still gets the icon cache
        // refreshed.
        icons_touched = ok && !ProgramIconsUnder(where.icon_source).empty();
        ok = ok && CopyIcons(where.icon_source, icons, err);
    } else {
        // Each removal is called before its result is combined with &&, so one failure does not
        // stop the others; err then holds the last failure's message.
        bool entry_gone = RemoveFile(entry, err);
        ok = RemoveFile(mime, err) && entry_gone;
        // Looks in the installed tree, not in icon_source, so the icons are found even when the
        // program's own tree has changed or gone.
        for (const std::string& rel : ProgramIconsUnder(icons)) {
            icons_touched = true;
            ok = RemoveFile(icons + "/" + rel, err) && ok;
        }
    }
    // The caches are refreshed whatever happened: a half-done change is better known.
    if (where.tools) {
        where.tools->Run({"update-desktop-database", "-q", where.data_home + "/applications"});
        where.tools->Run({"update-mime-database", where.data_home + "/mime"});
        // Each tool has its own limit of 30 s, so with the real tools these three runs can block
        // for about 90 s.
        if (icons_touched) where.tools->Run({"gtk-update-icon-cache", "-q", "-t", "-f", icons});
    }
    return ok;
}

std::string ProgramIconTheme() {
    const std::string dir = platform::ProgramDir();
    // Without the check, an empty folder would give the absolute path "/../share/icons/hicolor";
    // an empty result means no icons to copy.
    return dir.empty() ? std::string() : dir + "/../share/icons/hicolor";
}

bool RegisterWithDesktop(std::string* err) {
    return UpdateDesktopRegistration(
        true, {platform::XdgDataHome(), platform::ProgramPath(), RealDesktopTools(), ProgramIconTheme()}, err);
}

bool UnregisterFromDesktop(std::string* err) {
    // Removal reads only the data folder and the tools; the program path and icon source go
    // unused.
    return UpdateDesktopRegistration(
        false, {platform::XdgDataHome(), platform::ProgramPath(), RealDesktopTools(), ProgramIconTheme()}, err);
}

}  // namespace core
