#include "core/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets the process time zone for one test (POSIX rules, so no zone database is needed).
class ScopedTz {
  public:
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(TimeFormat, TimestampsAreUtcWhateverTheLocalZone) {
    ScopedTz tz(kCentralEurope);
    struct Case {
        std::int64_t time;
        const char* text;
    } cases[] = {
        {0, "19700101 00:00:00"},          {1072915199, "20031231 23:59:59"},  // last second of a year
        {1072915200, "20040101 00:00:00"}, {1078099199, "20040229 23:59:59"},  // leap day
        {1080437400, "20040328 01:30:00"},  // inside the local spring-forward hour
        {1099186200, "20041031 01:30:00"},  // inside the local repeated hour
        {-1, "19691231 23:59:59"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTimestamp(c.time), c.text) << c.time;
}

TEST(TimeFormat, FormatTimeUtcRefusesWhatCannotBeShown) {
    EXPECT_EQ(FormatTimeUtc(0, nullptr), "");
    EXPECT_EQ(FormatTimeUtc(INT64_MAX, "%Y"), "");                   // beyond any calendar year
    EXPECT_EQ(FormatTimeUtc(0, std::string(130, 'x').c_str()), "");  // longer than 127 characters
    EXPECT_EQ(FormatTimeUtc(0, std::string(127, 'x').c_str()), std::string(127, 'x'));
}

TEST(TimeFormat, CurrentTimestampHasTheStampShape) {
    std::string before = FormatTimestamp(std::time(nullptr));
    std::string now = GetCurrentTimestamp();
    ASSERT_EQ(now.size(), 17u);
    EXPECT_EQ(now[8], ' ');
    EXPECT_GE(now, before);
}

TEST(TimeFormat, SystemTimeStampPadsEveryField) {
    core::SystemTime st;
    st.wYear = 2004;
    st.wMonth = 3;
    st.wDay = 5;
    st.wHour = 7;
    st.wMinute = 8;
    st.wSecond = 9;
    EXPECT_EQ(FormatSystemTimeStamp(st), "20040305 07:08:09");
}

TEST(TimeFormat, StampLocalAcrossDaysYearsAndSummerTime) {
    struct Case {
        const char* tz;
        const char* stamp;
        const char* text;
    } cases[] = {
        {"XXX-1", "20040315 23:30:00", "March 16  2004  00:30"},           // one hour east: the next day
        {"XXX-1", "20031231 23:30:00", "January 01  2004  00:30"},         // ... and the next year
        {"EST5", "20040101 00:30:00", "December 31  2003  19:30"},         // five hours west: the year before
        {kCentralEurope, "20040328 00:30:00", "March 28  2004  01:30"},    // before the spring change
        {kCentralEurope, "20040328 01:30:00", "March 28  2004  03:30"},    // after it
        {kCentralEurope, "20041031 00:30:00", "October 31  2004  02:30"},  // summer time, repeated hour
        {kCentralEurope, "20041031 01:30:00", "October 31  2004  02:30"},  // winter time, same wall clock
        {"UTC0", "20040315 23:30:59", "March 15  2004  23:30"},            // seconds are ignored
        {"UTC0", "", ""},
        {"UTC0", "20041301 10:00:00", "No date set"},  // month 13
        {"UTC0", "20040230 10:00:00", "No date set"},  // 30 February
        {"UTC0", "20040315 24:00:00", "No date set"},
        {"UTC0", "2004-03-15 10:00", "No date set"},
        {"UTC0", "20040315", "No date set"},           // no time
        {"UTC0", "00000101 10:00:00", "No date set"},  // year 0
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        EXPECT_EQ(FormatStampLocal(c.stamp), c.text) << c.tz << " " << c.stamp;
    }
}

TEST(TimeFormat, LongDateTimeIsLocalAndEmptyWhenUnreadable) {
    ScopedTz tz("XXX-1");
    EXPECT_EQ(FormatLongDateTime("20040315 23:30:00"), "Tue Mar 16, 2004 - 00:30");
    EXPECT_EQ(FormatLongDateTime(""), "");
    EXPECT_EQ(FormatLongDateTime("not a stamp at all"), "");
}

TEST(TimeFormat, Birthdates) {
    struct Case {
        const char* date;
        const char* text;
    } cases[] = {
        {"1970-01-05", "January 05  1970"},
        {"2002-12-31", "December 31  2002"},
        {"0001-02-01", "February 01  1"},
        {"2010-06-01", "June 01  2010"},  // any year up to the current one
        {"9999-06-01", "No date set"},    // a year still to come counts as not set
        {"0000-06-01", "No date set"},
        {"1970-13-01", "No date set"},
        {"1970-00-01", "No date set"},
        {"1970-01-32", "No date set"},
        {"1970-01-00", "No date set"},
        {"not a date", "No date set"},
        {"1970-1-5", "No date set"},
        {"", "No date set"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatBirthdate(c.date), c.text) << c.date;
}

TEST(TimeFormat, MonthNamesFollowTheCalendar) {
    const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                           "July",    "August",   "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(GetMonthName(m), names[m - 1]);
    EXPECT_EQ(GetMonthName(0), "");
    EXPECT_EQ(GetMonthName(13), "");
}

}  // namespace
