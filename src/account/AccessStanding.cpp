/*
 * Decodes an access-standing reply and rejects values the parser alone would accept. The fromJson
 * functions map the keys, including an optional waitlist, and decode checks the result, throwing
 * AccountError::unsupported on any failure.
 */
#include "account/AccessStanding.h"

#include "account/ReplyRules.h"
#include "base/Json.h"

namespace nocturo {

AccessStanding::Waitlist AccessStanding::Waitlist::fromJson(const base::JsonObject& object)
{
    return { object.optional<std::int64_t>("position"), object.required<std::int64_t>("waiting"),
        object.optional<std::string>("joinedAt"), object.required<bool>("referred") };
}

AccessStanding AccessStanding::fromJson(const base::JsonObject& object)
{
    return { object.required<bool>("member"), object.required<std::string>("shareUrl"),
        object.required<std::int64_t>("referrals"), object.optional<Waitlist>("waitlist"),
        object.optional<bool>("joined") };
}

AccessStanding AccessStanding::decode(std::string_view body)
{
    AccessStanding standing = ReplyRules::decodeReply<AccessStanding>(body);
    // A standing needs non-negative referrals and either membership or a waitlist, so a non-member
    // with no waitlist is refused.
    bool accepted = standing.referrals >= 0 && (standing.member || standing.waitlist);
    if (const auto& waitlist = standing.waitlist)
        accepted = accepted && (!waitlist->position || *waitlist->position >= 1) && waitlist->waiting >= 0;
    if (!accepted)
        throw AccountError(AccountError::unsupported);
    return standing;
}

} // namespace nocturo
