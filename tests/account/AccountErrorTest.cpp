/*
 * Checks how AccountError turns failures into user-facing cases. api() maps an HTTP status plus
 * the body's "error" string. auth() maps token-endpoint failures, with a different result for the
 * refresh and authorization-code grants. retryAfter() parses a Retry-After header into a clamped
 * wait. The file also pins each case's sentence, equality over case and wait, and from() folding
 * any caught exception into an AccountError. Most tests are tables fed to static functions, so a
 * new case is one more row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "account/AccountError.h"

namespace nocturo {
namespace {

// One row of the api() table: the reply status, its raw body and the expected error, which most
// rows give as a bare case constant.
struct ApiCase {
    int status;
    std::string body;
    AccountError expected;
};

// The status decides which error names count. 401 gives sessionRejected whatever the body; 403
// knows only invite_required, 404 only invite_invalid, and 409 the four limit and used names. Any
// other status, 5xx and even 200, gives unavailable. Names match case-sensitively, and a
// non-object body, a non-string error or a non-string error_code voids the code. The 429 row
// passes no Retry-After, so its wait is the 60-second default.
TEST(AccountErrorTest, ApiMapsStatusAndErrorMember)
{
    const ApiCase cases[] = {
        { 401, R"({"error":"invite_required"})", AccountError::sessionRejected },
        { 401, "", AccountError::sessionRejected },
        { 403, R"({"error":"invite_required"})", AccountError::inviteRequired },
        { 403, "", AccountError::unavailable },
        { 404, R"({"error":"invite_invalid"})", AccountError::inviteInvalid },
        { 404, R"({"error":"invite_required"})", AccountError::unavailable },
        // Only "error" is read by the API mapping; error_code is ignored.
        { 409, R"({"error_code":"pass_limit"})", AccountError::unavailable },
        { 409, R"({"error":"pass_limit","error_code":"x"})", AccountError::passLimit },
        { 409, R"({"error":"Pass_Limit"})", AccountError::unavailable },
        { 409, R"({"error":"device_limit"})", AccountError::deviceLimit },
        { 409, R"({"error":"invite_limit"})", AccountError::inviteLimit },
        { 409, R"({"error":"invite_used","extra":[1,2]})", AccountError::inviteUsed },
        { 409, R"({"error":null})", AccountError::unavailable },
        // Bodies that do not read as the error object give no code at all.
        { 409, R"(["pass_limit"])", AccountError::unavailable },
        { 409, "pass_limit", AccountError::unavailable },
        { 409, R"({"error":5})", AccountError::unavailable },
        { 409, R"({"error":"pass_limit","error_code":7})", AccountError::unavailable },
        { 500, R"({"error":"pass_limit"})", AccountError::unavailable },
        { 502, "", AccountError::unavailable },
        { 200, "", AccountError::unavailable },
        { 429, R"({"error":"x"})", AccountError(AccountError::rateLimited, 60) },
    };
    // The status and body go into the failure message so a failing row can be found in the table.
    for (const ApiCase& c : cases)
        EXPECT_EQ(AccountError::api(c.status, c.body, std::nullopt), c.expected) << c.status << " " << c.body;
}

// The third argument is the Retry-After header: " 30 " is trimmed to a 30-second wait, and the
// EXPECT_NE shows that the wait takes part in equality.
TEST(AccountErrorTest, ApiRateLimitCarriesRetryAfter)
{
    EXPECT_EQ(AccountError::api(429, "", " 30 "), AccountError(AccountError::rateLimited, 30));
    EXPECT_NE(AccountError::api(429, "", "30"), AccountError(AccountError::rateLimited, 31));
}

// auth() also takes the grant type, so each row holds one expected error for the refresh_token
// grant and one for the authorization_code grant.
struct AuthCase {
    int status;
    std::string body;
    AccountError refresh;
    AccountError code;
};

// 429, or an over_request_rate_limit name at any status, gives tooManyAttempts for both grants.
// 400, 401 and 403 end the session on refresh (signedOut) but only expire the attempt on a code
// exchange (signInExpired). 302, 404, 422 and 500 give unavailable. The last row shows that a
// non-string "error" voids the body even when error_code holds the rate-limit name.
TEST(AccountErrorTest, AuthMapsStatusCodeAndGrant)
{
    const AuthCase cases[] = {
        { 429, "", AccountError::tooManyAttempts, AccountError::tooManyAttempts },
        { 500, R"({"error_code":"over_request_rate_limit"})", AccountError::tooManyAttempts,
            AccountError::tooManyAttempts },
        { 400, R"({"error":"over_request_rate_limit"})", AccountError::tooManyAttempts,
            AccountError::tooManyAttempts },
        // error_code wins over error, so the rate-limit code is not seen here.
        { 400, R"({"error_code":"a","error":"over_request_rate_limit"})", AccountError::signedOut,
            AccountError::signInExpired },
        { 500, R"({"error_code":"a","error":"over_request_rate_limit"})", AccountError::unavailable,
            AccountError::unavailable },
        { 400, "", AccountError::signedOut, AccountError::signInExpired },
        { 401, "{}", AccountError::signedOut, AccountError::signInExpired },
        { 403, "not json", AccountError::signedOut, AccountError::signInExpired },
        { 404, "", AccountError::unavailable, AccountError::unavailable },
        { 422, "", AccountError::unavailable, AccountError::unavailable },
        { 500, "", AccountError::unavailable, AccountError::unavailable },
        { 302, "", AccountError::unavailable, AccountError::unavailable },
        { 500, R"({"error": 5, "error_code": "over_request_rate_limit"})", AccountError::unavailable,
            AccountError::unavailable },
    };
    // Every row runs under both grant names, so the two columns are checked against the same
    // status and body.
    for (const AuthCase& c : cases) {
        EXPECT_EQ(AccountError::auth(c.status, c.body, "refresh_token"), c.refresh)
            << c.status << " " << c.body;
        EXPECT_EQ(AccountError::auth(c.status, c.body, "authorization_code"), c.code)
            << c.status << " " << c.body;
    }
    // Only the exact grant name ends the session.
    EXPECT_EQ(AccountError::auth(400, "", "Refresh_Token"), AccountError::signInExpired);
}

// Accepted input is one decimal number with an optional single plus, surrounded by spaces, tabs or
// Unicode space separators. It is clamped to 1..600 seconds: "0", "-5", "0.25" and "1e-400" give
// 1, while "86400", "1e3" and "600.5" give 600. Anything not read as one finite number gives 60,
// the same as an absent header. That covers empty or blank input, a unit suffix, hex, a doubled
// sign, inf, nan, "1e400", an HTTP date and a line break at either end.
TEST(AccountErrorTest, RetryAfterReadsOneNumberClamped)
{
    const std::pair<std::optional<std::string>, double> cases[] = {
        { std::nullopt, 60 },
        { "30", 30 },
        { " \t30  ", 30 },
        { "\u00a030\u2003", 30 }, // Unicode space separators are trimmed too
        { "+30", 30 },
        { "2.5", 2.5 },
        { "0", 1 },
        { "-5", 1 },
        { "0.25", 1 },
        { "1e-400", 1 },
        { "86400", 600 },
        { "1e3", 600 },
        { "600.5", 600 },
        { "\n30", 60 }, // line breaks are not trimmed
        { "30\n", 60 },
        { "", 60 },
        { "  ", 60 },
        { "30s", 60 },
        { "thirty", 60 },
        { "+-30", 60 },
        { "++30", 60 },
        { "0x10", 60 },
        { "inf", 60 },
        { "-infinity", 60 },
        { "nan", 60 },
        { "1e400", 60 },
        { "Wed, 21 Oct 2015 07:28:00 GMT", 60 },
    };
    for (const auto& [value, seconds] : cases) {
        // The table holds owning strings while retryAfter() takes an optional view, so the view is
        // built by hand and points into the row, which outlives the call.
        std::optional<std::string_view> header;
        if (value)
            header = *value;
        EXPECT_DOUBLE_EQ(AccountError::retryAfter(header), seconds) << (value ? *value : "(none)");
    }
}

TEST(AccountErrorTest, MessagesAreTheFixedSentences)
{
    BuildSettings settings = BuildSettings::current();
    settings.webEndpoint = "https://example.test";
    const std::pair<AccountError, const char*> cases[] = {
        { AccountError(AccountError::rateLimited, 5), "Too many tries. Wait a minute, then try again." },
        { AccountError(AccountError::rateLimited, 600), "Too many tries. Wait a minute, then try again." },
        { AccountError::cancelled, "" },
        { AccountError::signInExpired, "That sign-in expired. Try again." },
        { AccountError::browserUnavailable, "Couldn't open example.test. Try again." },
        { AccountError::tooManyAttempts, "Too many tries. Wait a minute, then try again." },
        { AccountError::notConfigured, "Nocturo accounts aren't available right now." },
        { AccountError::signedOut, "Your session ended. Sign in again." },
        { AccountError::sessionRejected, "Nocturo didn't accept this session. Sign out and back in." },
        { AccountError::passLimit, "That's all the night passes for today." },
        { AccountError::deviceLimit, "This account already has 10 connected IDEs. Remove one first." },
        { AccountError::inviteRequired, "You're on the waitlist. An invite gets you in." },
        { AccountError::inviteInvalid, "That invite doesn't work. It may be used, expired or mistyped." },
        { AccountError::inviteLimit, "No invites left right now." },
        { AccountError::inviteUsed, "Someone already joined with that invite." },
        { AccountError::unavailable, "Can't reach Nocturo. Check your connection." },
        { AccountError::unsupported, "Update Nocturo to read your synced day." },
        { AccountError::accountChanged, "Nocturo switched to another account. Try again." },
    };
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.message(settings), sentence) << error.kind();
    }
    // what() gives the same sentence as message(), so a thrown AccountError carries the text the
    // user would see.
    EXPECT_STREQ(AccountError(AccountError::unsupported).what(), "Update Nocturo to read your synced day.");
}

// An unavailable carrying 7 still equals a plain unavailable. Two rateLimited errors with waits of
// 30 and 60 differ, and different cases differ even when both are about too many tries.
TEST(AccountErrorTest, EqualityComparesCaseAndWait)
{
    EXPECT_EQ(AccountError(AccountError::unavailable, 7), AccountError(AccountError::unavailable));
    EXPECT_NE(AccountError(AccountError::rateLimited, 30), AccountError(AccountError::rateLimited, 60));
    EXPECT_NE(AccountError(AccountError::rateLimited, 60), AccountError(AccountError::tooManyAttempts));
}

TEST(AccountErrorTest, AnythingElseThrownIsUnavailable)
{
    // from() takes an exception_ptr, so the lambda throws its argument and returns from() of
    // current_exception() inside the catch block.
    auto thrown = [](auto error) {
        try {
            throw error;
        } catch (...) {
            return AccountError::from(std::current_exception());
        }
    };
    // An AccountError keeps its case and its wait, while a runtime_error, whatever its text, and a
    // thrown int both become unavailable.
    EXPECT_EQ(thrown(AccountError(AccountError::passLimit)), AccountError::passLimit);
    EXPECT_EQ(
        thrown(AccountError(AccountError::rateLimited, 42)), AccountError(AccountError::rateLimited, 42));
    EXPECT_EQ(thrown(std::runtime_error("cancelled task")), AccountError::unavailable);
    EXPECT_EQ(thrown(17), AccountError::unavailable);
}

} // namespace
} // namespace nocturo
