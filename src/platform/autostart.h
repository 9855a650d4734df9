// Start with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/tarvo.desktop) whose command runs the program with
// " /startup", in place of a Run value. Side effects only on that one file.
#pragma once

#include <string>

namespace platform {

std::string AutostartEntryPath();
// `program_path` as one argument of a desktop entry's Exec line: quoted, the characters the
// entry format reserves escaped, then escaped again as a desktop-entry string value.
std::string DesktopExecArgument(const std::string& program_path);
// The desktop-entry text for `program_path` (quoted and escaped as the entry format wants).
std::string AutostartEntryText(const std::string& program_path);
// On: writes the entry (atomically). Off: removes it; a missing entry is fine.
bool SetAutostart(bool on, const std::string& program_path, std::string* err);
bool IsAutostartEnabled();

}  // namespace platform
