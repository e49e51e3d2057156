/*
 * Decodes the invites reply and accepts it only whole, checking the counts and every invite
 * against the build settings.
 */
#include "account/InviteList.h"

#include <algorithm>

#include "account/ReplyRules.h"
#include "base/Json.h"

namespace nocturo {

InviteList InviteList::fromJson(const base::JsonObject& object)
{
    return { object.required<std::int64_t>("allowance"), object.required<std::int64_t>("available"),
        object.required<std::vector<HostedInvite>>("invites") };
}

InviteList InviteList::decode(std::string_view body, const BuildSettings& settings)
{
    constexpr std::int64_t maxInvites = 100;
    InviteList list = ReplyRules::decodeReply<InviteList>(body);
    // allowance must be 0 to 100, available 0 to allowance, with at most 100 invites, each of them
    // valid. For example, allowance 5 with available 6 refuses the reply.
    const bool accepted = list.allowance >= 0 && list.allowance <= maxInvites && list.available >= 0
        && list.available <= list.allowance && list.invites.size() <= static_cast<std::size_t>(maxInvites)
        && std::all_of(list.invites.begin(), list.invites.end(),
            [&](const HostedInvite& invite) { return invite.valid(settings); });
    if (!accepted)
        throw AccountError(AccountError::unsupported);
    return list;
}

} // namespace nocturo
