// The service calls over the real Qt transport against the fake HTTPS service on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "account/Account.h"
#include "account/AccountHarness.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "support/FakeService.h"
#include "support/QtLoop.h"

namespace nocturo {
namespace {

using platform::HttpHeaders;
using test::FakeService;
using test::ScriptedReply;
using ::testing::Optional;

// Each test gets its own service, executor, transport and secret store. scope is declared after
// executor, so it is built after it and destroyed before it.
class AccountServiceTest : public ::testing::Test {
protected:
    // Points both URLs at the service unless an api URL is given.
    // PlainHttpAndUntrustedCertificatesFail passes a plain-http api URL here.
    BuildSettings settings(std::string api = {}) const
    {
        return { service.baseUrl(), api.empty() ? service.baseUrl() : api, "nocturo.example",
            "https://api.duskward.test", testSettings().clientId, "noc" };
    }

    // Saves a sign-in carrying a refresh token issued by the service under this build's client id,
    // then creates the Account with true, the same flag the scripted tests give make() when the
    // saved item is to be taken up.
    std::unique_ptr<Account> signedIn(BuildSettings with, platform::HttpTransport& over)
    {
        AccountKeychain::save(
            store, { "pip@example.com", service.issueRefreshToken(), testSettings().clientId });
        return std::make_unique<Account>(executor, over, store, std::move(with), true);
    }
    std::unique_ptr<Account> signedIn() { return signedIn(settings(), transport); }

    // Starts the task and spins the Qt loop until it is done. A timeout records a failure but
    // still returns the outcome as it stands.
    template <class T> test::Outcome<T> run(async::Task<T> task)
    {
        auto outcome = test::start(std::move(task));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }));
        return *outcome;
    }

    FakeService service;
    platform::QtExecutor executor;
    async::ExecutorScope scope { executor };
    // The trust list holds the test authority's CA, so the loopback service's certificate
    // verifies. A default-built transport rejects it.
    platform::QtHttpTransport transport { { false, { test::TestAuthority::shared().caPem } } };
    test::InMemorySecretStore store;
};

TEST_F(AccountServiceTest, EveryCallSendsItsMethodPathHeadersAndBody)
{
    // Every call is run alone and must send exactly one request with the expected query and body.
    // Its chosen headers must be Authorization with a Bearer value first, then the listed headers
    // in order, each with the value application/json.
    auto account = signedIn();
    constexpr const char* id = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    // The calls take the upper-case id, and the expected query shows it lower-cased.
    const std::string query = "id=3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    struct Case {
        std::function<async::Task<void>()> call;
        const char* method;
        const char* path;
        std::optional<std::string> query;
        std::vector<std::string> headers; // after "Authorization", in order
        std::string body;
    };
    const std::string json = "application/json";
    // DELETE cases carry the id only in the query, with no body and no header past Authorization.
    // createInvite without a label sends neither body nor Content-Type. The mintDevice body
    // expects the slash in the timezone escaped as \/.
    const Case cases[] = {
        { [&] { return test::discard(account->status()); }, "GET", "/v1/status", {}, { "Accept" }, "" },
        { [&] { return account->nightPass(15); }, "POST", "/v1/passes", {}, { "Content-Type" },
            R"({"minutes":15})" },
        { [&] { return test::discard(account->devices()); }, "GET", "/v1/devices", {}, { "Accept" }, "" },
        { [&] { return account->removeDevice(id); }, "DELETE", "/v1/devices", query, {}, "" },
        { [&] { return test::discard(account->mintDevice("codex", "Mac", "America/Sao_Paulo")); }, "POST",
            "/v1/devices", {}, { "Content-Type" },
            R"({"client":"codex","label":"Mac","timezone":"America\/Sao_Paulo"})" },
        { [&] { return test::discard(account->accessStanding()); }, "GET", "/v1/access", {}, { "Accept" },
            "" },
        { [&] { return test::discard(account->join("pip-2024")); }, "POST", "/v1/access", {},
            { "Accept", "Content-Type" }, R"({"invite":"pip-2024"})" },
        { [&] { return test::discard(account->invites()); }, "GET", "/v1/invites", {}, { "Accept" }, "" },
        { [&] { return test::discard(account->createInvite("Team")); }, "POST", "/v1/invites", {},
            { "Accept", "Content-Type" }, R"({"label":"Team"})" },
        { [&] { return test::discard(account->createInvite(std::nullopt)); }, "POST", "/v1/invites", {},
            { "Accept" }, "" },
        { [&] { return account->revokeInvite(id); }, "DELETE", "/v1/invites", query, {}, "" },
        { [&] { return test::discard(account->handoff()); }, "POST", "/v1/handoff", {}, { "Accept" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Cleared so that the count and fields below see only this case's request.
        service.clearRequests();
        auto outcome = run(c.call());
        ASSERT_TRUE(outcome.value) << outcome.error->message();

        const auto sent = service.requestsTo(c.method, c.path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].query, c.query);
        EXPECT_EQ(sent[0].body, c.body);
        const HttpHeaders chosen = sent[0].chosenHeaders();
        // One more than the listed headers, for Authorization.
        ASSERT_EQ(chosen.size(), c.headers.size() + 1);
        EXPECT_EQ(chosen[0].first, "Authorization");
        // rfind at position 0 is a prefix check.
        EXPECT_EQ(chosen[0].second.rfind("Bearer ", 0), 0u);
        for (std::size_t i = 0; i < c.headers.size(); ++i) {
            EXPECT_EQ(chosen[i + 1], (std::pair { c.headers[i], json }));
        }
    }
}

