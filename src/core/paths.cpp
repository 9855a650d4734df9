#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/xdg.h"

namespace {

// A folder only this user can enter: $TMPDIR (else /tmp) + "/tarvo-<uid>". The shared
// temporary folder is not used directly, so that nobody else can predict or plant a name.
std::string UserTempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env && env[0] == '/') ? env : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base + "/tarvo-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return "";
    }
    return dir;
}

}  // namespace

bool GetSpecialFolderPath(int csidl, std::string* path) {
    switch (csidl) {
        case CSIDL_APPDATA:
            *path = platform::XdgDataHome();
            return true;
        case CSIDL_PERSONAL:
            *path = platform::XdgDocumentsDir();
            return true;
        case CSIDL_MYPICTURES:
            *path = platform::XdgPicturesDir();
            return true;
        default:
            return false;
    }
}

std::uint64_t GetFileSizeOf(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return kInvalidFileSize;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok ? static_cast<std::uint64_t>(st.st_size) : kInvalidFileSize;
}

bool GetFileNamePart(std::string_view path, std::string* name) {
    std::size_t slash = path.rfind(kPathSeparator);
    *name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return !name->empty();
}

bool GetLastPathComponent(std::string_view path, std::string* component) {
    while (!path.empty() && path.back() == kPathSeparator) path.remove_suffix(1);
    return GetFileNamePart(path, component);
}

std::string SkipToFileName(std::string_view text) {
    // Names come from peers and the service: whichever separator comes last ends the path,
    // so what is left can never climb out of the folder it is put in.
    const std::size_t sep = text.find_last_of("\\/");
    std::string_view name = sep == std::string_view::npos ? text : text.substr(sep + 1);
    if (name == "." || name == ".." || name.find('\0') != std::string_view::npos) return "";
    return std::string(name);
}

std::string PrivateTempFolder() { return UserTempFolder(); }

bool MakeTempFileName(std::string* path, std::string_view prefix) {
    std::string dir = UserTempFolder();
    if (dir.empty()) return false;
    std::string name = dir + "/" + std::string(prefix.substr(0, 3)) + "XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return false;
    close(fd);
    unlink(buf.data());
    *path = buf.data();
    return true;
}

bool MakeUniqueFileName(std::string* path) {
    std::size_t slash = path->rfind(kPathSeparator);
    std::size_t dot = path->rfind('.');
    std::string stem = *path;
    std::string ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path->substr(0, dot);
        ext = path->substr(dot);
    }
    // The name is taken by making the file exclusively: a name only checked to be free
    // could be taken by someone else before the caller writes to it.
    std::string candidate = *path;
    for (long n = 2; n <= 100000; ++n) {
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            *path = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
        candidate = stem + " (" + std::to_string(n) + ")" + ext;
    }
    return false;
}

bool GetModuleDirectory(std::string* path) {
    if (platform::ProgramPath().empty()) return false;
    *path = platform::ProgramDir();
    return true;
}

void AppendBackslash(std::string* path) {
    if (path->empty() || path->back() != kPathSeparator) path->push_back(kPathSeparator);
}

bool GetParentFolder(std::string_view path, std::string* folder) {
    std::size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string_view::npos || path.size() == 1) return false;
    *folder = std::string(path.substr(0, slash));
    AppendBackslash(folder);
    return true;
}

bool IsFolderWritable(const std::string& folder) {
    std::string probe = folder + "/.tarvo-probe-XXXXXX";
    std::vector<char> buf(probe.begin(), probe.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return false;
    rmdir(buf.data());
    return true;
}
