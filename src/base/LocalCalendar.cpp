/*
 * Answers questions about an instant in the current time zone through ICU's Gregorian calendar:
 * the local date (optionally with a later start of day), the start of the local day, formatted
 * text and the zone's identifier. Each call builds its own calendar through calendarAt, set to the
 * instant in milliseconds, and reads fields through field. Both helpers throw std::runtime_error
 * when ICU reports a failure, and nothing is kept between calls.
 */
#include "base/LocalCalendar.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace nocturo::base {

namespace {

UDate toUDate(WallTime time)
{
    // UDate counts milliseconds since the epoch as a double; floor rounds times before the epoch
    // down, so 1.5 ms before it becomes -2, not -1.
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count());
}

WallTime fromUDate(UDate date)
{
    return WallTime(std::chrono::milliseconds(static_cast<long long>(date)));
}

// A Gregorian calendar in the current zone (ICU's default, which follows TZ), set to `time`.
std::unique_ptr<icu::GregorianCalendar> calendarAt(WallTime time)
{
    // ICU calls do nothing when given a status that has already failed, so the one check after
    // setTime also covers creating the calendar.
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createDefault(), icu::Locale::getRoot(), status);
    calendar->setTime(toUDate(time), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("local calendar unavailable");
    }
    return calendar;
}

int field(icu::Calendar& calendar, UCalendarDateFields name)
{
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar.get(name, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("local calendar unavailable");
    }
    return value;
}

} // namespace

std::string CivilDate::key() const
{
    char buffer[24];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day);
    return std::string(buffer, static_cast<std::size_t>(length));
}

CivilDate localDate(WallTime time, std::chrono::hours dayStartsAt)
{
    auto calendar = calendarAt(time);
    // With dayStartsAt 5 h, a local hour of 3 falls before the day starts, so the calendar goes
    // back one day. Adding to the date carries into month and year, so the 1st becomes the last
    // day of the month before.
    if (field(*calendar, UCAL_HOUR_OF_DAY) < dayStartsAt.count()) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->add(UCAL_DATE, -1, status);
    }
    // The extended year counts across eras without a gap, and the month field counts from 0, hence
    // the +1.
    return CivilDate { field(*calendar, UCAL_EXTENDED_YEAR),
        static_cast<unsigned>(field(*calendar, UCAL_MONTH) + 1),
        static_cast<unsigned>(field(*calendar, UCAL_DATE)) };
}

WallTime startOfLocalDay(WallTime time)
{
    auto calendar = calendarAt(time);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    // A skipped midnight resolves to the first wall time after the gap (ICU's default for skipped times).
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("local calendar unavailable");
    }
    return fromUDate(start);
}

std::string formatLocal(WallTime time, std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("invalid date pattern");
    }
    // adoptCalendar takes ownership, hence release; the adopted calendar supplies the zone and its
    // rules.
    format.adoptCalendar(calendarAt(time).release());
    icu::UnicodeString text;
    format.format(toUDate(time), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string currentTimeZoneIdentifier()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    // "Etc/Unknown" is ICU's identifier for a zone it could not determine.
    if (out.empty() || out == "Etc/Unknown") {
        return "GMT";
    }
    return out;
}

} // namespace nocturo::base
