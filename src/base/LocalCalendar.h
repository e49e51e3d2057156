#pragma once

// The user's local calendar: days in the current time zone (Gregorian), via ICU.

#include <chrono>
#include <string>
#include <string_view>

#include "base/Clock.h"

namespace nocturo::base {

/// A local calendar date; its key is "yyyy-MM-dd" in ASCII digits.
struct CivilDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;

    std::string key() const;
    auto operator<=>(const CivilDate&) const = default;
};

/// The local calendar date of `time` in the current time zone; with `dayStartsAt` 5 h, times before
/// 05:00 local count to the day before.
CivilDate localDate(WallTime time, std::chrono::hours dayStartsAt = std::chrono::hours(0));

/// The first instant of the local day holding `time` (later than midnight when a clock change skips it).
WallTime startOfLocalDay(WallTime time);

/// `time` formatted by an ICU date pattern ("yyyy-MM-dd-HHmm") in the current time zone, with the
/// fixed POSIX locale (Gregorian calendar, ASCII digits, 24-hour clock).
std::string formatLocal(WallTime time, std::string_view pattern);

/// The IANA identifier of the current time zone ("Europe/Berlin"); "GMT" when it cannot be told.
std::string currentTimeZoneIdentifier();

} // namespace nocturo::base
