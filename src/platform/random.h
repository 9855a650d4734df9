// Cryptographic random bytes and new GUID texts, from the kernel's getrandom().
// Thread-safe; nothing is owned.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Fills `out` with `size` random bytes. False only when the kernel refuses.
bool RandomBytes(void* out, std::size_t size);
// Test hook: while set, RandomBytes fails as a refusing kernel would.
void TEST_SetRandomFailure(bool fail);

// A new random identifier as 32 upper-case hexadecimal digits without dashes
// (a version-4 UUID laid out as Data1, Data2, Data3, Data4[8]).
std::string NewGuidString();

}  // namespace platform
