/*
 * Maps failed replies and thrown failures to one error kind and the sentence shown for it. api
 * reads the service's error body through Problem together with the HTTP status, and auth does the
 * same for the token endpoint. retryAfter turns a Retry-After header into a bounded wait, which is
 * kept only on rateLimited. from collapses any exception into an AccountError, and message renders
 * the sentence, which the constructor also stores for what().
 */
#include "account/AccountError.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/Json.h"
#include "base/Text.h"

namespace nocturo {

namespace {

// The error body of a failed reply. Anything that does not read as this object counts as no body.
struct Problem {
    std::optional<std::string> errorCode;
    std::optional<std::string> error;

    static Problem fromJson(const base::JsonObject& object)
    {
        return { object.optional<std::string>("error_code"), object.optional<std::string>("error") };
    }

    static Problem read(std::string_view body)
    {
        try {
            return base::decodeJsonText<Problem>(body);
        } catch (const base::JsonError&) {
            // A body that is not this JSON object leaves both fields empty, so callers fall
            // through to their status-only case.
            return {};
        }
    }
};

} // namespace

// message_ is declared after kind_ and seconds_, so message() in its initialiser already sees the
// kind. The wait is zeroed for every kind but rateLimited.
AccountError::AccountError(Kind kind, double seconds)
    : kind_(kind)
    , seconds_(kind == rateLimited ? seconds : 0)
    , message_(message())
{
}

std::string AccountError::message(const BuildSettings& settings) const
{
    switch (kind_) {
    case rateLimited:
    case tooManyAttempts:
        return "Too many tries. Wait a minute, then try again.";
    case cancelled:
        // Cancelling gives no sentence at all.
        return "";
    case signInExpired:
        return "That sign-in expired. Try again.";
    case browserUnavailable:
        return "Couldn't open " + settings.webHost() + ". Try again.";
    case notConfigured:
        return "Nocturo accounts aren't available right now.";
    case signedOut:
        return "Your session ended. Sign in again.";
    case sessionRejected:
        return "Nocturo didn't accept this session. Sign out and back in.";
    case passLimit:
        return "That's all the night passes for today.";
    case deviceLimit:
        return "This account already has 10 connected IDEs. Remove one first.";
    case inviteRequired:
        return "You're on the waitlist. An invite gets you in.";
    case inviteInvalid:
        return "That invite doesn't work. It may be used, expired or mistyped.";
    case inviteLimit:
        return "No invites left right now.";
    case inviteUsed:
        return "Someone already joined with that invite.";
    case unavailable:
        return "Can't reach Nocturo. Check your connection.";
    case unsupported:
        return "Update Nocturo to read your synced day.";
    case accountChanged:
        return "Nocturo switched to another account. Try again.";
    }
    // Reached only for a value outside the enumerators, which reads as unavailable.
    return "Can't reach Nocturo. Check your connection.";
}

AccountError AccountError::api(
    int status, std::string_view body, std::optional<std::string_view> retryAfterValue)
{
    // Only the "error" field is read here, not "error_code". For example, a 403 with
    // "invite_required" becomes inviteRequired, and any other 403 becomes unavailable.
    const std::optional<std::string> code = Problem::read(body).error;
    auto is = [&](std::string_view expected) { return code && *code == expected; };
    switch (status) {
    case 401:
        // Any 401 rejects the session, whatever the body says.
        return sessionRejected;
    case 403:
        return is("invite_required") ? inviteRequired : unavailable;
    case 404:
        return is("invite_invalid") ? inviteInvalid : unavailable;
    case 409:
        if (is("pass_limit"))
            return passLimit;
        if (is("device_limit"))
            return deviceLimit;
        if (is("invite_limit"))
            return inviteLimit;
        if (is("invite_used"))
            return inviteUsed;
        return unavailable;
    case 429:
        // For example, "Retry-After: 30" gives rateLimited with a 30-second wait.
        return AccountError(rateLimited, retryAfter(retryAfterValue));
    default:
        return unavailable;
    }
}

AccountError AccountError::auth(int status, std::string_view body, std::string_view grant)
{
    Problem problem = Problem::read(body);
    // "error_code" wins when both fields are present, and comparing an empty optional to a string
    // is false.
    const std::optional<std::string>& code = problem.errorCode ? problem.errorCode : problem.error;
    // This is checked before the 4xx cases, so a 400 carrying the rate-limit code still counts as
    // too many attempts.
    if (status == 429 || code == "over_request_rate_limit")
        return tooManyAttempts;
    if (status == 400 || status == 401 || status == 403)
        return grant == "refresh_token" ? signedOut : signInExpired;
    return unavailable;
}

double AccountError::retryAfter(std::optional<std::string_view> value)
{
    constexpr double fallback = 60;
    if (!value)
        return fallback;
    const std::string text = base::trim(*value, base::TrimSet::spacesAndTabs);
    // One number and nothing else: an optional sign, digits, an optional fraction and exponent.
    // from_chars takes no "+" of its own, and never reads hexadecimal in the general format.
    std::string_view number = text;
    // For example, "+30" becomes "30". "++30" leaves "+30" and falls back to 60, "+-5" is refused
    // by the check below, and a bare "-5" parses and is clamped to 1.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    if (number.empty() || number.front() == '+' || (number.front() == '-' && text.front() == '+'))
        return fallback;
    double seconds = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // Trailing text, such as "30s" or an HTTP date, gives the 60-second fallback.
    if (end != number.data() + number.size())
        return fallback;
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent is a wait of zero; too large is no finite wait at all.
        auto exponent = number.find_first_of("eE");
        // For example, "1e-400" underflows, so it counts as a wait of 0 and is clamped to 1, while
        // "1e400" overflows and gives 60.
        bool tiny = exponent != std::string_view::npos && exponent + 1 < number.size()
            && number[exponent + 1] == '-';
        if (!tiny)
            return fallback;
        seconds = 0;
    } else if (ec != std::errc()) {
        return fallback;
    }
    // "inf" and "nan" parse in the general format and are caught here.
    if (!std::isfinite(seconds))
        return fallback;
    // For example, 0.5 becomes 1 and 900 becomes 600.
    return std::clamp(seconds, 1.0, 600.0);
}

AccountError AccountError::from(std::exception_ptr error)
{
    try {
        // A null pointer skips the rethrow and ends as unavailable.
        if (error)
            std::rethrow_exception(error);
    } catch (const AccountError& accountError) {
        return accountError;
    } catch (...) {
        // Any other failure is the one below.
    }
    return unavailable;
}

} // namespace nocturo
