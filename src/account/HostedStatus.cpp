/*
 * Parses the synced-day reply into HostedStatus and then judges it as a whole. fromJson reads
 * every member into its field. decode runs it through ReplyRules::decodeReply and throws
 * AccountError::unsupported as soon as accepted finds one bad field. Nothing is partially
 * accepted.
 */
#include "account/HostedStatus.h"

#include <cmath>

#include "account/AccountError.h"
#include "account/ReplyRules.h"
#include "base/Json.h"

namespace nocturo {

namespace {

constexpr std::size_t maxClients = 16;
constexpr std::size_t maxClientLength = 32;

bool finiteNonNegative(double value)
{
    // NaN, infinities and negative values fail; zero passes.
    return std::isfinite(value) && value >= 0;
}

bool validClient(const std::string& client)
{
    return ReplyRules::hasLength(client, 1, maxClientLength);
}

bool accepted(const HostedStatus& status)
{
    // Only version 1 of the reply is understood.
    if (status.v != 1)
        return false;
    // A stage string that StageName does not recognise shows up here as Stage::unknown and refuses
    // the reply.
    if (status.stage.stage() == Stage::unknown)
        return false;
    if (!finiteNonNegative(status.minutes) || !finiteNonNegative(status.limit)
        || !finiteNonNegative(status.tokens))
        return false;
    // The day record carries the limit as a whole number; one that has no 64-bit form is unreadable.
    if (!ReplyRules::roundedLimit(status.limit))
        return false;
    // updatedAt may be any finite value, including a negative one; passMinutesLeft may be zero but
    // not negative.
    if (!std::isfinite(status.updatedAt) || status.passMinutesLeft < 0)
        return false;
    // At most 16 clients, each with a name length from 1 to 32.
    if (status.clients.size() > maxClients)
        return false;
    for (const std::string& client : status.clients) {
        if (!validClient(client))
            return false;
    }
    // An absent breakdown passes. A present one obeys the same client limits, and each share's
    // tokens must be finite and non-negative.
    if (status.breakdown) {
        if (status.breakdown->size() > maxClients)
            return false;
        for (const HostedStatus::Share& share : *status.breakdown) {
            if (!validClient(share.client) || !finiteNonNegative(share.tokens))
                return false;
        }
    }
    return true;
}

} // namespace

HostedStatus::Share HostedStatus::Share::fromJson(const base::JsonObject& object)
{
    return { object.required<std::string>("client"), object.required<double>("tokens") };
}

HostedStatus HostedStatus::fromJson(const base::JsonObject& object)
{
    HostedStatus status;
    status.v = object.required<std::int64_t>("v");
    status.day = object.required<std::string>("day");
    status.timezone = object.required<std::string>("timezone");
    status.stage = object.required<std::string>("stage");
    status.minutes = object.required<double>("minutes");
    status.limit = object.required<double>("limit");
    status.curfewMin = object.optional<std::int64_t>("curfewMin");
    status.pastCurfew = object.required<bool>("pastCurfew");
    status.tokens = object.required<double>("tokens");
    status.prompts = object.required<double>("prompts");
    status.prs = object.required<double>("prs");
    status.commits = object.required<double>("commits");
    status.clients = object.required<std::vector<std::string>>("clients");
    status.breakdown = object.optional<std::vector<Share>>("breakdown");
    status.passMinutesLeft = object.required<std::int64_t>("passMinutesLeft");
    status.updatedAt = object.required<double>("updatedAt");
    return status;
}

HostedStatus HostedStatus::decode(std::string_view body)
{
    HostedStatus status = ReplyRules::decodeReply<HostedStatus>(body);
    if (!accepted(status))
        throw AccountError(AccountError::unsupported);
    return status;
}

} // namespace nocturo
