#include "base/Clock.h"
#include "base/DateText.h"
#include "base/LocalCalendar.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/TimeZoneScope.h"

namespace nocturo::base {
namespace {

using namespace std::chrono;

WallTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0)
{
    return WallTime(sys_days(year(y) / mo / d)) + hours(h) + minutes(mi) + seconds(s);
}

TEST(DateText, ParsesInternetDateTimes)
{
    struct Row {
        const char* text;
        std::optional<WallTime> expected;
    };
    const Row rows[] = {
        { "2025-03-01T10:00:00Z", utc(2025, 3, 1, 10) },
        { "2025-03-01T10:00:00.123Z", utc(2025, 3, 1, 10) + milliseconds(123) },
        { "2025-03-01T10:00:00.5+02:00", utc(2025, 3, 1, 8) + milliseconds(500) },
        { "2025-03-01T10:00:00-03:30", utc(2025, 3, 1, 13, 30) },
        { "2025-03-01T00:30:00+01:00", utc(2025, 2, 28, 23, 30) },
        { "2024-02-29T23:59:59.123456789Z", utc(2024, 2, 29, 23, 59, 59) + nanoseconds(123456789) },
        { "2025-03-01T10:00:00.123", std::nullopt }, // no zone
        { "2025-03-01T10:00:00", std::nullopt },
        { "2025-03-01t10:00:00Z", std::nullopt },
        { "2025-03-01T10:00Z", std::nullopt },
        { "2025-03-01T10:00:00.Z", std::nullopt },
        { "2025-02-29T10:00:00Z", std::nullopt },
        { "2025-03-01T24:00:00Z", std::nullopt },
        { "2025-03-01T10:00:00+0200", std::nullopt },
        { "2025-03-01T10:00:00+24:00", std::nullopt },
        { "2025-03-01T10:00:00Z ", std::nullopt },
        { "2025-3-01T10:00:00Z", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseInternetDateTime(row.text), row.expected);
    }
    EXPECT_EQ(formatInternetDateTime(utc(2025, 3, 1, 8) + milliseconds(5)), "2025-03-01T08:00:00Z");
    EXPECT_EQ(formatInternetDateTime(utc(2025, 3, 1, 8) + milliseconds(5), true), "2025-03-01T08:00:00.005Z");
}

TEST(DateText, HttpDatesRoundTrip)
{
    const auto parsed = parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, WallTime(seconds(784111777)));
    EXPECT_EQ(formatHttpDate(*parsed + milliseconds(900)), "Sun, 06 Nov 1994 08:49:37 GMT");
    const WallTime leapDay = utc(2028, 2, 29, 23, 5, 9);
    EXPECT_EQ(formatHttpDate(leapDay), "Tue, 29 Feb 2028 23:05:09 GMT");
    EXPECT_EQ(parseHttpDate(formatHttpDate(leapDay)), leapDay);

    for (const char* bad :
        { "1994-11-06T08:49:37Z", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 6 Nov 1994 08:49:37 GMT",
            "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 nov 1994 08:49:37 GMT",
            "Sun, 31 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT", "" }) {
        EXPECT_FALSE(parseHttpDate(bad).has_value()) << bad;
    }
}

// These run in America/Sao_Paulo (set up by the test main): a UTC-based shortcut gives other days.
TEST(LocalCalendar, DaysFollowTheLocalZone)
{
    ASSERT_STREQ(std::getenv("TZ"), "America/Sao_Paulo");
    EXPECT_EQ(currentTimeZoneIdentifier(), "America/Sao_Paulo");

    EXPECT_EQ(localDate(utc(2026, 12, 16, 2, 59)).key(), "2026-12-15");
    EXPECT_EQ(localDate(utc(2026, 12, 16, 3, 0)).key(), "2026-12-16");
    // A day that turns at 05:00 local (08:00 UTC here).
    EXPECT_EQ(localDate(utc(2026, 12, 16, 7, 59), hours(5)).key(), "2026-12-15");
    EXPECT_EQ(localDate(utc(2026, 12, 16, 8, 0), hours(5)).key(), "2026-12-16");
    EXPECT_EQ(localDate(utc(2027, 1, 1, 4), hours(5)).key(), "2026-12-31");

    EXPECT_EQ(startOfLocalDay(utc(2026, 12, 16, 2)), utc(2026, 12, 15, 3));
    // Daylight saving began at midnight on 2018-11-04 here: that day starts at 01:00 (-02:00).
    EXPECT_EQ(startOfLocalDay(utc(2018, 11, 4, 20)), utc(2018, 11, 4, 3));
    // It ended at midnight on 2019-02-17, so 2019-02-16 lasted 25 hours.
    EXPECT_EQ(startOfLocalDay(utc(2019, 2, 17, 2, 30)), utc(2019, 2, 16, 2));
    EXPECT_EQ(startOfLocalDay(utc(2019, 2, 17, 3, 30)), utc(2019, 2, 17, 3));

    EXPECT_EQ(formatLocal(utc(2026, 12, 15, 21, 42), "yyyy-MM-dd-HHmm"), "2026-12-15-1842");
    EXPECT_EQ(formatLocal(utc(2026, 12, 16, 2, 0), "yyyy-MM-dd"), "2026-12-15");
}

