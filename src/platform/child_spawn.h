// The attributes the program starts a program of its own with (xdg-open, the desktop's
// registration tools): the child begins with an empty signal mask and with SIGPIPE, SIGTERM and
// SIGINT at their default actions, whatever the starting thread blocks and whatever the program
// ignores (it ignores SIGPIPE, so that a write to a peer that went away fails instead of ending
// it). The child can then be ended by a signal, and it behaves in a pipe as it would anywhere.
//
// Threading: any thread; one object per spawn or shared read-only.
#pragma once

#include <spawn.h>

namespace platform {

class ChildSpawnAttributes {
  public:
    ChildSpawnAttributes();
    ~ChildSpawnAttributes();
    ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
    ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;

    // For posix_spawn(); null (the defaults) when the attributes could not be made.
    const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

  private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

}  // namespace platform
