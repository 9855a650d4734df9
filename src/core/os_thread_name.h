// Thread names. The kernel keeps at most 15 bytes of a thread's name, so the name given to
// the kernel (what debuggers and `top -H` show) is cut there, at a character boundary; the
// whole name is kept for the program's own log lines.
//
// Threading: each call concerns the calling thread only.
#pragma once

#include <string>
#include <string_view>

namespace core {

inline constexpr std::size_t kKernelThreadNameMax = 15;

// Names the calling thread: the kernel gets KernelThreadName(name), the log the whole name.
void SetCurrentThreadName(std::string_view name);
// The whole name given by SetCurrentThreadName on this thread ("" when none was given).
const std::string& CurrentThreadName();
// `name` cut to at most 15 bytes without splitting a UTF-8 character.
std::string KernelThreadName(std::string_view name);

}  // namespace core
