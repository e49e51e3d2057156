/*
 * Builds and checks the pieces of a PKCE browser sign-in as static helpers that share no state. A
 * caller draws a verifier and a state with random and passes both to request, which returns the
 * authorize URL to open. The caller keeps the returned Request and later hands the redirect it
 * receives, with the kept state, to code. form builds the token-request body, and email reads a
 * display-only address out of the returned access token. Every failure in code throws
 * AccountError, while email reports any fault as an empty optional.
 */
#include "account/BrowserSignIn.h"

#include <algorithm>

#include "account/AccountError.h"
#include "base/Encoding.h"
#include "base/Json.h"
#include "base/Random.h"
#include "base/Sha256.h"
#include "base/Text.h"

namespace nocturo {
namespace {

// Bounds on the byte length of an accepted authorization code; a shorter or longer code is treated
// as an expired sign-in.
constexpr std::size_t minCodeLength = 8;
constexpr std::size_t maxCodeLength = 1024;
// The address limit is counted in graphemes by email, not in bytes.
constexpr std::size_t maxEmailLength = 254;

// The result is exactly webEndpoint followed by `rest`, so a `rest` of "/oauth/authorize" lands
// directly after the endpoint's own path.
base::Url endpointUrl(const BuildSettings& settings, std::string_view rest)
{
    // The endpoint is checked at configure time, so this parse cannot fail.
    return base::Url::parse(settings.webEndpoint + std::string(rest)).value();
}

bool printableWithoutSpace(std::string_view text)
{
    // Only visible ASCII from '!' to '~' passes, so spaces, control bytes and every non-ASCII
    // UTF-8 byte reject the text. Empty text passes, which is why code checks the minimum length
    // before this.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '\x21' && c <= '\x7e'; });
}

} // namespace

base::Url BrowserSignIn::authorize(const BuildSettings& settings)
{
    return endpointUrl(settings, "/oauth/authorize");
}

std::string BrowserSignIn::random(std::size_t bytes)
{
    // randomBytes reports a generator failure as an empty optional, which is turned into an
    // exception here rather than returned as a short value.
    const auto drawn = base::randomBytes(bytes);
    if (!drawn) {
        throw AccountError(AccountError::unavailable);
    }
    return base::base64UrlEncode(*drawn);
}

std::string BrowserSignIn::challenge(std::string_view verifier)
{
    // The verifier's bytes are hashed exactly as given, so the verifier later sent in the token
    // request must be this same string.
    return base::base64UrlEncode(base::sha256(verifier));
}

BrowserSignIn::Request BrowserSignIn::request(
    std::string verifier, std::string state, const BuildSettings& settings)
{
    // Only the state and the S256 challenge go out in the URL; the verifier itself stays in the
    // returned Request for the token exchange.
    const base::Url url = authorize(settings).withQueryItems({
        { "response_type", "code" },
        { "client_id", settings.clientId },
        { "redirect_uri", std::string(redirectUri) },
        { "state", state },
        { "code_challenge", challenge(verifier) },
        { "code_challenge_method", "S256" },
    });
    // verifier and state are moved only here, after the query items above have already read them.
    return { url, std::move(verifier), std::move(state) };
}

std::string BrowserSignIn::code(const base::Url& callback, std::string_view state)
{
    // One error object serves every structural failure, so only an explicit "access_denied" maps
    // to cancelled.
    const AccountError expired(AccountError::signInExpired);
    // The callback must match the redirect URI exactly in scheme, host and path.
    if (callback.scheme() != "duskward" || callback.host() != "auth" || callback.path() != "/callback") {
        throw expired;
    }
    if (callback.queryItems().empty()) {
        throw expired;
    }
    // The state comes first: a denial with a wrong or missing state is not the user's answer.
    if (callback.queryValue("state") != state) {
        throw expired;
    }
    // Once the state has matched, any error value other than "access_denied", such as
    // "server_error", counts as expired.
    if (const auto error = callback.queryValue("error")) {
        throw AccountError(*error == "access_denied" ? AccountError::cancelled : AccountError::signInExpired);
    }
    const auto code = callback.queryValue("code");
    // For example, a 7-character code, a 1025-character code, or a code containing a space is
    // refused.
    if (!code || code->size() < minCodeLength || code->size() > maxCodeLength
        || !printableWithoutSpace(*code)) {
        throw expired;
    }
    return *code;
}

// A callback string that does not parse as a URL fails in the same way as a well-formed but wrong
// callback.
std::string BrowserSignIn::code(std::string_view callback, std::string_view state)
{
    const auto url = base::Url::parse(callback);
    if (!url) {
        throw AccountError(AccountError::signInExpired);
    }
    return code(*url, state);
}

std::string BrowserSignIn::form(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // A key or value that is not valid UTF-8 is sent as an empty string, so that pair becomes
    // "key=" or "=value".
    const auto encode = [](const std::string& text) {
        return base::isValidUtf8(text) ? base::percentEncode(text, unreserved) : std::string();
    };
    std::string body;
    for (const auto& [key, value] : pairs) {
        // The separator goes only between pairs, so {{"a","1"},{"b","2"}} gives "a=1&b=2", and an
        // empty list gives "".
        if (!body.empty()) {
            body.push_back('&');
        }
        body += encode(key) + "=" + encode(value);
    }
    return body;
}

std::optional<std::string> BrowserSignIn::email(std::string_view accessToken)
{
    // A JWT needs exactly two dots; "a.b" and "a.b.c.d" are both refused.
    const auto firstDot = accessToken.find('.');
    if (firstDot == std::string_view::npos) {
        return std::nullopt;
    }
    const auto secondDot = accessToken.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos
        || accessToken.find('.', secondDot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string payload(accessToken.substr(firstDot + 1, secondDot - firstDot - 1));
    // Turns base64url into the standard alphabet and restores padding: a 10-character payload gets
    // (4 - 2) % 4 = 2 '=' characters, and a 12-character payload gets none.
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    payload.append((4 - payload.size() % 4) % 4, '=');
    const auto bytes = base::base64Decode(payload);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        // parseJson throws JsonError on malformed text, and the catch below turns that into
        // nothing.
        const base::Json claims = base::parseJson(base::textOf(*bytes));
        if (!claims.is_object()) {
            return std::nullopt;
        }
        const auto found = claims.find("email");
        if (found == claims.end() || !found->is_string()) {
            return std::nullopt;
        }
        std::string email = found->get<std::string>();
        // The address needs an '@' and at most 254 graphemes; it is not checked any further.
        if (email.find('@') == std::string::npos || base::graphemeCount(email) > maxEmailLength) {
            return std::nullopt;
        }
        return email;
    } catch (const base::JsonError&) {
        return std::nullopt;
    }
}

base::Url WebSetup::url(const BuildSettings& settings)
{
    return endpointUrl(settings, "/dashboard?welcome=app");
}

} // namespace nocturo
