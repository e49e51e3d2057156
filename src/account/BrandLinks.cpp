/*
 * Lists the brand hosts of a build and checks links against them. The link is refused at the first
 * rule it breaks, and the parsed URL is returned only when every rule passes.
 */
#include "account/BrandLinks.h"

#include <algorithm>

namespace nocturo {

std::array<std::string, 4> BrandLinks::hosts(const BuildSettings& settings)
{
    const std::string web = settings.webHost();
    return { web, "www." + web, settings.siblingWebHost, "www." + settings.siblingWebHost };
}

std::optional<base::Url> BrandLinks::url(
    std::string_view text, std::optional<std::string_view> path, const BuildSettings& settings)
{
    std::optional<base::Url> link = base::Url::parse(text);
    if (!link || link->scheme() != "https")
        return std::nullopt;
    const std::optional<std::string> host = link->host();
    const auto known = hosts(settings);
    // Plain comparison: a host in capitals or with a trailing dot is not a brand host.
    if (!host || std::find(known.begin(), known.end(), *host) == known.end())
        return std::nullopt;
    // Any user, password or explicit port is refused.
    if (link->user() || link->password() || link->port())
        return std::nullopt;
    if (link->percentEncodedQuery() || link->percentEncodedFragment())
        return std::nullopt;
    // The path must match exactly, so a trailing slash makes a link differ.
    if (path && link->path() != *path)
        return std::nullopt;
    return link;
}

} // namespace nocturo
