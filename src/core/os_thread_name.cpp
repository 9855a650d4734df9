#include "core/os_thread_name.h"

#include <pthread.h>

namespace core {

namespace {
thread_local std::string t_thread_name;
}

std::string KernelThreadName(std::string_view name) {
    if (name.size() <= kKernelThreadNameMax) return std::string(name);
    std::size_t n = kKernelThreadNameMax;
    // Step back over UTF-8 continuation bytes (10xxxxxx) so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

void SetCurrentThreadName(std::string_view name) {
    t_thread_name.assign(name);
    pthread_setname_np(pthread_self(), KernelThreadName(name).c_str());
}

const std::string& CurrentThreadName() {
    return t_thread_name;
}

}  // namespace core
