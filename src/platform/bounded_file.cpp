#include "platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

BoundedRead ReadBoundedFile(const std::string& path, std::size_t max_size, std::string* out, std::string* why) {
    out->clear();
    // Non-blocking, so that a FIFO put in the file's place cannot hold the caller at open.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return BoundedRead::kMissing;
        *why = std::strerror(errno);
        return BoundedRead::kRefused;
    }
    struct stat st{};
    BoundedRead result = BoundedRead::kOk;
    if (fstat(fd, &st) != 0) {
        *why = std::strerror(errno);
        result = BoundedRead::kRefused;
    } else if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        result = BoundedRead::kRefused;
    } else if (static_cast<unsigned long long>(st.st_size) > max_size) {
        *why = kLargerThan + std::to_string(max_size) + " bytes";
        result = BoundedRead::kRefused;
    }
    // Read at most one byte more than allowed: a file that grows meanwhile is still caught.
    char buf[65536];
    while (result == BoundedRead::kOk) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::strerror(errno);
            result = BoundedRead::kRefused;
        } else if (n == 0) {
            break;
        } else if (out->size() + static_cast<std::size_t>(n) > max_size) {
            *why = kLargerThan + std::to_string(max_size) + " bytes";
            result = BoundedRead::kRefused;
        } else {
            out->append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    if (result != BoundedRead::kOk) out->clear();
    return result;
}

}  // namespace platform
