// Time stamps and dates as the program stores and shows them.
//
// A time stamp is UTC text "YYYYMMDD HH:MM:SS" (the format of database records and
// messages). The readers take year, month, day, hour and minute from it and ignore the
// seconds; a stamp that is not a real date and time reads as "no date". Local time is the
// process time zone (TZ), read at each call.
//
// Threading: every function may be called from any thread (reentrant C library calls only).
#pragma once

#include <cstdint>
#include <string>

namespace core {

// The 16-byte date-and-time record that settings such as UserBirthday store.
struct SystemTime {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};
static_assert(sizeof(SystemTime) == 16);

}  // namespace core

// The name of month 1-12 ("January" ...); "" outside that range.
std::string GetMonthName(int month);

// `time` (seconds since 1970, UTC) formatted with strftime `format` into at most 127
// characters; "" without a format, when the time cannot be converted or the text does not fit.
std::string FormatTimeUtc(std::int64_t time, const char* format);
// "%Y%m%d %H:%M:%S" in UTC.
std::string FormatTimestamp(std::int64_t time);
std::string GetCurrentTimestamp();
// "%04u%02u%02u %02u:%02u:%02u" of the record's fields.
std::string FormatSystemTimeStamp(const core::SystemTime& st);

// A stamp as local date and time ("March 16  2004  00:30"); "" for an empty stamp and
// "No date set" for one that does not read.
std::string FormatStampLocal(const std::string& stamp);
// A stamp as local "%a %b %d, %Y - %H:%M"; "" for an empty stamp or one that does not read.
std::string FormatLongDateTime(const std::string& stamp);
// "YYYY-MM-DD" as "January 05  1970"; "No date set" unless the year is 1 to the current
// year, the month 1-12 and the day 1-31.
std::string FormatBirthdate(const std::string& date);
// The current local time as "%a, %b %d, %H:%M".
std::string FormatNowShort();
