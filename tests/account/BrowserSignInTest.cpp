/*
 * Exercises the browser sign-in steps in flow order: random verifier and state, S256 challenge,
 * authorize URL, strict callback parsing into a code or an AccountError, form encoding for the
 * token request, and reading the email from a token payload. A local settings helper pins the web
 * endpoint and client id so the expected URLs are fixed text. The final test checks that
 * SignInAnchor hands every caller the same window object.
 */
#include <gtest/gtest.h>

#include "account/AccountError.h"
#include "account/BrowserSignIn.h"
#include "base/Encoding.h"

namespace nocturo {
namespace {

// This file builds its own settings from the current build and overrides only the two fields that
// appear in expected URLs.
BuildSettings testSettings()
{
    BuildSettings settings = BuildSettings::current();
    settings.webEndpoint = "https://web.example";
    settings.clientId = "11111111-2222-3333-4444-555555555555";
    return settings;
}

TEST(BrowserSignIn, RandomIsBase64UrlWithoutPadding)
{
    // The output must be unpadded base64url. For example, 32 bytes encode to 44 base64 characters
    // with one "=", so 43 remain; 16 bytes encode to 24 with "==", so 22 remain. Although "." and
    // "~" are unreserved, they must not appear, and two calls must differ.
    for (auto [bytes, length] : { std::pair { 32u, 43u }, std::pair { 16u, 22u } }) {
        const std::string first = BrowserSignIn::random(bytes);
        EXPECT_EQ(first.size(), length);
        EXPECT_EQ(first.find_first_not_of(BrowserSignIn::unreserved), std::string::npos) << first;
        EXPECT_EQ(first.find_first_of("+/=.~"), std::string::npos) << first;
        EXPECT_NE(BrowserSignIn::random(bytes), first);
    }
}

TEST(BrowserSignIn, ChallengeMatchesTheRfc7636Example)
{
    // An empty verifier still yields 43 characters, because the SHA-256 digest is always 32 bytes.
    EXPECT_EQ(BrowserSignIn::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(BrowserSignIn::challenge("").size(), 43u);
}

TEST(BrowserSignIn, RequestCarriesTheSixQueryItemsInOrder)
{
    const auto request
        = BrowserSignIn::request("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "st_a-te", testSettings());
    // The six query items must come in this order. The redirect URI appears unescaped, and the
    // state passes through unchanged; since the verifier is the RFC one, the challenge matches the
    // previous test.
    EXPECT_EQ(request.url.text(),
        "https://web.example/oauth/"
        "authorize?response_type=code&client_id=11111111-2222-3333-4444-555555555555"
        "&redirect_uri=duskward://auth/callback&state=st_a-te"
        "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
    EXPECT_EQ(request.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(request.state, "st_a-te");
    // The web setup page is built on the same web endpoint.
    EXPECT_EQ(WebSetup::url(testSettings()).text(), "https://web.example/dashboard?welcome=app");
}

TEST(BrowserSignIn, CodeChecksTheCallbackStrictly)
{
    const std::string k1024(1024, 'k');
    struct Case {
        std::string callback;
        std::optional<std::string> code; // nothing: throws
        AccountError::Kind error = AccountError::signInExpired;
    };
    // A row with no code means the call must throw, with signInExpired unless the row says
    // otherwise. Codes are percent-decoded, so "+" stays a literal plus, and the decoded code must
    // be 8 to 1024 characters with no spaces, tabs or non-ASCII bytes. Query item names are
    // case-sensitive, and valueless extras such as "extra" are ignored. Only access_denied with
    // the matching state becomes cancelled, and it wins over a code present in the same callback.
    const Case cases[] = {
        { "duskward://auth/callback?state=S1&code=abcdefgh", "abcdefgh" },
        { "duskward://auth/callback?code=a!~%7B%7D+xyz&state=S1&extra", "a!~{}+xyz" },
        { "duskward://auth/callback?state=S1&code=" + k1024, k1024 },
        { "duskward://auth/callback?state=S1&code=abcdefg", std::nullopt },
        { "duskward://auth/callback?state=S1&code=" + k1024 + "k", std::nullopt },
        { "duskward://auth/callback?state=S1&code=abcd%20efgh", std::nullopt },
        { "duskward://auth/callback?state=S1&code=abcdefg%09", std::nullopt },
        { "duskward://auth/callback?state=S1&code=abcdefg%C3%A9", std::nullopt },
        { "duskward://auth/callback?state=S1&code", std::nullopt },
        { "duskward://auth/callback?state=S1", std::nullopt },
        // The first "state" counts.
        { "duskward://auth/callback?state=S1&state=S2&code=abcdefgh", "abcdefgh" },
        { "duskward://auth/callback?state=S2&state=S1&code=abcdefgh", std::nullopt },
        { "duskward://auth/callback?state&code=abcdefgh", std::nullopt },
        { "duskward://auth/callback?STATE=S1&code=abcdefgh", std::nullopt },
        // Denials count only with the right state; an error wins over a code.
        { "duskward://auth/callback?state=S1&error=access_denied", std::nullopt, AccountError::cancelled },
        { "duskward://auth/callback?error=access_denied&code=abcdefgh&state=S1", std::nullopt,
            AccountError::cancelled },
        { "duskward://auth/callback?state=S2&error=access_denied", std::nullopt },
        { "duskward://auth/callback?error=access_denied", std::nullopt },
        { "duskward://auth/callback?state=S1&error=server_error&code=abcdefgh", std::nullopt },
        // Wrong place: refused before any query item is read.
        { "https://auth/callback?state=S1&code=abcdefgh", std::nullopt },
        { "Duskward://auth/callback?state=S1&code=abcdefgh", std::nullopt },
        { "duskward://Auth/callback?state=S1&code=abcdefgh", std::nullopt },
        { "duskward://other/callback?state=S1&error=access_denied", std::nullopt },
        { "duskward://auth/callback/?state=S1&code=abcdefgh", std::nullopt },
        { "duskward:/callback?state=S1&code=abcdefgh", std::nullopt },
        { "//auth/callback?state=S1&code=abcdefgh", std::nullopt },
        { "duskward://auth/callback", std::nullopt },
        { "duskward://auth/callback?", std::nullopt },
        { "not a url at all", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback.substr(0, 80));
        try {
            const std::string code = BrowserSignIn::code(std::string_view(c.callback), "S1");
            // When the call returns normally, the row must have expected a code; otherwise the
            // comparison fails.
            EXPECT_EQ(std::optional(code), c.code);
        } catch (const AccountError& error) {
            EXPECT_FALSE(c.code.has_value());
            EXPECT_EQ(error.kind(), c.error);
        }
    }
}

TEST(BrowserSignIn, FormEncodesEveryByteOutsideTheUnreservedSet)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Pairs stay in their given order, duplicates are kept, and an empty value still writes
    // "key=". Spaces become %20, not "+", and "*" is escaped as %2A. Non-ASCII bytes are escaped
    // one by one in upper-case hex.
    EXPECT_EQ(BrowserSignIn::form({}), "");
    EXPECT_EQ(BrowserSignIn::form(Pairs { { "b", "1" }, { "a", "2" }, { "b", "" } }), "b=1&a=2&b=");
    EXPECT_EQ(BrowserSignIn::form(Pairs { { "grant type", "a b+c/d=e&f" }, { "-._~", "\xC3\xA9*" } }),
        "grant%20type=a%20b%2Bc%2Fd%3De%26f&-._~=%C3%A9%2A");
    // Text that is not UTF-8 cannot be encoded and counts as empty.
    EXPECT_EQ(BrowserSignIn::form(Pairs { { "k", "\xff" } }), "k=");
}

// Only the middle part matters to the email reader; the header and signature parts are fixed text.
std::string token(std::string_view payload)
{
    return "eyJhbGciOiJIUzI1NiJ9." + base::base64UrlEncode(base::bytesOf(payload)) + ".c2ln";
}

TEST(BrowserSignIn, EmailIsReadFromTheTokenPayload)
{
    // The email length limit is 254: 250 letters plus "@b.c" passes, while one more letter fails.
    const std::string at254 = std::string(250, 'a') + "@b.c";
    const std::string at255 = std::string(251, 'a') + "@b.c";
    // Three payload lengths so that the base64 text needs no, one and two "=" of padding.
    for (const std::string email : { "a@b.co", "ab@b.co", "abc@b.co" }) {
        EXPECT_EQ(BrowserSignIn::email(token(R"({"email":")" + email + "\"}")), email);
    }
    // A payload whose base64 holds "+" and "/" travels as "-" and "_".
    const std::string tricky = R"({"email":"a>>>?@b.c","sub":"~~~???"})";
    // This assertion makes sure the payload really produces "-" or "_", so the check below covers
    // the base64url alphabet rather than passing trivially.
    ASSERT_NE(token(tricky).find_first_of("-_"), std::string::npos);
    EXPECT_EQ(BrowserSignIn::email(token(tricky)), "a>>>?@b.c");

    struct Case {
        std::string token;
        std::optional<std::string> email;
    };
    // The token must have exactly three dot-separated parts with a non-empty middle. The payload
    // must be valid JSON holding an object with a string "email" that contains "@". Padding is
    // accepted only when it is the right amount: one "=" passes where one is due, and "==" fails.
    const Case cases[] = {
        { token(R"({"email":")" + at254 + "\"}"), at254 },
        { token(R"({"email":")" + at255 + "\"}"), std::nullopt },
        { token(R"({"email":"no-at-sign"})"), std::nullopt },
        { token(R"({"email":7})"), std::nullopt },
        { token(R"({"mail":"a@b.c"})"), std::nullopt },
        { token(R"(["a@b.c"])"), std::nullopt },
        { token(R"("a@b.c")"), std::nullopt },
        { token(R"({"email":"a@b.c")"), std::nullopt },
        { "a." + base::base64UrlEncode(base::bytesOf(R"({"email":"a@b.c"})")), std::nullopt },
        { token(R"({"email":"a@b.c"})") + ".d", std::nullopt },
        { "a..c", std::nullopt },
        { "a.abcde.c", std::nullopt }, // 4n+1 characters: padded with "===", then refused
        { "a.ab!d.c", std::nullopt },
        { "a.eyJlbWFpbCI6ImFAYi5jIn0=.c", "a@b.c" }, // already padded: decodes as it is
        { "a.eyJlbWFpbCI6ImFAYi5jIn0==.c", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.substr(0, 80));
        EXPECT_EQ(BrowserSignIn::email(c.token), c.email);
    }
}

TEST(SignInAnchor, AnswersEverySessionWithTheSameHiddenWindow)
{
    // The anchor is compared by address, so presentationAnchor must return the very window object,
    // not a copy.
    const SignInAnchor anchor;
    EXPECT_EQ(&anchor.presentationAnchor(), &anchor.window());
    EXPECT_EQ(anchor.window(), (SignInAnchor::Window { 0, 0, 1, 1, true, true }));
}

} // namespace
} // namespace nocturo
