// The user profiles stored on this desktop account and the choice of the one to start.
// Runs on the UI thread (it reads and, for a new profile, writes the settings files).
#pragma once

#include <functional>
#include <string>
#include <vector>

// The ids (32 upper-case hexadecimal digits) of the stored profiles.
std::vector<std::string> StoredProfileIds();
// What to show for a profile: its user name, else its id.
std::string ProfileLabel(const std::string& profile_id);

// Picks the profile to start: the global DefaultUser when it names a stored profile (unless
// forced), a new local profile when there is none (its account is made at the first
// sign-in), the only one when there is one, else `ask` (given the ids; it answers an index,
// or -1 when the user cancels). False when cancelled.
bool ChooseStoredProfile(bool force, std::string* profile_id,
                         const std::function<int(const std::vector<std::string>&)>& ask);
