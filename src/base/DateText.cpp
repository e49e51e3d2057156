/*
 * Parses and formats the two fixed wire date forms. Both parsers check fixed separator positions,
 * read fixed-width digit fields with digits(), and hand the fields to civil(), which validates the
 * calendar date and the range before building a WallTime. The formatters split an instant into its
 * day and its time since midnight and print fixed-width fields, always in UTC.
 */
#include "base/DateText.h"

#include <array>
#include <cstdio>

namespace nocturo::base {

namespace {

using namespace std::chrono;

// Ordered so that weekday::c_encoding(), where Sunday is 0, indexes it directly in formatHttpDate.
constexpr std::array<std::string_view, 7> weekdayNames = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
constexpr std::array<std::string_view, 12> monthNames
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Reads exactly `count` ASCII digits at `at`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        // Accumulates left to right, so "2025" gives 2, 20, 202 and then 2025.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<WallTime> civil(int year, int month, int day, int hour, int minute, int second)
{
    const year_month_day date { std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day)) };
    // year_month_day::ok() refuses impossible dates such as 2025-02-30; a second of 60 is refused
    // as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // WallTime counts nanoseconds in 64 bits (about 1677 to 2262); a day outside that, with room
    // left for the time of day, a fraction and a zone offset, has no WallTime and would overflow.
    constexpr int representableDays = 106749;
    // Days since 1970-01-01, negative before it.
    const auto dayNumber = sys_days(date).time_since_epoch().count();
    if (dayNumber < -representableDays || dayNumber > representableDays) {
        return std::nullopt;
    }
    return WallTime(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second);
}

} // namespace

std::optional<WallTime> parseInternetDateTime(std::string_view text)
{
    // yyyy-MM-ddTHH:mm:ss is 19 characters, then an optional fraction and the zone.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // A negative field means digits() found a non-digit; year 0000 is refused here, while month 00
    // or day 00 passes on to civil(), where ok() refuses it.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    auto time = civil(year, month, day, hour, minute, second);
    if (!time) {
        return std::nullopt;
    }
    // Index just after the seconds; it exists because the text has at least 20 characters.
    std::size_t at = 19;
    if (text[at] == '.') {
        ++at;
        const std::size_t start = at;
        nanoseconds fraction { 0 };
        // The first fraction digit counts tenths of a second, 100000000 ns; ".123" adds 100000000
        // + 20000000 + 3000000 = 123000000 ns. After nine digits the scale reaches 0, so any
        // further digits add nothing.
        long long scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        // A "." with no digit after it is refused.
        if (at == start) {
            return std::nullopt;
        }
        *time += fraction;
    }
    const std::string_view zone = text.substr(at);
    if (zone == "Z") {
        return time;
    }
    // Any zone other than "Z" must be exactly "+HH:MM" or "-HH:MM".
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
        return std::nullopt;
    }
    const int offsetHours = digits(zone, 1, 2), offsetMinutes = digits(zone, 4, 2);
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) {
        return std::nullopt;
    }
    const minutes offset = hours(offsetHours) + minutes(offsetMinutes);
    // The written time is local, so UTC is local minus a positive offset: "10:00:00+02:00" gives
    // 08:00:00 UTC.
    return zone[0] == '+' ? *time - offset : *time + offset;
}

std::string formatInternetDateTime(WallTime time, bool milliseconds)
{
    // floor rounds toward the past, so instants before 1970 still fall on the right day with a
    // non-negative time of day.
    const auto day = floor<days>(time);
    const year_month_day date(day);
    // Flooring to milliseconds makes subseconds() the millisecond count and drops any finer
    // digits.
    const hh_mm_ss clock(floor<std::chrono::milliseconds>(time - day));
    char buffer[40];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
        unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
        int(clock.minutes().count()), int(clock.seconds().count()));
    // The snprintf result gives the text's length, so the whole buffer is not scanned.
    std::string text(buffer, static_cast<std::size_t>(length));
    if (milliseconds) {
        std::snprintf(buffer, sizeof buffer, ".%03d", int(clock.subseconds().count()));
        text += buffer;
    }
    return text + "Z";
}

std::optional<WallTime> parseHttpDate(std::string_view text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters, every separator fixed.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' '
        || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    bool knownWeekday = false;
    // Sets the flag if the first three characters match any weekday name.
    for (std::string_view name : weekdayNames) {
        knownWeekday = knownWeekday || text.substr(0, 3) == name;
    }
    int month = 0;
    // month stays 0 when no name matches, which the check below refuses.
    for (std::size_t i = 0; i < monthNames.size(); ++i) {
        if (text.substr(8, 3) == monthNames[i]) {
            month = static_cast<int>(i) + 1;
        }
    }
    const int day = digits(text, 5, 2), year = digits(text, 12, 4);
    const int hour = digits(text, 17, 2), minute = digits(text, 20, 2), second = digits(text, 23, 2);
    // Fields holding a non-digit come back as -1 and are refused here; civil() then checks the
    // date and its range.
    if (!knownWeekday || month == 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    return civil(year, month, day, hour, minute, second);
}

std::string formatHttpDate(WallTime time)
{
    const auto day = floor<days>(time);
    const year_month_day date(day);
    // Flooring to whole seconds drops the fraction.
    const hh_mm_ss clock(floor<seconds>(time - day));
    // c_encoding() gives 0 for Sunday through 6 for Saturday, the index into weekdayNames.
    const unsigned weekday = std::chrono::weekday(day).c_encoding();
    char buffer[40];
    // %.3s prints at most three characters of each name; the month number runs 1 to 12, so it is
    // moved down by one to index monthNames.
    const int length = std::snprintf(buffer, sizeof buffer, "%.3s, %02u %.3s %04d %02d:%02d:%02d GMT",
        weekdayNames[weekday].data(), unsigned(date.day()), monthNames[unsigned(date.month()) - 1].data(),
        int(date.year()), int(clock.hours().count()), int(clock.minutes().count()),
        int(clock.seconds().count()));
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace nocturo::base
