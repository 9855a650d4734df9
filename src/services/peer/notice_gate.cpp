#include "services/peer/notice_gate.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ascii.h"

namespace {

using Clock = std::chrono::steady_clock;

// Entries are few (one per contact with a list outstanding or a recent look-up); past this
// many, the old ones are let go before a new one is made.
constexpr std::size_t kMaxEntries = 4096;

struct AlbumList {
    Clock::time_point since;
    bool again = false;
};

// A contact's look-up of one kind: when it was last made, and the one put off to the time's end.
struct Lookup {
    Clock::time_point last;
    std::function<void()> put_off;
};

constexpr std::chrono::milliseconds kDefaultLookupTime = std::chrono::seconds(kNoticeLookupSeconds);

std::mutex g_gate_mutex;
std::map<std::string, AlbumList> g_album_lists;           // guarded by g_gate_mutex
std::map<std::pair<int, std::string>, Lookup> g_lookups;  // guarded by g_gate_mutex
std::chrono::milliseconds g_lookup_time = kDefaultLookupTime;  // guarded by g_gate_mutex
std::condition_variable g_put_off_changed;
std::thread g_put_off_thread;  // guarded by g_gate_mutex
// Set by StopNoticeLookups until StartNoticeLookups: the gate's thread ends and the gate takes
// nothing meanwhile.
bool g_stopped = false;  // guarded by g_gate_mutex

std::string KeyOf(const std::string& contact) {
    return platform::AsciiUpper(contact.substr(0, 32));
}

template <class Map, class Stale>
void Trim(Map& map, Stale stale) {
    if (map.size() < kMaxEntries) return;
    for (auto it = map.begin(); it != map.end();) it = stale(it->second) ? map.erase(it) : std::next(it);
    if (map.size() >= kMaxEntries) map.erase(map.begin());
}

}  // namespace

bool BeginAlbumListRequest(const std::string& contact) {
    const auto now = Clock::now();
    const auto lost = std::chrono::seconds(kAlbumListOutstandingSeconds);
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    auto it = g_album_lists.find(KeyOf(contact));
    if (it != g_album_lists.end() && now - it->second.since < lost) {
        it->second.again = true;
        return false;
    }
    Trim(g_album_lists, [&](const AlbumList& entry) { return now - entry.since >= lost; });
    g_album_lists[KeyOf(contact)] = AlbumList{now, false};
    return true;
}

bool EndAlbumListRequest(const std::string& contact) {
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    auto it = g_album_lists.find(KeyOf(contact));
    if (it == g_album_lists.end()) return false;
    if (!it->second.again) {
        g_album_lists.erase(it);
        return false;
    }
    it->second = AlbumList{Clock::now(), false};
    return true;
}

namespace {

// The gate's thread: makes each look-up put off once its contact's time is over.
void RunPutOffLookups() {
    std::unique_lock<std::mutex> lock(g_gate_mutex);
    while (!g_stopped) {
        const auto now = Clock::now();
        std::vector<std::function<void()>> due;
        auto next = Clock::time_point::max();
        for (auto& [key, lookup] : g_lookups) {
            if (!lookup.put_off) continue;
            const auto at = lookup.last + g_lookup_time;
            if (at <= now) {
                due.push_back(std::move(lookup.put_off));
                lookup.put_off = nullptr;
                lookup.last = now;
            } else if (at < next) {
                next = at;
            }
        }
        if (due.empty()) {
            if (next == Clock::time_point::max())
                g_put_off_changed.wait(lock);
            else
                g_put_off_changed.wait_until(lock, next);
            continue;
        }
        lock.unlock();
        for (auto& look_up : due) look_up();
        lock.lock();
    }
}

// Ends the gate's thread when the program ends without stopping it.
struct PutOffThreadEnd {
    ~PutOffThreadEnd() { StopNoticeLookups(); }
} g_put_off_thread_end;

}  // namespace

void GateNoticeLookup(NoticeLookup kind, const std::string& contact, std::function<void()> look_up) {
    if (!look_up) return;
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(g_gate_mutex);
        const auto time = g_lookup_time;
        const auto key = std::make_pair(static_cast<int>(kind), KeyOf(contact));
        // The user's services have stopped: the look-up would be made for nobody, or put off
        // into the next user's session.
        if (g_stopped) return;
        auto it = g_lookups.find(key);
        if (it != g_lookups.end() && now - it->second.last < time) {
            // The latest notice's look-up stands for the whole burst.
            it->second.put_off = std::move(look_up);
            if (!g_put_off_thread.joinable()) g_put_off_thread = std::thread(RunPutOffLookups);
            g_put_off_changed.notify_all();
            return;
        }
        Trim(g_lookups, [&](const Lookup& entry) { return !entry.put_off && now - entry.last >= time; });
        g_lookups[key] = Lookup{now, nullptr};
    }
    look_up();
}

void StartNoticeLookups() {
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_album_lists.clear();
    g_lookups.clear();
    g_stopped = false;
}

void StopNoticeLookups() {
    std::thread ending;
    std::map<std::pair<int, std::string>, Lookup> dropped;
    {
        std::lock_guard<std::mutex> lock(g_gate_mutex);
        g_stopped = true;
        dropped.swap(g_lookups);
        g_album_lists.clear();
        ending.swap(g_put_off_thread);
        g_put_off_changed.notify_all();
    }
    // A look-up the thread took before the stop is made before the join returns; the dropped
    // ones (and what they hold) go outside the lock.
    if (ending.joinable()) ending.join();
}

void TEST_ClearNoticeGate() {
    StopNoticeLookups();
    StartNoticeLookups();
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_lookup_time = kDefaultLookupTime;
}

int TEST_NoticeLookupsPutOff() {
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    int count = 0;
    for (const auto& [key, lookup] : g_lookups) count += lookup.put_off != nullptr;
    return count;
}

void TEST_SetNoticeLookupTime(std::chrono::milliseconds time) {
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_lookup_time = time;
    g_put_off_changed.notify_all();
}