// The same day rules in a zone east of UTC with daylight saving (02:00 to 03:00 on 2026-03-29, 03:00
// back to 02:00 on 2026-10-25), on both sides of midnight and of 05:00, and at hours a 12-hour clock
// would misread.
TEST(LocalCalendar, DaysTurnAtTheSameLocalHoursInAZoneWithDaylightSaving)
{
    const test::TimeZoneScope zone("Europe/Berlin");
    ASSERT_EQ(currentTimeZoneIdentifier(), "Europe/Berlin");
    struct Row {
        WallTime time;
        const char* midnightDay;
        const char* fiveDay;
    };
    using test::utcTime;
    const Row rows[] = {
        { utcTime(2026, 12, 15, 22, 59, 59), "2026-12-15", "2026-12-15" }, // 23:59:59
        { utcTime(2026, 12, 15, 23), "2026-12-16", "2026-12-15" }, // 00:00
        { utcTime(2026, 12, 16, 3, 59, 59), "2026-12-16", "2026-12-15" }, // 04:59:59
        { utcTime(2026, 12, 16, 4), "2026-12-16", "2026-12-16" }, // 05:00
        { utcTime(2026, 12, 16, 13), "2026-12-16", "2026-12-16" }, // 14:00
        { utcTime(2026, 12, 16, 16, 30), "2026-12-16", "2026-12-16" }, // 17:30
        { utcTime(2026, 3, 29, 2, 59, 59), "2026-03-29", "2026-03-28" }, // 04:59:59 summer time
        { utcTime(2026, 3, 29, 3), "2026-03-29", "2026-03-29" }, // 05:00
        { utcTime(2026, 3, 29, 21, 59, 59), "2026-03-29", "2026-03-29" }, // 23:59:59
        { utcTime(2026, 3, 29, 22), "2026-03-30", "2026-03-29" }, // 00:00
        { utcTime(2026, 10, 25, 3, 59, 59), "2026-10-25", "2026-10-24" }, // 04:59:59 winter time again
        { utcTime(2026, 10, 25, 4), "2026-10-25", "2026-10-25" }, // 05:00
        { utcTime(2026, 10, 25, 22, 59, 59), "2026-10-25", "2026-10-25" }, // 23:59:59
        { utcTime(2026, 12, 31, 23, 30), "2027-01-01", "2026-12-31" }, // 00:30 on New Year's Day
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(formatLocal(row.time, "yyyy-MM-dd HH:mm:ss"));
        EXPECT_EQ(localDate(row.time).key(), row.midnightDay);
        EXPECT_EQ(localDate(row.time, hours(5)).key(), row.fiveDay);
        EXPECT_EQ(formatLocal(row.time, "yyyy-MM-dd"), row.midnightDay);
    }
    // Days of 23 and 25 hours start at their own midnight.
    EXPECT_EQ(startOfLocalDay(utcTime(2026, 3, 29, 21)), utcTime(2026, 3, 28, 23));
    EXPECT_EQ(startOfLocalDay(utcTime(2026, 3, 30, 1)), utcTime(2026, 3, 29, 22));
    EXPECT_EQ(startOfLocalDay(utcTime(2026, 10, 25, 22)), utcTime(2026, 10, 24, 22));
    EXPECT_EQ(startOfLocalDay(utcTime(2026, 10, 25, 23)), utcTime(2026, 10, 25, 23));
}

} // namespace
} // namespace nocturo::base
