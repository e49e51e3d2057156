#pragma once

#include <chrono>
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

    Format() = delete;
};

} // namespace nocturo
