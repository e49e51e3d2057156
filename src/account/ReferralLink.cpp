/*
 * Accepts a referral share link only when the text parses as a brand link whose path is exactly
 * "/r/" followed by a code of 8 lowercase letters or digits 2 to 9.
 */
#include "account/ReferralLink.h"

#include <algorithm>

#include "account/BrandLinks.h"

namespace nocturo {

namespace {

bool isReferralCode(std::string_view code)
{
    return code.size() == 8 && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '9');
    });
}

} // namespace

std::optional<base::Url> ReferralLink::url(
    std::optional<std::string_view> text, const BuildSettings& settings)
{
    if (!text)
        return std::nullopt;
    std::optional<base::Url> link = BrandLinks::url(*text, std::nullopt, settings);
    if (!link)
        return std::nullopt;
    // For "/r/abcd2345" the components are "/", "r" and "abcd2345"; any extra or missing segment
    // changes the count and is refused.
    const std::vector<std::string> components = link->pathComponents();
    if (components.size() != 3 || components[0] != "/" || components[1] != "r"
        || !isReferralCode(components[2]))
        return std::nullopt;
    return link;
}

} // namespace nocturo
