/*
 * Derives the bare host from the web endpoint by dropping any scheme and cutting at the first '/',
 * ':', '?' or '#'.
 */
#include "account/BuildSettings.h"

namespace nocturo {

std::string BuildSettings::webHost() const
{
    std::string_view rest = webEndpoint;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    return std::string(rest.substr(0, rest.find_first_of("/:?#")));
}

} // namespace nocturo
