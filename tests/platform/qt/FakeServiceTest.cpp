/*
 * Checks the FakeService test server through the real QtHttpTransport, which is built with the
 * shared test authority's CA, sending each request to service.url(path) with a 10-second timeout.
 * The helpers build the OAuth steps: authorize() drives the authorize page and pulls the code out
 * of its redirect, exchange() and refresh() build token forms, and token() posts them with the
 * publishable key. Tests cover the config reply, code redemption with the S256 proof,
 * refresh-token rotation, bearer checks on API calls, logout, and scripted replies that are served
 * before the built-in ones. requestsTo() lets a test look back at what the server received.
 */
#include "support/FakeService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/Encoding.h"
#include "base/Sha256.h"
#include "platform/qt/QtHttpTransport.h"
#include "support/QtLoop.h"

namespace nocturo::test {
namespace {

using platform::HttpOutcome;
using platform::HttpRequest;
using ::testing::Optional;

// The S256 challenge is the base64url text of the verifier's SHA-256, which the token endpoint
// later checks the verifier against.
std::string s256(const std::string& verifier)
{
    return base::base64UrlEncode(base::sha256(verifier));
}

class FakeServiceTest : public ::testing::Test {
protected:
    static constexpr const char* clientId = "3f1c2a9e-7b4d-4e8a-9c1f-0a2b3c4d5e6f";
    static constexpr const char* redirect = "duskward://auth/callback";

    HttpOutcome send(std::string method, std::string path, platform::HttpHeaders headers = {},
        std::optional<std::string> body = std::nullopt)
    {
        HttpRequest r;
        r.method = std::move(method);
        r.url = service.url(path);
        r.headers = std::move(headers);
        r.body = std::move(body);
        r.timeoutSeconds = 10;
        return fetch(transport, r);
    }

    HttpOutcome token(const std::string& form)
    {
        // Token requests carry the publishable key and a form body; a request without the key gets
        // 401.
        return send("POST", "/auth/v1/oauth/token",
            { { "apikey", "test-publishable-key" }, { "Content-Type", "application/x-www-form-urlencoded" } },
            form);
    }

    // Runs the authorize page and returns the code it redirected with.
    std::string authorize(const std::string& challenge, const std::string& state)
    {
        // The page answers with a 302 rather than a sign-in form, so one GET is enough to get a
        // code.
        const HttpOutcome page = send("GET",
            "/oauth/authorize?response_type=code&client_id=" + std::string(clientId)
                + "&redirect_uri=duskward://auth/callback&state=" + state + "&code_challenge=" + challenge
                + "&code_challenge_method=S256");
        EXPECT_TRUE(page.ok());
        EXPECT_EQ(page.reply->status, 302);
        const std::string location = page.reply->header("Location").value_or("");
        // rfind with position 0 returns 0 only when the location starts with the redirect followed
        // by ?code=.
        EXPECT_EQ(location.rfind(std::string(redirect) + "?code=", 0), 0u) << location;
        EXPECT_NE(location.find("&state=" + state), std::string::npos) << location;
        // The code runs from after code= up to the next &: for redirect?code=abc&state=st4te the
        // result is abc; if no & followed, npos would make substr take the rest.
        const std::size_t start = location.find("code=") + 5;
        return location.substr(start, location.find('&', start) - start);
    }

    static std::string exchange(const std::string& code, const std::string& verifier,
        const std::string& redirectUri = redirect, const std::string& client = clientId)
    {
        return "grant_type=authorization_code&code=" + code + "&redirect_uri=" + redirectUri
            + "&client_id=" + client + "&code_verifier=" + verifier;
    }

    static std::string refresh(const std::string& refreshToken)
    {
        return "grant_type=refresh_token&refresh_token=" + refreshToken + "&client_id=" + clientId;
    }

    static nlohmann::json json(const HttpOutcome& outcome)
    {
        return nlohmann::json::parse(outcome.reply->body);
    }

