// Operating-system tests that the program's code makes. On this platform every feature the
// old system checks for is present, and the one engine that only ran on a particular old
// system release (the direct thumbnail store) is never used.
#pragma once

// Notifications of network changes, idle tracking without an input hook: always available.
inline bool IsWindows2000OrLater() {
    return true;
}
// Only that old release used the direct thumbnail store; here the SQL path always serves.
inline bool IsWindowsNT5() {
    return false;
}
