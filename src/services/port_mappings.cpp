#include "services/port_mappings.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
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

// Work for the router thread: remove the mapping of `port`, make it again (renew), or make it
// for the first time once the router has answered (a sign-in's, put off).
struct RouterTask {
    enum Kind { kRemove, kRenew, kAdd } kind = kRemove;
    int port = 0;
    Mapping mapping;
    std::uint64_t generation = 0;  // kAdd: the removals of all it is dropped by
    std::string network;           // kAdd: where it was asked for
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
    std::deque<std::string> router_networks;  // where a router answered, most recent first
};

namespace {

// This machine's address on the network it reaches the service through ("" when unknown): the
// network a router's answer is remembered for.
std::string CurrentNetwork() {
    std::string address;
    return GetLocalIPAddress(&address) ? address : std::string();
}

// With the lock held: what a mapping's result says of the network's router (2: none answered).
void NoteRouterLocked(PortMappings::State* s, const std::string& network, int result) {
    if (network.empty()) return;
    auto& known = s->router_networks;
    known.erase(std::remove(known.begin(), known.end(), network), known.end());
    if (result == 2) return;
    known.push_front(network);
    if (known.size() > PortMappings::kRouterNetworks) known.pop_back();
}

bool IsRouterNetworkLocked(const PortMappings::State* s, const std::string& network) {
    const auto& known = s->router_networks;
    return !network.empty() && std::find(known.begin(), known.end(), network) != known.end();
}

// The router's answer to a task; for a mapping put off, its result (else 0).
int RunRouterTask(const RouterTask& task) {
    if (!task.mapping.inner) return 0;
    if (task.kind == RouterTask::kRemove) {
        task.mapping.inner->RemovePortMapping(task.port);
        return 0;
    }
    const int result = task.mapping.inner->AddPortMapping(task.port, task.mapping.internal_port,
                                                          task.mapping.description, nullptr);
    if (task.kind == RouterTask::kRenew && result != 0)
        LogPrintf("The router's forwarding of port %d could not be renewed (%d).\n", task.port, result);
    if (task.kind == RouterTask::kAdd && result == 1)
        LogPrintf("The router answered after the sign-in with port %d in use already: it is not forwarded.\n",
                  task.port);
    return result;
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
            if (task.kind == RouterTask::kRenew) {
                auto it = s->held.find(task.port);
                if (it == s->held.end() || it->second.inner != task.mapping.inner) continue;
            }
            // A mapping put off is not made once the mappings were let go of (a failed sign-in,
            // a sign-out).
            const auto stale = [&] {
                return task.generation != s->generation || task.mapping.inner != s->inner;
            };
            if (task.kind == RouterTask::kAdd && stale()) continue;
            s->busy = true;
            s->removing = task.kind == RouterTask::kRemove ? task.port : 0;
            lock.unlock();
            const int result = RunRouterTask(task);
            lock.lock();
            s->busy = false;
            s->removing = 0;
            if (task.kind == RouterTask::kAdd) {
                NoteRouterLocked(s.get(), task.network, result);
                if (result == 0 && stale()) {
                    // Let go of while the router answered: removed again.
                    s->tasks.push_back({RouterTask::kRemove, task.port, std::move(task.mapping)});
                } else if (result == 0) {
                    if (s->held.empty()) s->next_renewal = Clock::now() + s->renew_every;
                    s->held[task.port] = std::move(task.mapping);
                }
            }
            s->changed.notify_all();
            continue;
        }
        if (s->held.empty()) {
            s->running = false;
            s->changed.notify_all();
            return;
        }
        if (Clock::now() >= s->next_renewal) {
            for (const auto& [port, mapping] : s->held)
                s->tasks.push_back({RouterTask::kRenew, port, mapping});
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
    for (auto& [port, mapping] : s->held) s->tasks.push_back({RouterTask::kRemove, port, std::move(mapping)});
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
                                       return task.kind == RouterTask::kRemove &&
                                              task.port == external_port &&
                                              task.mapping.inner == state_->inner;
                                   }),
                    tasks.end());
        state_->changed.wait(lock, [&] { return state_->removing != external_port; });
        inner = state_->inner;
        generation = state_->generation;
    }
    if (!inner) return 2;
    const std::string network = CurrentNetwork();
    if (inner->SearchingAhead()) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!IsRouterNetworkLocked(state_.get(), network)) {
            // No router has answered yet, nor ever here: one may never answer, and the sign-in
            // must not wait for it. The router thread maps the port once it has answered.
            state_->tasks.push_back({RouterTask::kAdd, external_port,
                                     Mapping{internal_port, description, inner}, generation, network});
            WakeRouterLocked(state_);
            LogPrintf(
                "No router has answered yet: the sign-in goes on, and port %d is forwarded if one does.\n",
                external_port);
            return 3;
        }
    }
    const int result = inner->AddPortMapping(external_port, internal_port, description, external_address);
    std::lock_guard<std::mutex> lock(state_->mutex);
    NoteRouterLocked(state_.get(), network, result);
    if (result != 0) return result;
    Mapping mapping{internal_port, description, inner};
    if (generation != state_->generation || inner != state_->inner) {
        // The mappings were let go of while the router answered: this one goes too.
        state_->tasks.push_back({RouterTask::kRemove, external_port, std::move(mapping)});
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
    state_->tasks.push_back({RouterTask::kRemove, external_port, std::move(mapping)});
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

void PortMappings::SearchAhead() {
    std::shared_ptr<IPortMapper> inner;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        inner = state_->inner;
    }
    if (inner) inner->SearchAhead();
}

bool PortMappings::SearchingAhead() {
    std::shared_ptr<IPortMapper> inner;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        inner = state_->inner;
    }
    return inner && inner->SearchingAhead();
}

void PortMappings::SetRouterNetworks(const std::string& list) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& known = state_->router_networks;
    known.clear();
    std::istringstream words(list);
    for (std::string network; words >> network && known.size() < kRouterNetworks;) {
        if (std::find(known.begin(), known.end(), network) == known.end()) known.push_back(network);
    }
}

std::string PortMappings::RouterNetworks() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::string list;
    for (const std::string& network : state_->router_networks) list += (list.empty() ? "" : " ") + network;
    return list;
}

void PortMappings::TEST_SetRenewEvery(std::chrono::milliseconds every) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->renew_every = every;
    state_->next_renewal = Clock::now() + every;
    state_->changed.notify_all();
}

}  // namespace services
