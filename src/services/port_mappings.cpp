#include "services/port_mappings.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/log_window.h"
#include "core/os_thread_name.h"

namespace services {

namespace {

using Clock = std::chrono::steady_clock;

struct Mapping {
    int internal_port = 0;
    std::string description;
    std::shared_ptr<IPortMapper> inner;  // the forwarding that made it
};

// Work for the router thread: remove the mapping of `port`, or make it again (renew).
struct RouterTask {
    bool renew = false;
    int port = 0;
    Mapping mapping;
};

}  // namespace

struct PortMappings::State {
    std::mutex mutex;  // guards everything below; never held while the router is asked
    std::condition_variable changed;
    std::shared_ptr<IPortMapper> inner;
    std::uint64_t generation = 0;  // one more at every removal of all: older mappings are stale
    std::map<int, Mapping> held;   // by external port
    std::deque<RouterTask> tasks;
    bool running = false;  // the router thread runs
    bool busy = false;     // it waits for the router now
    int removing = 0;      // the external port whose removal it waits for now (0: none)
    std::chrono::milliseconds renew_every{kRenewEvery};
    Clock::time_point next_renewal;
};

namespace {

void RunRouterTask(const RouterTask& task) {
    if (!task.mapping.inner) return;
    if (!task.renew) {
        task.mapping.inner->RemovePortMapping(task.port);
        return;
    }
    const int result = task.mapping.inner->AddPortMapping(task.port, task.mapping.internal_port,
                                                          task.mapping.description, nullptr);
    if (result != 0)
        LogPrintf("The router's forwarding of port %d could not be renewed (%d).\n", task.port, result);
}

// The router thread: what it was handed, in order, then the renewals when they are due; it
// ends once nothing is held and nothing is left to do.
void RouterLoop(const std::shared_ptr<PortMappings::State>& s) {
    core::SetCurrentThreadName("PortMappings");
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        if (!s->tasks.empty()) {
            RouterTask task = std::move(s->tasks.front());
            s->tasks.pop_front();
            // A renewal of a mapping let go of meanwhile would make it again.
            if (task.renew) {
                auto it = s->held.find(task.port);
                if (it == s->held.end() || it->second.inner != task.mapping.inner) continue;
            }
            s->busy = true;
            s->removing = task.renew ? 0 : task.port;
            lock.unlock();
            RunRouterTask(task);
            lock.lock();
            s->busy = false;
            s->removing = 0;
            s->changed.notify_all();
            continue;
        }
        if (s->held.empty()) {
            s->running = false;
            s->changed.notify_all();
            return;
        }
        if (Clock::now() >= s->next_renewal) {
            for (const auto& [port, mapping] : s->held) s->tasks.push_back({true, port, mapping});
            s->next_renewal = Clock::now() + s->renew_every;
            continue;
        }
        s->changed.wait_until(lock, s->next_renewal);
    }
}

// With the lock held: wakes the router thread, or starts one (detached: it shares the state,
// and a router that never answers must not hold up whoever lets the mappings go).
void WakeRouterLocked(const std::shared_ptr<PortMappings::State>& s) {
    if (s->running) {
        s->changed.notify_all();
        return;
    }
    s->running = true;
    std::thread([s] { RouterLoop(s); }).detach();
}

void RemoveAllLocked(const std::shared_ptr<PortMappings::State>& s) {
    ++s->generation;
    for (auto& [port, mapping] : s->held) s->tasks.push_back({false, port, std::move(mapping)});
    s->held.clear();
    if (!s->tasks.empty()) WakeRouterLocked(s);
}

}  // namespace

PortMappings::PortMappings() : state_(std::make_shared<State>()) {}

PortMappings::~PortMappings() = default;

void PortMappings::SetInner(std::shared_ptr<IPortMapper> inner) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    RemoveAllLocked(state_);
    state_->inner = std::move(inner);
}

int PortMappings::AddPortMapping(int external_port, int internal_port, const std::string& description,
                                 std::string* external_address) {
    std::shared_ptr<IPortMapper> inner;
    std::uint64_t generation = 0;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // A removal of this port through the same router, handed over at a sign-out just before,
        // would undo the mapping made now: one still to go is dropped, one on its way is waited
        // for.
        auto& tasks = state_->tasks;
        tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                   [&](const RouterTask& task) {
                                       return !task.renew && task.port == external_port &&
                                              task.mapping.inner == state_->inner;
                                   }),
                    tasks.end());
        state_->changed.wait(lock, [&] { return state_->removing != external_port; });
        inner = state_->inner;
        generation = state_->generation;
    }
    if (!inner) return 2;
    const int result = inner->AddPortMapping(external_port, internal_port, description, external_address);
    if (result != 0) return result;
    std::lock_guard<std::mutex> lock(state_->mutex);
    Mapping mapping{internal_port, description, inner};
    if (generation != state_->generation || inner != state_->inner) {
        // The mappings were let go of while the router answered: this one goes too.
        state_->tasks.push_back({false, external_port, std::move(mapping)});
    } else {
        if (state_->held.empty()) state_->next_renewal = Clock::now() + state_->renew_every;
        state_->held[external_port] = std::move(mapping);
    }
    WakeRouterLocked(state_);
    return 0;
}

void PortMappings::RemovePortMapping(int external_port) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->held.find(external_port);
    Mapping mapping;
    if (it != state_->held.end()) {
        mapping = std::move(it->second);
        state_->held.erase(it);
    } else {
        mapping.inner = state_->inner;
    }
    if (!mapping.inner) return;
    state_->tasks.push_back({false, external_port, std::move(mapping)});
    WakeRouterLocked(state_);
}

void PortMappings::RemoveAll() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    RemoveAllLocked(state_);
}

bool PortMappings::WaitForRouter(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [this] { return state_->tasks.empty() && !state_->busy; });
}

std::vector<int> PortMappings::Held() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<int> ports;
    for (const auto& [port, mapping] : state_->held) ports.push_back(port);
    return ports;
}

void PortMappings::TEST_SetRenewEvery(std::chrono::milliseconds every) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->renew_every = every;
    state_->next_renewal = Clock::now() + every;
    state_->changed.notify_all();
}

}  // namespace services
