/*
 * Draws random bytes from the kernel and builds 32-digit identifiers from them. NewGuidString gets
 * its bytes through RandomBytes, so the test flag, the only shared state, makes it abort too.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<bool> g_fail_random{false};
}

void TEST_SetRandomFailure(bool fail) { g_fail_random = fail; }

bool RandomBytes(void* out, std::size_t size) {
    if (g_fail_random) return false;
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // getrandom may return fewer bytes than asked, so the loop advances by n; after a failure,
        // `out` may be partly filled.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string NewGuidString() {
    unsigned char b[16];
    if (!RandomBytes(b, sizeof b)) {
        // Without a random source no identifier can be trusted to be unique.
        std::abort();
    }
    // Replaces the high four bits: 0x3A becomes 0x4A.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        s[2 * i] = kHex[b[i] >> 4];
        s[2 * i + 1] = kHex[b[i] & 0x0F];
    }
    return s;
}

}  // namespace platform
