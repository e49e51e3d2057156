/*
 * Turns the service's handoff reply into a phone sign-in link and a local deadline. decode reads
 * the JSON through ReplyRules, checks the code's form, and builds the brand link for "/p/" + code.
 * It parses the expiry with HostedDevice::date, then measures the time left against the service's
 * clock. Finally it adds that time to the local time of receipt.
 */
#include "account/HandoffCode.h"

#include <algorithm>

#include "account/BrandLinks.h"
#include "account/HostedDevice.h"
#include "account/ReplyRules.h"
#include "base/DateText.h"
#include "base/Json.h"

namespace nocturo {

namespace {

struct Reply {
    std::string url;
    std::string code;
    std::string expiresAt;

    static Reply fromJson(const base::JsonObject& object)
    {
        return { object.required<std::string>("url"), object.required<std::string>("code"),
            object.required<std::string>("expiresAt") };
    }
};

bool hasCodeForm(std::string_view code)
{
    // The code must be exactly 43 characters, all from the base64url alphabet.
    return code.size() == 43 && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-';
    });
}

// expiry - now within [0, 300 s]. Far-apart instants are compared in whole seconds first, since their
// difference in nanoseconds can overflow.
base::Duration timeLeft(base::WallTime expiry, base::WallTime now)
{
    constexpr std::chrono::seconds maxLeft(300);
    using std::chrono::floor;
    if (expiry <= now)
        return base::Duration::zero();
    // When the whole-second gap already exceeds 300 s, for example an expiry a year away, the cap
    // is returned without subtracting the full-precision instants.
    if (floor<std::chrono::seconds>(expiry).time_since_epoch()
            - floor<std::chrono::seconds>(now).time_since_epoch()
        > maxLeft)
        return maxLeft;
    // Near instants are subtracted exactly: an expiry 120.5 s after now gives 120.5 s, and one 400
    // s after now gives 300 s.
    return std::min<base::Duration>(expiry - now, maxLeft);
}

} // namespace

std::optional<base::WallTime> HandoffCode::httpDate(std::string_view text)
{
    return base::parseHttpDate(text);
}

HandoffCode HandoffCode::decode(std::string_view body, std::optional<std::string_view> serverDate,
    base::WallTime receivedAt, const BuildSettings& settings)
{
    const Reply reply = ReplyRules::decodeReply<Reply>(body);
    if (!hasCodeForm(reply.code))
        throw AccountError(AccountError::unsupported);
    std::optional<base::Url> url = BrandLinks::url(reply.url, "/p/" + reply.code, settings);
    const std::optional<base::WallTime> expiry = HostedDevice::date(reply.expiresAt);
    if (!url || !expiry)
        throw AccountError(AccountError::unsupported);

    // An absent or unreadable Date falls back to receivedAt. For example, Date 12:00:00, expiry
    // 12:02:00 and local receipt 11:59:00 give a deadline of 12:01:00 local.
    const std::optional<base::WallTime> serverDateTime = serverDate ? httpDate(*serverDate) : std::nullopt;
    return { std::move(*url), receivedAt + timeLeft(*expiry, serverDateTime.value_or(receivedAt)) };
}

} // namespace nocturo
