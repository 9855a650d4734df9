#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

id_t CurrentThreadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

thread_local bool t_lowered = false;

}  // namespace

bool LowerCurrentThreadPriority(int niceness) {
    niceness = std::clamp(niceness, 1, 19);
    // A thread already lower stays where it is; one that was lowered knows it either way.
    if (CurrentThreadNiceness() >= niceness) {
        t_lowered = true;
        return true;
    }
    // PRIO_PROCESS with a thread's id sets that thread alone.
    if (::setpriority(PRIO_PROCESS, CurrentThreadId(), niceness) != 0) return false;
    t_lowered = true;
    return true;
}

bool IsCurrentThreadLowered() {
    return t_lowered;
}

int CurrentThreadNiceness() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, CurrentThreadId());
    return errno == 0 ? niceness : 0;
}

}  // namespace platform
