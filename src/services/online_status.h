// The user's own online status, kept in the user settings.
//
// Threading: any thread.
#pragma once

#include <string>

// The status codes of the user and of a contact (CB_StatusF).
inline constexpr char kStatusOffline[] = "0000";
inline constexpr char kStatusAvailable[] = "0001";
inline constexpr char kStatusAway[] = "0002";
inline constexpr char kStatusBusy[] = "0003";
inline constexpr char kStatusUnavailable[] = "0004";

// The user's own status ("0000" offline ... "0004" unavailable) in the user setting
// OnlineStatus. SetMyOnlineStatus fires NS_STATUS_CHANGE [1 when leaving "0000", else 0] on
// every call.
std::string GetMyOnlineStatus();
bool IsOnline();
void SetMyOnlineStatus(const std::string& code);
