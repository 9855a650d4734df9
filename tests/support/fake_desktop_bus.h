// A private message bus for a test (a dbus-daemon of its own, on a socket in a temporary
// folder) with stand-ins of the desktop's services on it: the login manager (sleep delay
// locks and PrepareForSleep), the portal's inhibitor (a monitor session, StateChanged,
// Inhibit with its request) and the session manager (a registered client, QueryEndSession and
// the rest, Inhibit and Uninhibit). The stand-ins answer on a thread of their own, so a program
// part that calls them and waits can run on the test's thread; every call they take is
// recorded, one line each ("Inhibit sleep Tarvo delay", "QueryEndResponse", ...).
//
// Skipped (ok() false, with why()) where dbus-daemon cannot be started.
//
// Threading: the recording is read from any thread; the signals are sent from the test's
// thread. Ownership: the bus and its daemon end with the object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

struct _GDBusConnection;
struct _GMainContext;
struct _GMainLoop;

namespace testsupport {

class FakeDesktopBus {
  public:
    enum Service { kLogin = 1, kPortal = 2, kSessionManager = 4 };
    // The stand-ins in `services` (a set of the flags above) own their names on the bus.
    explicit FakeDesktopBus(int services);
    ~FakeDesktopBus();
    FakeDesktopBus(const FakeDesktopBus&) = delete;
    FakeDesktopBus& operator=(const FakeDesktopBus&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& address() const { return address_; }

    std::vector<std::string> Calls() const;
    bool Called(const std::string& line) const;
    // The login manager's delay locks still held (their descriptors not closed by the holder).
    int HeldSleepLocks();

    // The login manager announces a sleep (true) or the waking (false).
    void PrepareForSleep(bool going_to_sleep);
    // The portal: the session's state (1 running, 2 query end, 3 ending) to its monitor.
    void PortalSessionState(unsigned state);
    // The session manager to its registered client.
    void QueryEndSession();
    void CancelEndSession();

    // Used by the stand-ins' method handler.
    void Record(const std::string& line);
    struct Handlers;

  private:
    void Serve(int services);
    void Emit(const char* path, const char* interface, const char* signal, void* parameters);

    TempDir dir_;
    std::string address_;
    pid_t daemon_ = -1;
    bool ok_ = false;
    std::string why_;
    _GDBusConnection* conn_ = nullptr;
    _GMainContext* context_ = nullptr;
    _GMainLoop* loop_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;  // guarded by mutex_
    std::vector<int> lock_ends_;      // guarded by mutex_: read ends of the sleep locks given out
    std::string monitor_session_;     // guarded by mutex_
    std::string client_;              // guarded by mutex_
    std::unique_ptr<Handlers> handlers_;
};

}  // namespace testsupport
