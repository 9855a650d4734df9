/*
 * Keeps one locked set of upper-cased ids, so entering, asking and leaving agree on a sender
 * however its letters are cased.
 */
#include "services/peer/stranger_chats.h"

#include <mutex>
#include <set>

#include "platform/ascii.h"

namespace {

std::mutex g_mutex;
std::set<std::string> g_places;  // upper-case ids; guarded by g_mutex

}  // namespace

bool EnterStrangerChat(const std::string& sender) {
    const std::string key = platform::AsciiUpper(sender);
    std::lock_guard<std::mutex> hold(g_mutex);
    // Tested before the limit, so a holder still gets true when all five places are taken, while a
    // sixth id is refused.
    if (g_places.count(key)) return true;
    if (static_cast<int>(g_places.size()) >= kMaxStrangerChats) return false;
    g_places.insert(key);
    return true;
}

bool InStrangerChat(const std::string& sender) {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_places.count(platform::AsciiUpper(sender)) != 0;
}

void LeaveStrangerChat(const std::string& sender) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_places.erase(platform::AsciiUpper(sender));
}

void TEST_ClearStrangerChats() {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_places.clear();
}
