/*
 * Works out folder paths from the environment, the password database, user-dirs.dirs and /proc,
 * and tests or creates folders on disk. HomeDir is the base of the data, config and user folders;
 * the documents and pictures lookups find their file through XdgConfigHome. Nothing is kept
 * between calls, so a changed variable shows at the next one.
 */
#include "platform/xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The size test keeps the root whole: "/data//" becomes "/data", while "//" becomes "/".
std::string StripSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string EnvDir(const char* name, const std::string& fallback) {
    std::string v = Env(name);
    // The XDG rules say relative paths are invalid and must be ignored.
    if (v.empty() || v[0] != '/') return fallback;
    return StripSlash(v);
}

// Reads one XDG_*_DIR entry of user-dirs.dirs ("$HOME/..." or an absolute path).
std::string UserDir(const char* key, const char* fallback_leaf) {
    const std::string home = HomeDir();
    // A missing file yields no lines, so the fallback folder under home is returned.
    std::ifstream in(XdgConfigHome() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string v = line.substr(prefix.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // With home "/home/u", "$HOME/Docs" loses its first five characters and becomes
        // "/home/u/Docs". A value that is still relative is passed over and the search goes on.
        if (v.rfind("$HOME", 0) == 0) {
            v = home + v.substr(5);
        }
        if (!v.empty() && v[0] == '/') return StripSlash(v);
    }
    return home + "/" + fallback_leaf;
}

}  // namespace

std::string HomeDir() {
    std::string h = Env("HOME");
    if (!h.empty()) return StripSlash(h);
    if (const passwd* pw = getpwuid(getuid())) return StripSlash(pw->pw_dir);
    return "/";
}

std::string XdgDataHome() { return EnvDir("XDG_DATA_HOME", HomeDir() + "/.local/share"); }
std::string XdgConfigHome() { return EnvDir("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::string XdgDocumentsDir() { return UserDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string XdgPicturesDir() { return UserDir("XDG_PICTURES_DIR", "Pictures"); }

std::string XdgRuntimeDir() {
    std::string dir = EnvDir("XDG_RUNTIME_DIR", "");
    struct stat st{};
    // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
    // fails.
    if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0) {
        return dir;
    }
    dir = "/tmp/tarvo-" + std::to_string(geteuid());
    // A folder left by an earlier run is no failure yet; the test after this decides. Its lstat
    // looks at a symbolic link itself, so a link under this name is refused.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    // Someone else may have made it first: only a private folder of ours will do.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return "";
    }
    return dir;
}

std::string ProgramPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so its count sets the length.
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramDir() {
    std::string p = ProgramPath();
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    // "/a/b" is made as "/a" at position 2 and "/a/b" at position 4; starting at 1 skips the
    // leading slash. EEXIST also covers a plain file at the end of the path, which the closing
    // IsDirectory turns down.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    return IsDirectory(path);
}

}  // namespace platform
