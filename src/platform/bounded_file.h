// Reading a small file that someone else may have put in place: a settings file, a key, a
// document the user opened. It must be a regular file (a link to one is followed) of at most
// `max_size` bytes; a FIFO, a device or a folder is refused at once, never waited on or read.
//
// Threading: any thread.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Reads the file whole. kMissing when nothing is there; kRefused (with `why`) for anything
// else that is not a readable regular file in bounds. The `why` of a file over the bound
// starts with kLargerThan.
enum class BoundedRead { kOk, kMissing, kRefused };
inline constexpr char kLargerThan[] = "larger than ";
BoundedRead ReadBoundedFile(const std::string& path, std::size_t max_size, std::string* out, std::string* why);

}  // namespace platform