    FakeService service;
    platform::QtHttpTransport transport { { false, { TestAuthority::shared().caPem } } };
};

TEST_F(FakeServiceTest, ConfigNamesThisServerAsTheBackend)
{
    const HttpOutcome outcome = send("GET", "/api/account/config", { { "Accept", "application/json" } });
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.reply->status, 200);
    EXPECT_EQ(json(outcome),
        (nlohmann::json { { "configured", true }, { "url", service.baseUrl() },
            { "publishableKey", "test-publishable-key" } }));
}

TEST_F(FakeServiceTest, AuthorizationCodeIsRedeemedOnceWithTheMatchingVerifier)
{
    const std::string verifier(43, 'v');
    const std::string code = authorize(s256(verifier), "st4te");

    const HttpOutcome granted = token(exchange(code, verifier));
    ASSERT_TRUE(granted.ok());
    ASSERT_EQ(granted.reply->status, 200) << granted.reply->body;
    const auto grant = json(granted);
    EXPECT_EQ(grant["user"]["email"], "pip@example.com");
    EXPECT_EQ(grant["expires_in"], 3600);
    // The refresh token in the grant is one the service itself counts as live.
    EXPECT_TRUE(service.refreshTokenValid(grant["refresh_token"]));

    EXPECT_EQ(token(exchange(code, verifier)).reply->status, 400) << "a code is spent by its first use";
}

TEST_F(FakeServiceTest, AuthorizationCodeIsRefusedWithoutTheRightProof)
{
    const std::string verifier(43, 'v');
    const struct {
        const char* name;
        std::string form;
    } cases[] = {
        { "other verifier", "use:" + std::string(43, 'w') },
        { "challenge sent as verifier", "use:" + s256(verifier) },
        { "no verifier", "omit" },
        { "other redirect", "redirect" },
        { "other client", "client" },
    };
    // Each case authorizes anew, so a refusal cannot come from a code the previous case already
    // spent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = authorize(s256(verifier), "s");
        std::string form;
        // Cases starting with use: carry the verifier to send after the prefix; the other names
        // pick which part of the form goes wrong.
        if (c.form.rfind("use:", 0) == 0) {
            form = exchange(code, c.form.substr(4));
        } else if (c.form == "omit") {
            // The same form as exchange() builds, minus code_verifier.
            form = "grant_type=authorization_code&code=" + code + "&redirect_uri=" + redirect
                + "&client_id=" + clientId;
        } else if (c.form == "redirect") {
            form = exchange(code, verifier, "duskward://auth/other");
        } else {
            // A well-formed client id that is not the one the code was issued to.
            form = exchange(code, verifier, redirect, "00000000-0000-0000-0000-000000000000");
        }
        const HttpOutcome refused = token(form);
        ASSERT_TRUE(refused.ok());
        EXPECT_EQ(refused.reply->status, 400);
        // Every wrong proof gets the same invalid_grant error.
        EXPECT_EQ(json(refused)["error"], "invalid_grant");
    }
}

TEST_F(FakeServiceTest, RefreshRotatesTheToken)
{
    // issueRefreshToken skips the sign-in flow and hands out a live token for the given account.
    const std::string first = service.issueRefreshToken("bat@example.com");

    const HttpOutcome rotated = token(refresh(first));
    ASSERT_EQ(rotated.reply->status, 200);
    const std::string second = json(rotated)["refresh_token"];
    // Each refresh hands out a new token, and the one presented is refused from then on.
    EXPECT_NE(second, first);
    EXPECT_EQ(json(rotated)["user"]["email"], "bat@example.com");

    EXPECT_EQ(token(refresh(first)).reply->status, 400) << "the presented token is spent";
    EXPECT_FALSE(service.refreshTokenValid(first));
    EXPECT_EQ(token(refresh(second)).reply->status, 200);
}

TEST_F(FakeServiceTest, TokenEndpointWantsThePublishableKey)
{
    // Without apikey the endpoint answers 401 even for a valid refresh token.
    const HttpOutcome refused = send("POST", "/auth/v1/oauth/token",
        { { "Content-Type", "application/x-www-form-urlencoded" } }, refresh(service.issueRefreshToken()));
    EXPECT_EQ(refused.reply->status, 401);
}

