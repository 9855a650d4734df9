/*
 * Fetches identity options from the user store, asking it again on each call, and turns date-named
 * albums into readable titles.
 */
#include "core/identity.h"

#include "core/live_option.h"
#include "core/time_format.h"

bool ReadClientGuid(std::string* client_guid) {
    return g_userOptions.GetString("ClientGUID", client_guid);
}

bool ReadLocalClientGuid(std::string* local_client_guid) {
    return g_userOptions.GetString("LocalClientGUID", local_client_guid);
}

bool ReadMachineGuid(std::string* machine_guid) {
    return g_userOptions.GetString("MachineGUID", machine_guid);
}

bool ReadMachineAndLocalClientGuid(std::string* machine_guid, std::string* local_client_guid) {
    ReadMachineGuid(machine_guid);
    return ReadLocalClientGuid(local_client_guid);
}

namespace core {
std::string AlbumDisplayName(const std::string& view_type, const std::string& name) {
    if (view_type != "0001") return name;
    int month = 0;
    // In "2004 - 03" the digits stand at 7 and 8: 0, then 0 * 10 + 3 = 3. A shorter name or a
    // non-digit ends the loop early, with month 0 if none was read.
    for (std::size_t i = 7; i < 9 && i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        month = month * 10 + (name[i] - '0');
    }
    return name.substr(0, 4) + " " + GetMonthName(month);
}
}  // namespace core
