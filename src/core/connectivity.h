// The program's reactions to network connectivity, and the subscription that feeds them.
//
// When a new way to the outside appears while the user is offline and AutoLogin is on, the
// program goes online by itself ten seconds later (UI_GO_ONLINE with the value 1); notices
// within those ten seconds start no second sign-in. When the last way to the outside is
// lost, the user is marked offline (OnlineStatus "0000") and the routing-server connection
// is dropped. A lost local connection changes nothing.
//
// The reactions reach the settings, the network core and the named events through
// ISensNetworkHost, which the application installs (SetSensHost) before the main frame
// subscribes. The route monitor (core/route_monitor.h) supplies the notices.
//
// Threading: SubscribeSensEvents and UnsubscribeSensEvents are called on the UI thread. The
// notices are handed to the UI thread (platform::PostToUiThread; without a UI dispatcher
// they run on the monitor's thread). The delayed sign-in fires on a thread of its own; the
// host's FireGoOnline must therefore not wait for the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace core {
class INetlinkSource;
}

// What the reactions need of the program. Implemented above this layer; not owned.
class ISensNetworkHost {
  public:
    virtual ~ISensNetworkHost() = default;
    virtual bool IsOnline() = 0;       // the user option OnlineStatus is not "0000"
    virtual bool IsAutoLoginOn() = 0;  // the user option AutoLogin reads nonzero
    virtual void SetMyOnlineStatus(const std::string& status) = 0;
    virtual void DisconnectFromRouter() = 0;
    virtual void FireGoOnline() = 0;  // fire UI_GO_ONLINE with the value 1 when it exists
};

namespace core {

// Runs a function after a delay; a fake in tests. Destroying it drops what has not run
// yet and waits for what is running.
class IDelayScheduler {
  public:
    virtual ~IDelayScheduler() = default;
    virtual void RunAfter(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// One short-lived named thread per delayed function.
class ThreadDelayScheduler : public IDelayScheduler {
  public:
    explicit ThreadDelayScheduler(std::string thread_name);
    ~ThreadDelayScheduler() override;
    void RunAfter(std::chrono::milliseconds delay, std::function<void()> fn) override;

  private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::string name_;
    std::mutex mutex_;  // guards stopping_ and tasks_
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<Task> tasks_;
};

inline constexpr int kConnectionLan = 0;
inline constexpr int kConnectionWan = 1;
inline constexpr std::chrono::milliseconds kAutoLoginDelay{10000};

}  // namespace core

// The receiver of connectivity notices.
class CSensEventNotify {
  public:
    CSensEventNotify(ISensNetworkHost* host, std::unique_ptr<core::IDelayScheduler> scheduler);
    ~CSensEventNotify();

    // A connection was made: sign in after the delay when offline with AutoLogin on.
    void ConnectionMadeNoQOCInfo(const std::string& connection, int type);
    // A connection was lost: for a wide-area one, go offline and drop the router.
    void ConnectionLost(const std::string& connection, int type);

    bool IsSignInPending() const { return pending_->load(); }

  private:
    ISensNetworkHost* host_;
    // Shared with the delayed function, which may still hold it while this object goes.
    std::shared_ptr<std::atomic<bool>> pending_;
    // Last, so that it is destroyed first: no delayed function runs after that.
    std::unique_ptr<core::IDelayScheduler> scheduler_;
};

// Installs the host the reactions use (not owned; nullptr removes it).
void SetSensHost(ISensNetworkHost* host);
// Starts watching the network for the reactions above. False (and nothing watched) without a
// host or when the routing socket cannot be opened. A second call starts afresh.
bool SubscribeSensEvents();
// Stops watching; false when nothing was subscribed.
bool UnsubscribeSensEvents();

namespace core {
// Test hooks: where SubscribeSensEvents gets its source and its scheduler (nullptr: the
// real routing socket and a ThreadDelayScheduler).
using NetlinkSourceFactory = std::function<std::unique_ptr<INetlinkSource>()>;
using DelaySchedulerFactory = std::function<std::unique_ptr<IDelayScheduler>()>;
void TEST_SetSensFactories(NetlinkSourceFactory source, DelaySchedulerFactory scheduler);
// The notice receiver of the current subscription, or null.
std::shared_ptr<CSensEventNotify> TEST_GetSensEventNotify();
}  // namespace core
