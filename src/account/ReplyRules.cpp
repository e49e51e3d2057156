#include "account/ReplyRules.h"

#include <cmath>

#include "base/Text.h"

namespace nocturo {

bool ReplyRules::hasLength(std::string_view text, std::size_t min, std::size_t max)
{
    const std::size_t count = base::graphemeCount(text);
    return count >= min && count <= max;
}

std::optional<std::int64_t> ReplyRules::roundedLimit(double limit)
{
    const double rounded = std::round(limit);
    // 2^63 is exact as a double; anything at or past it (or NaN) has no int64 form.
    if (!(rounded < 9223372036854775808.0 && rounded >= -9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

} // namespace nocturo