TEST_F(AccountServiceTest, A401IsAnsweredByOneRefreshAndOneResend)
{
    auto account = signedIn();
    // A first call sets up an access token. Revoking it on the service makes the next call get a
    // 401.
    ASSERT_TRUE(run(account->devices()).value);
    service.revokeAccessTokens();
    service.clearRequests();

    auto outcome = run(account->nightPass(15));

    ASSERT_TRUE(outcome.value) << outcome.error->message();
    const auto passes = service.requestsTo("POST", "/v1/passes");
    ASSERT_EQ(passes.size(), 2u);
    // One refresh, then one resend of the same body under a new bearer token.
    EXPECT_NE(passes[0].header("Authorization"), passes[1].header("Authorization"));
    EXPECT_EQ(passes[1].body, passes[0].body);
    EXPECT_EQ(service.requestsTo("POST", "/auth/v1/oauth/token").size(), 1u);

    // Every status reply is now 401, so the resend fails too. Two requests and sessionRejected
    // show that the refresh-and-resend happens only once per call.
    service.always("GET", "/v1/status", { 401, {}, R"({"error":"unauthorized"})", {} });
    EXPECT_EQ(run(account->status()).error, AccountError(AccountError::sessionRejected));
    EXPECT_EQ(service.requestsTo("GET", "/v1/status").size(), 2u);
}

TEST_F(AccountServiceTest, ARedirectIsReturnedNotFollowed)
{
    auto account = signedIn();
    // The redirect is an error to the caller, and its target path receives nothing.
    service.enqueue("GET", "/v1/status", { 302, { { "Location", service.url("/v1/devices") } }, {}, {} });
    EXPECT_EQ(run(account->status()).error, AccountError(AccountError::unavailable));
    EXPECT_TRUE(service.requestsTo("GET", "/v1/devices").empty());
}

TEST_F(AccountServiceTest, PlainHttpAndUntrustedCertificatesFail)
{
    std::string plain = service.baseUrl();
    plain.replace(0, 5, "http");
    auto overHttp = signedIn(settings(plain), transport);
    EXPECT_EQ(run(overHttp->status()).error, AccountError(AccountError::unavailable));
    EXPECT_TRUE(service.requestsTo("GET", "/v1/status").empty());

    service.clearRequests();
    // Without the test CA the handshake fails, so the service records no request at all.
    platform::QtHttpTransport systemRootsOnly;
    auto untrusting = signedIn(settings(), systemRootsOnly);
    EXPECT_EQ(run(untrusting->status()).error, AccountError(AccountError::unavailable));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountServiceTest, CancellingTheAwaitingTaskAbortsTheRequest)
{
    auto account = signedIn();
    // The reply is held back 5000 ms. The test waits until the request has arrived, then cancels.
    // Completing within 1000 ms with unavailable shows the request was abandoned rather than
    // waited out.
    service.enqueue("GET", "/v1/status", { 200, {}, "{}", std::chrono::milliseconds(5000) });
    auto outcome = test::start(account->status());
    ASSERT_TRUE(test::spinUntil([&] { return !service.requestsTo("GET", "/v1/status").empty(); }));

    outcome->handle.cancel();

    EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }, 1000));
    EXPECT_EQ(outcome->error, AccountError(AccountError::unavailable));
}

} // namespace
} // namespace nocturo
