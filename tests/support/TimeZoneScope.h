#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "base/Clock.h"
#include "support/ScopedEnv.h"

namespace nocturo::test {

// Puts the process in another time zone (TZ, the C library and ICU's default) for the life of the
// object, then back in the one it was in. Day keys must turn at the same local hours in every zone.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const std::string& zone)
    {
        env_.emplace("TZ", zone);
        apply();
    }
    ~TimeZoneScope()
    {
        env_.reset();
        apply();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    static void apply()
    {
        ::tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }
    std::optional<ScopedEnv> env_;
};

// An instant given in UTC.
inline base::WallTime utcTime(
    int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0)
{
    using namespace std::chrono;
    return base::WallTime(sys_days(std::chrono::year(year) / month / std::chrono::day(day)) + hours(hour)
        + minutes(minute) + seconds(second));
}

// A row of a day table: an instant, the zone it is read in and the day (or name) it gives there.
struct ZonedDay {
    const char* zone;
    base::WallTime time;
    const char* day;
};

} // namespace nocturo::test
