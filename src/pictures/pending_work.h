// Picture work the per-user shutdown waits for before anything it needs stops: a worker
// that must finish (the public-share list, for one) holds a PendingPictureWork while it runs.
//
// Threading: any thread. WaitForPendingPictureWork blocks until no work is held; it must not
// be called by a thread that holds some.
#pragma once

namespace pictures {

class PendingPictureWork {
  public:
    PendingPictureWork();
    ~PendingPictureWork();
    PendingPictureWork(const PendingPictureWork&) = delete;
    PendingPictureWork& operator=(const PendingPictureWork&) = delete;
};

// Returns at once when no work is held.
void WaitForPendingPictureWork();
int GetPendingPictureWorkCount();

}  // namespace pictures
