#include "dialogs/model/pictures/file_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

namespace dialogs {

namespace {

constexpr char kTemporaryPrefix[] = ".tarvo-copy-";

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool CopyBytes(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

bool CopyThroughTemporary(const std::string& source, const std::string& target) {
    std::string temp = FolderOf(target) + kTemporaryPrefix + "XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) return false;
    // Held until the copy is whole or gone: the lock tells a cleaner that it is no leftover.
    ::flock(out, LOCK_EX);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0 && CopyBytes(in, out) && ::fsync(out) == 0;
    if (in >= 0) ::close(in);
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    ::close(out);
    return ok;
}

int RemoveStaleCopies(const std::string& folder) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::vector<std::string> leftovers;
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(listing))
            if (std::string_view(entry->d_name).starts_with(kTemporaryPrefix)) leftovers.push_back(dir + entry->d_name);
        ::closedir(listing);
    }
    int removed = 0;
    const std::time_t now = std::time(nullptr);
    for (const std::string& path : leftovers) {
        // Not followed if a link: only a file of our own making is ever removed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const bool old_file =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleCopySeconds;
        // A copy in progress holds its lock; a killed one holds none.
        if (old_file && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace dialogs
