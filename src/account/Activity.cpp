/*
 * Decodes the day record and its token summary from JSON, or builds the same record from a hosted
 * status. decode gives nothing for any JSON error, so a partial body is dropped whole. fromHosted
 * copies the hosted fields and marks the record enabled, with a single ready token source.
 */
#include "account/Activity.h"

#include <algorithm>

#include "account/AccountError.h"
#include "account/HostedStatus.h"
#include "account/ReplyRules.h"
#include "base/Json.h"

namespace nocturo {

TokenSummary::Source TokenSummary::Source::fromJson(const base::JsonObject& object)
{
    return { object.required<bool>("enabled"), object.optional<double>("checked"),
        object.required<std::string>("status"), object.required<std::int64_t>("warnings") };
}

bool TokenSummary::observed() const
{
    return std::any_of(sources.begin(), sources.end(), [](const Source& source) {
        // For example, an enabled source with a check time and status "ready" counts, while one
        // never checked does not.
        return source.enabled && source.checked && source.status != "unavailable";
    });
}

TokenSummary TokenSummary::fromJson(const base::JsonObject& object)
{
    return { object.required<bool>("enabled"), object.required<double>("total"),
        object.required<std::vector<Source>>("sources") };
}

Activity::Reporter Activity::Reporter::fromJson(const base::JsonObject& object)
{
    return { object.required<std::string>("client"), object.required<bool>("active") };
}

Activity Activity::fromJson(const base::JsonObject& object)
{
    return { object.required<double>("minutes"), object.required<std::int64_t>("limit"),
        object.required<std::string>("stage"), object.required<std::vector<Reporter>>("clients"),
        object.required<bool>("enabled"), object.optional<TokenSummary>("tokens") };
}

std::optional<Activity> Activity::decode(std::string_view body)
{
    try {
        return base::decodeJsonText<Activity>(body);
    } catch (const base::JsonError&) {
        return std::nullopt;
    }
}

Activity Activity::fromHosted(const HostedStatus& hosted)
{
    // An accepted status always has a representable limit; refuse rather than convert out of range.
    const std::optional<std::int64_t> limit = ReplyRules::roundedLimit(hosted.limit);
    // A limit that roundedLimit cannot give makes the whole record unsupported.
    if (!limit)
        throw AccountError(AccountError::unsupported);

    Activity activity;
    activity.minutes = hosted.minutes;
    activity.limit = *limit;
    activity.stage = hosted.stage;
    // Duplicate clients are dropped and the first order is kept, and each one is marked active.
    for (const std::string& client : hosted.clients) {
        bool seen = std::any_of(activity.clients.begin(), activity.clients.end(),
            [&](const Reporter& reporter) { return reporter.client == client; });
        if (!seen)
            activity.clients.push_back({ client, true });
    }
    activity.enabled = true;
    // The one source is enabled and "ready", so observed() turns only on whether updatedAt fills
    // checked.
    activity.tokens = TokenSummary { true, hosted.tokens,
        { TokenSummary::Source { true, hosted.updatedAt, "ready", 0 } } };
    return activity;
}

} // namespace nocturo
