// The signed-in user's identity as the settings hold it, and the display name of an album.
//
// The accessors read the user store (g_userOptions) and answer false when the option has no
// value (a ClientGUID exists only after the first sign-in); the out text is then left as it
// was.
//
// Threading: any thread (the store takes its own lock).
#pragma once

#include <string>

bool ReadClientGuid(std::string* client_guid);             // the network's id of the user
bool ReadLocalClientGuid(std::string* local_client_guid);  // the profile's id on this machine
bool ReadMachineGuid(std::string* machine_guid);
// Both; the result is that of the second read (LocalClientGUID).
bool ReadMachineAndLocalClientGuid(std::string* machine_guid, std::string* local_client_guid);

namespace core {
// An album's display name: its name, except for an album named by date (view type "0001",
// name "2004 - 03"), which shows as the year and the month's name ("2004 March"); a month
// outside 1-12 leaves the year and a blank.
std::string AlbumDisplayName(const std::string& view_type, const std::string& name);
}  // namespace core