TEST_F(FakeServiceTest, ApiCallsNeedAnIssuedAccessToken)
{
    // An access token obtained by refreshing a freshly issued refresh token.
    const std::string access = json(token(refresh(service.issueRefreshToken())))["access_token"];
    const platform::HttpHeaders bearer
        = { { "Authorization", "Bearer " + access }, { "Accept", "application/json" } };

    const HttpOutcome status = send("GET", "/v1/status", bearer);
    ASSERT_EQ(status.reply->status, 200);
    EXPECT_EQ(json(status)["v"], 1);
    // A request without an Authorization header gets 401.
    EXPECT_EQ(send("GET", "/v1/status").reply->status, 401);

    // revokeAccessTokens also invalidates tokens already handed out, so the same bearer header now
    // fails.
    service.revokeAccessTokens();
    EXPECT_EQ(send("GET", "/v1/status", bearer).reply->status, 401);
}

TEST_F(FakeServiceTest, DefaultApiRepliesHaveTheirSuccessStatuses)
{
    const std::string access = json(token(refresh(service.issueRefreshToken())))["access_token"];
    const platform::HttpHeaders bearer = { { "Authorization", "Bearer " + access } };
    const struct {
        const char* method;
        const char* path;
        int status;
    } calls[] = {
        { "GET", "/v1/status", 200 },
        { "POST", "/v1/passes", 201 },
        { "GET", "/v1/devices", 200 },
        { "POST", "/v1/devices", 201 },
        { "DELETE", "/v1/devices?id=x", 204 },
        { "GET", "/v1/access", 200 },
        { "POST", "/v1/access", 200 },
        { "GET", "/v1/invites", 200 },
        { "POST", "/v1/invites", 201 },
        { "DELETE", "/v1/invites?id=x", 204 },
        { "POST", "/v1/handoff", 201 },
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(std::string(call.method) + " " + call.path);
        // Creates answer 201, deletes 204 and reads 200, except POST /v1/access, which answers
        // 200.
        EXPECT_EQ(send(call.method, call.path, bearer).reply->status, call.status);
    }
}

TEST_F(FakeServiceTest, LogoutNeedsKeyAndBearer)
{
    const std::string access = json(token(refresh(service.issueRefreshToken())))["access_token"];
    // The bearer alone is not enough: without apikey, logout answers 401.
    EXPECT_EQ(send("POST", "/auth/v1/logout?scope=local", { { "Authorization", "Bearer " + access } })
                  .reply->status,
        401);
    const HttpOutcome out = send("POST", "/auth/v1/logout?scope=local",
        { { "apikey", "test-publishable-key" }, { "Authorization", "Bearer " + access } });
    EXPECT_EQ(out.reply->status, 204);
    // requestsTo matches on method and path without the query, so the scope item is read from the
    // last recorded logout.
    EXPECT_THAT(service.requestsTo("POST", "/auth/v1/logout").back().queryItem("scope"),
        Optional(std::string("local")));
}

TEST_F(FakeServiceTest, ScriptedRepliesComeBeforeTheBuiltInOnes)
{
    // enqueue adds a one-time reply and always a standing one, and the enqueued one is served
    // first; this enqueued reply, with false as its last field, comes back without a Date header.
    service.enqueue("GET", "/api/account/config", { 503, {}, "first", {}, false });
    service.always("GET", "/api/account/config", { 200, {}, "standing", {} });

    const HttpOutcome first = send("GET", "/api/account/config");
    EXPECT_EQ(first.reply->body, "first");
    EXPECT_EQ(first.reply->header("Date"), std::nullopt);
    // Once the one-time reply is used, the standing reply answers every following request.
    EXPECT_EQ(send("GET", "/api/account/config").reply->body, "standing");
    EXPECT_EQ(send("GET", "/api/account/config").reply->body, "standing");
    service.clearScripts();
    // With the scripts cleared, the built-in config reply answers again with 200.
    EXPECT_EQ(send("GET", "/api/account/config").reply->status, 200);
    // All four requests are recorded, whether scripted or not.
    EXPECT_EQ(service.requestsTo("GET", "/api/account/config").size(), 4u);
}

} // namespace
} // namespace nocturo::test
