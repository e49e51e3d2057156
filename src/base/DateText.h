#pragma once

// Fixed-form date texts of the wire: RFC 3339 internet date-times and HTTP dates (IMF-fixdate).

#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"

namespace nocturo::base {

/// "2025-03-01T10:00:00Z", "...T10:00:00.123Z" or "...T10:00:00+02:00": upper-case "T" and "Z",
/// seconds required, fraction optional (kept to the nanosecond). Nothing for any other text.
std::optional<WallTime> parseInternetDateTime(std::string_view text);

/// UTC internet date-time, "2025-03-01T10:00:00Z"; with `milliseconds` "2025-03-01T10:00:00.123Z".
std::string formatInternetDateTime(WallTime time, bool milliseconds = false);

/// "Sun, 06 Nov 1994 08:49:37 GMT" exactly (English names, "GMT"); the weekday name is not
/// cross-checked. Nothing for any other text.
std::optional<WallTime> parseHttpDate(std::string_view text);

/// The IMF-fixdate of the instant, to the whole second.
std::string formatHttpDate(WallTime time);

} // namespace nocturo::base
