#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/BuildSettings.h"
#include "base/Url.h"

namespace nocturo {

// The pure pieces of browser sign-in (OAuth 2.0 authorization code with PKCE, S256): verifier and
// state, the authorize URL, the strict callback check, token-request bodies, and the e-mail read out
// of an access token for display only (its signature is not checked, so nothing is authorised by it).
class BrowserSignIn {
public:
    BrowserSignIn() = delete;

    struct Request {
        base::Url url; // opened in the browser
        std::string verifier; // kept to redeem the code
        std::string state; // kept to check the callback

        bool operator==(const Request&) const = default;
    };

    static constexpr std::string_view redirectUri = "duskward://auth/callback";
    static constexpr std::string_view unreserved = base::unreservedCharacters;

    // The web endpoint's "/oauth/authorize" page.
    static base::Url authorize(const BuildSettings& settings = BuildSettings::current());

    // base64url without padding of `bytes` fresh secure random bytes (43 characters for 32, 22 for 16).
    // Throws AccountError::unavailable if the system's generator fails rather than give a weak value.
    static std::string random(std::size_t bytes);

    // The S256 challenge of a verifier: base64url of its SHA-256, 43 characters.
    static std::string challenge(std::string_view verifier);

    static Request request(
        std::string verifier, std::string state, const BuildSettings& settings = BuildSettings::current());

    // The authorization code of a callback to the redirect URI carrying `state`. Throws
    // AccountError::cancelled when the user denied access, AccountError::signInExpired on anything else.
    static std::string code(const base::Url& callback, std::string_view state);
    static std::string code(std::string_view callback, std::string_view state);

    // An "application/x-www-form-urlencoded" body, pairs in the given order.
    static std::string form(const std::vector<std::pair<std::string, std::string>>& pairs);

    // The "email" claim of a JWT access token, or nothing on any fault.
    static std::optional<std::string> email(std::string_view accessToken);
};

// What a browser session is anchored to. The system browser needs no window of ours, so the anchor
// only describes the 1×1 borderless window that is never shown; every session gets the same one.
class SignInAnchor {
public:
    struct Window {
        int x = 0;
        int y = 0;
        int width = 1;
        int height = 1;
        bool borderless = true;
        bool deferred = true;

        bool operator==(const Window&) const = default;
    };

    const Window& window() const { return window_; }
    // The same window whatever session asks.
    const Window& presentationAnchor() const { return window_; }

private:
    Window window_;
};

// The web page opened once after the first sign-in.
struct WebSetup {
    static base::Url url(const BuildSettings& settings = BuildSettings::current());
};

} // namespace nocturo
