/*
 * Reads and writes the user's status code in the user settings, answering offline while they are
 * closed or hold no code, and announces each set to listeners.
 */
#include "services/online_status.h"

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"

namespace {

std::string UserString(const char* name, const std::string& fallback = std::string()) {
    std::string value;
    if (!g_userOptions.IsOpen() || !g_userOptions.GetString(name, &value)) return fallback;
    return value;
}

}  // namespace

std::string GetMyOnlineStatus() {
    return UserString("OnlineStatus", kStatusOffline);
}

bool IsOnline() {
    return GetMyOnlineStatus() != kStatusOffline;
}

void SetMyOnlineStatus(const std::string& code) {
    const std::string old_status = GetMyOnlineStatus();
    if (g_userOptions.IsOpen()) g_userOptions.SetString("OnlineStatus", code);
    ArgList list;
    // Going from 0000 to 0002 sends 1; 0002 to 0001, or to 0000, sends 0.
    list.Push(static_cast<std::intptr_t>(old_status == kStatusOffline && code != kStatusOffline ? 1 : 0));
    core::FireNamedEvent("NS_STATUS_CHANGE", list);
}
