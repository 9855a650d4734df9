// Signing out before the system sleeps: while the user is online the program holds a delay
// lock of the login manager (logind's "sleep" inhibitor in "delay" mode); when the manager
// announces the sleep (PrepareForSleep true) the sign-out runs and the lock is let go, which
// lets the sleep proceed. The manager bounds the delay (InhibitDelayMaxSec, 5 s by default): a
// sign-out that takes longer is cut off by the sleep. On waking (PrepareForSleep false) the lock
// is taken again while online.
//
// Without a system bus or a login manager nothing is watched and the program runs as before.
// Tests give the address of a private bus with a login manager of their own.
//
// Threading: user-interface thread (the signal arrives on the toolkit's main loop).
#pragma once

#include <functional>
#include <string>

namespace mainwnd {

class SleepWatch {
  public:
    // `bus_address` empty: the system bus.
    explicit SleepWatch(std::function<void()> before_sleep, const std::string& bus_address = "");
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    // Holds the lock while online, lets it go while offline.
    void SetOnline(bool online);
    bool IsWatching() const { return connection_ != nullptr; }
    bool HoldsLock() const { return lock_fd_ >= 0; }

    // The manager's announcement (public for the signal handler).
    void OnPrepareForSleep(bool going_to_sleep);

  private:
    void TakeLock();
    void DropLock();

    std::function<void()> before_sleep_;
    void* connection_ = nullptr;  // GDBusConnection
    unsigned subscription_ = 0;
    int lock_fd_ = -1;
    bool online_ = false;
};

}  // namespace mainwnd
