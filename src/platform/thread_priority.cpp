#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

id_t CurrentThreadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

}  // namespace

bool LowerCurrentThreadPriority(int niceness) {
    niceness = std::clamp(niceness, 1, 19);
    if (CurrentThreadNiceness() >= niceness) return true;
    // PRIO_PROCESS with a thread's id sets that thread alone.
    return ::setpriority(PRIO_PROCESS, CurrentThreadId(), niceness) == 0;
}

int CurrentThreadNiceness() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, CurrentThreadId());
    return errno == 0 ? niceness : 0;
}

}  // namespace platform
