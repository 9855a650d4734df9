/*
 * Reads the user's online state and auto-login choice from the stored settings, and passes
 * connection changes on as calls to free functions or a named event.
 */
#include "app/sens_host.h"

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "services/net_core_control.h"
#include "services/online_status.h"

bool AppSensHost::IsOnline() {
    // A missing setting counts as offline, just as a stored "0000" does.
    std::string status;
    return g_userOptions.GetString("OnlineStatus", &status) && status != "0000";
}

bool AppSensHost::IsAutoLoginOn() {
    uint32_t on = 0;
    return g_userOptions.GetInt("AutoLogin", &on) && on != 0;
}

// The leading :: picks the free function; without it the method would call itself.
void AppSensHost::SetMyOnlineStatus(const std::string& status) { ::SetMyOnlineStatus(status); }

// Without a running network core there is no connection to drop.
void AppSensHost::DisconnectFromRouter() { ::DisconnectFromRouter(); }

void AppSensHost::FireGoOnline() {
    ArgList list;
    list.Push(1);
    core::FireNamedEvent("UI_GO_ONLINE", list);
}
