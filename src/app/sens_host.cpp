#include "app/sens_host.h"

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"

bool AppSensHost::IsOnline() {
    std::string status;
    return g_userOptions.GetString("OnlineStatus", &status) && status != "0000";
}

bool AppSensHost::IsAutoLoginOn() {
    uint32_t on = 0;
    return g_userOptions.GetInt("AutoLogin", &on) && on != 0;
}

void AppSensHost::SetMyOnlineStatus(const std::string& status) { g_userOptions.SetString("OnlineStatus", status); }

void AppSensHost::FireGoOnline() {
    ArgList list;
    list.Push(1);
    core::FireNamedEvent("UI_GO_ONLINE", list);
}
