/*
 * Reads one listed invite from JSON and decides whether it is acceptable. InviteList refuses its
 * whole reply when valid returns false for any invite.
 */
#include "account/HostedInvite.h"

#include "account/BrandLinks.h"
#include "account/InviteCode.h"
#include "account/ReplyRules.h"
#include "base/Json.h"
#include "base/Uuid.h"

namespace nocturo {

bool HostedInvite::valid(const BuildSettings& settings) const
{
    if (!base::Uuid::parse(id))
        return false;
    // normalize gives nothing for a malformed code, and nothing never equals the code. So this
    // refuses malformed codes as well as codes with upper case or surrounding space.
    if (InviteCode::normalize(code) != code)
        return false;
    // The link must be a brand link whose path is "/i/" followed by this exact code.
    if (!BrandLinks::url(url, "/i/" + code, settings))
        return false;
    return !label || ReplyRules::hasLength(*label, 1, 40);
}

HostedInvite HostedInvite::fromJson(const base::JsonObject& object)
{
    return { object.required<std::string>("id"), object.required<std::string>("code"),
        object.required<std::string>("url"), object.optional<std::string>("label"),
        object.optional<std::string>("createdAt"), object.optional<std::string>("expiresAt"),
        object.required<bool>("joined"), object.required<bool>("active") };
}

} // namespace nocturo
