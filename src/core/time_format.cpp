/*
 * Converts between stored UTC stamps, date texts and the texts shown to the user. Stamps go
 * through ParseStamp to a time_t and then through localtime_r to local fields; the output comes
 * from strftime or from a string-table format filled by FormatId. Input that cannot be read gives
 * an empty text or the "no date" string, depending on the function.
 */
#include "core/time_format.h"

#include <cstdio>
#include <ctime>

#include "core/string_table.h"

namespace {

// Indexed by month - 1. The ids do not follow calendar order, so they cannot be computed from the
// month.
constexpr int kMonthNameIds[12] = {8181, 8180, 8184, 8177, 8185, 8183, 8182, 8178, 8188, 8187, 8186, 8179};
constexpr int kIdNoDateSet = 6270;
constexpr int kIdStampLocal = 6282;  // "%s %02u  %u  %02u:%02u"
constexpr int kIdBirthdate = 6373;   // "%s %02u  %u"

// Reads `count` decimal digits at `pos`; false when the text is too short or not digits.
bool ReadDigits(const std::string& s, std::size_t pos, std::size_t count, int* out) {
    if (s.size() < pos + count) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// The stamp's minute as a UTC time; false unless it names a real date and time.
bool ParseStamp(const std::string& stamp, std::time_t* out) {
    // Fields are read by position: "20040316 00:30:00" gives 2004, 3, 16, 0 and 30. The characters
    // at 8 and 11 are not looked at, and tm_sec stays 0.
    std::tm tm{};
    if (!ReadDigits(stamp, 0, 4, &tm.tm_year) || !ReadDigits(stamp, 4, 2, &tm.tm_mon) ||
        !ReadDigits(stamp, 6, 2, &tm.tm_mday) || !ReadDigits(stamp, 9, 2, &tm.tm_hour) ||
        !ReadDigits(stamp, 12, 2, &tm.tm_min)) {
        return false;
    }
    // timegm rewrites tm, so the fields as read are kept for comparison. February 30 of 2024 comes
    // back as March 1, and month 3 against 2 refuses it.
    const std::tm asked = tm;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    std::time_t t = timegm(&tm);
    // timegm normalises out-of-range fields (month 13, 25 o'clock); such a stamp is no date.
    if (tm.tm_year + 1900 != asked.tm_year || tm.tm_mon + 1 != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
        tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min) {
        return false;
    }
    *out = t;
    return true;
}

std::string Strftime(const std::tm& tm, const char* format) {
    char buf[128];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so the
    // string is built from the length.
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

template <typename... Args>
std::string FormatId(int id, Args... args) {
    char buf[256];
    // The arguments must match the conversions in the string table's text. snprintf returns the
    // length it wanted: 300 means the buffer holds 255 characters and a null.
    int n = std::snprintf(buf, sizeof buf, LoadTarvoString(id), args...);
    if (n < 0) return "";
    return std::string(
        buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

}  // namespace

std::string GetMonthName(int month) {
    if (month < 1 || month > 12) return "";
    return LoadTarvoString(kMonthNameIds[month - 1]);
}

std::string FormatTimeUtc(std::int64_t time, const char* format) {
    if (!format) return "";
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "";
    return Strftime(tm, format);
}

std::string FormatTimestamp(std::int64_t time) {
    return FormatTimeUtc(time, "%Y%m%d %H:%M:%S");
}

std::string GetCurrentTimestamp() {
    return FormatTimestamp(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string FormatSystemTimeStamp(const core::SystemTime& st) {
    // Even with every field at 65535 the text is 30 digits and 3 separators, well within the
    // buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u %02u:%02u:%02u", unsigned{st.wYear}, unsigned{st.wMonth},
                  unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute}, unsigned{st.wSecond});
    return buf;
}

std::string FormatStampLocal(const std::string& stamp) {
    if (stamp.empty()) return "";
    std::time_t t;
    std::tm local{};
    // The year is printed as unsigned, where a negative one would turn into a huge number.
    if (!ParseStamp(stamp, &t) || !localtime_r(&t, &local) || local.tm_year + 1900 <= 0) {
        return LoadTarvoString(kIdNoDateSet);
    }
    return FormatId(kIdStampLocal, GetMonthName(local.tm_mon + 1).c_str(), unsigned(local.tm_mday),
                    unsigned(local.tm_year + 1900), unsigned(local.tm_hour), unsigned(local.tm_min));
}

std::string FormatLongDateTime(const std::string& stamp) {
    if (stamp.empty()) return "";
    std::time_t t;
    std::tm local{};
    if (!ParseStamp(stamp, &t) || !localtime_r(&t, &local)) return "";
    return Strftime(local, "%a %b %d, %Y - %H:%M");
}

// The local calendar year now: a birthday may lie in any year up to it.
static int CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The largest year four digits can hold, so a failed conversion rules out no birthday.
    if (!localtime_r(&now, &local)) return 9999;
    return local.tm_year + 1900;
}

std::string FormatBirthdate(const std::string& date) {
    int year = 0, month = 0, day = 0;
    // Year, month and day are read at 0, 5 and 8; the separators between them may be any
    // character.
    if (!ReadDigits(date, 0, 4, &year) || !ReadDigits(date, 5, 2, &month) || !ReadDigits(date, 8, 2, &day) ||
        year < 1 || year > CurrentYear() || month < 1 || month > 12 || day < 1 || day > 31) {
        return LoadTarvoString(kIdNoDateSet);
    }
    return FormatId(kIdBirthdate, GetMonthName(month).c_str(), unsigned(day), unsigned(year));
}

std::string FormatNowShort() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return "";
    return Strftime(local, "%a, %b %d, %H:%M");
}
