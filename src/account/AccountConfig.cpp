/*
 * Reads the account configuration reply and judges whether sign-in can use it. A JSON failure in
 * decode gives nothing, and usable checks each field before it parses the URL.
 */
#include "account/AccountConfig.h"

#include "base/Json.h"
#include "base/Url.h"

namespace nocturo {

AccountConfig AccountConfig::fromJson(const base::JsonObject& object)
{
    return { object.required<bool>("configured"), object.optional<std::string>("url"),
        object.optional<std::string>("publishableKey") };
}

std::optional<AccountConfig> AccountConfig::decode(std::string_view body)
{
    try {
        return base::decodeJsonText<AccountConfig>(body);
    } catch (const base::JsonError&) {
        return std::nullopt;
    }
}

bool AccountConfig::usable() const
{
    if (!configured || !url || !publishableKey || publishableKey->empty())
        return false;
    const std::optional<base::Url> backend = base::Url::parse(*url);
    // Only https counts. An http backend, or a URL that does not parse, makes the whole
    // configuration unusable.
    if (!backend || backend->scheme() != "https")
        return false;
    const std::optional<std::string> host = backend->host();
    return host && !host->empty();
}

} // namespace nocturo
