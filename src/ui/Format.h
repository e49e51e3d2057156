#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nocturo {

// Short texts of the popover and the sections. Numbers use plain ASCII digits whatever the locale.
struct Format {
    using Date = std::chrono::system_clock::time_point;

    // Minutes as "0m", "59m", "1h", "1h 1m", "25h"; "—" when the value is not a number or too large.
    static std::string duration(double minutes);
    // A coding tool's display name: the known ones by table, any other capitalised word by word.
    static std::string client(const std::string& identifier);
    // "Not seen yet", "Active now", "5m ago", "1h ago", "2d ago".
    static std::string lastSeen(std::optional<Date> date, Date now);
    // Time left until `date`: nothing without a date, "Expired", "Less than a day left", "1 day left",
    // "2 days left" (whole days, cut toward zero).
    static std::optional<std::string> timeLeft(std::optional<Date> date, Date now);
    // A count in the current locale's integer form, with grouping ("1,234" in English).
    static std::string count(std::int64_t value);
    // A total with its fraction dropped, in the locale's compact notation ("950", "1.2K", "3.4M"); a dash
    // for numbers that are not finite or beyond a 64-bit integer.
    static std::string compact(double value);

    Format() = delete;
};

} // namespace nocturo
