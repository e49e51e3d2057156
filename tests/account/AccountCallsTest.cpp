// The service calls' recipe with a scripted transport: checks before any token, one refresh and resend
// after 401, success statuses, and the bodies each call writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/Account.h"
#include "account/AccountHarness.h"

namespace nocturo {
namespace {

using platform::HttpHeaders;
using test::ScriptedHttpTransport;
using ::testing::Optional;

// Upper-case on purpose: the tests expect it to be accepted and sent lower-cased.
constexpr const char* deviceId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

class AccountCallsTest : public test::ScriptedAccountTest {
protected:
    void SetUp() override { account = signedIn(); }

    // The requests sent since the account signed in (config and first token excluded).
    std::vector<platform::HttpRequest> sent() const
    {
        // Skips the two requests the fixture's sign-in made, so index 0 is the first request of
        // the test. This needs at least those two requests to exist.
        return { http.requests().begin() + 2, http.requests().end() };
    }

    std::unique_ptr<Account> account;
};

TEST_F(AccountCallsTest, A401IsRefreshedOnceAndResentWithTheSameBody)
{
    // The queue is consumed in order: the 401 answers the first send, the grant answers the
    // refresh, and the 201 answers the resend.
    http.enqueue(ScriptedHttpTransport::reply(401));
    replyGrant("a2", "r3");
    http.enqueue(ScriptedHttpTransport::reply(201));

    auto outcome = run(account->nightPass(15));

    ASSERT_TRUE(outcome.value) << outcome.error->message();
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].url, "https://api.nocturo.test/v1/passes");
    EXPECT_EQ(requests[0].body, R"({"minutes":15})");
    EXPECT_EQ(requests[1].url, std::string(test::backend) + "/auth/v1/oauth/token");
    EXPECT_EQ(requests[2].url, requests[0].url);
    EXPECT_EQ(requests[2].body, requests[0].body);
    EXPECT_EQ(requests[2].headers,
        (HttpHeaders { { "Authorization", "Bearer a2" }, { "Content-Type", "application/json" } }));
}

// After one refresh, a second 401 ends the call as sessionRejected. There is no second refresh:
// exactly three requests go out (send, refresh, resend).
TEST_F(AccountCallsTest, ASecond401IsSessionRejected)
{
    http.enqueue(ScriptedHttpTransport::reply(401));
    replyGrant("a2", "r3");
    http.enqueue(ScriptedHttpTransport::reply(401));

    EXPECT_EQ(run(account->status()).error, AccountError(AccountError::sessionRejected));
    EXPECT_EQ(sent().size(), 3u);
}

// The call is started and run until it has sent its request. While that request is pending,
// another account is saved and adopted. The refresh then carries the adopted refresh token, and
// the original request is not resent: the call fails with accountChanged after only two requests.
TEST_F(AccountCallsTest, ASwitchOfAccountDuringTheCallIsNotResent)
{
    auto outcome = test::start(account->status());
    executor.runUntilIdle();
    // Another copy signed in as someone else, and this one took that over.
    saveSignIn("bat@example.com", "theirs");
    account->adopt(*saved());
    http.respond(ScriptedHttpTransport::reply(401));
    replyGrant("bat-token", "theirs-2");
    executor.runUntilIdle();

    EXPECT_EQ(outcome->error, AccountError(AccountError::accountChanged));
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(form(requests[1], "refresh_token"), Optional(std::string("theirs")));
}

// Malformed ids fail with unsupported before any request is made; the braced form is refused too.
// A valid id goes out lower-cased in the query of a bodiless DELETE that carries only
// Authorization.
TEST_F(AccountCallsTest, IdsMustBeUuidsAndAreSentLowerCased)
{
    auto signedOut = make(false);
    for (const char* id : { "not-a-uuid", "", "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}" }) {
        EXPECT_EQ(run(signedOut->removeDevice(id)).error, AccountError(AccountError::unsupported));
        EXPECT_EQ(run(signedOut->revokeInvite(id)).error, AccountError(AccountError::unsupported));
    }
    EXPECT_EQ(http.requests().size(), 2u); // only the fixture's sign-in

    http.enqueue(ScriptedHttpTransport::reply(204));
    ASSERT_TRUE(run(account->removeDevice(deviceId)).value);
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().url, "https://api.nocturo.test/v1/devices?id=3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_EQ(last().headers, (HttpHeaders { { "Authorization", "Bearer a1" } }));
    EXPECT_EQ(last().body, std::nullopt);
}

// Each call accepts only its own success statuses. Remove takes 204 or 404, revoke takes 404, and
// anything else is unavailable. A 302 is not followed. A 429 becomes rateLimited with the
// Retry-After seconds, or 60 when that header is absent.
TEST_F(AccountCallsTest, StatusesOtherThanTheCallsOwnFail)
{
    struct Case {
        const char* name;
        std::function<async::Task<void>()> call;
        int status;
        platform::HttpHeaders headers;
        std::optional<AccountError> expected; // none: the call succeeds
    };
    auto remove = [this] { return account->removeDevice(deviceId); };
    auto revoke = [this] { return account->revokeInvite(deviceId); };
    auto pass = [this] { return account->nightPass(15); };
    // status() yields a result, so it is passed through test::discard to fit the table's
    // Task<void> type.
    auto status = [this]() -> async::Task<void> { return test::discard(account->status()); };
    const AccountError unavailable(AccountError::unavailable);
    const Case cases[] = {
        { "remove 204", remove, 204, {}, std::nullopt },
        { "remove 404", remove, 404, {}, std::nullopt },
        { "remove 200", remove, 200, {}, unavailable },
        { "revoke 404", revoke, 404, {}, std::nullopt },
        { "revoke 200", revoke, 200, {}, unavailable },
        { "status 201", status, 201, {}, unavailable },
        { "pass 200", pass, 200, {}, unavailable },
        { "status 302", status, 302, { { "Location", "https://api.nocturo.test/v1/other" } }, unavailable },
        { "pass 429 with wait", pass, 429, { { "Retry-After", "120" } },
            AccountError(AccountError::rateLimited, 120) },
        { "pass 429", pass, 429, {}, AccountError(AccountError::rateLimited, 60) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.enqueue(ScriptedHttpTransport::reply(c.status, "", c.headers));
        auto outcome = run(c.call());
        EXPECT_EQ(outcome.error, c.expected);
        // A value is present exactly when no error is expected.
        EXPECT_EQ(outcome.value.has_value(), !c.expected);
    }
}

// A 201 reply for mintDevice whose prefix is the one checked below.
std::string mintedBody()
{
    return R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","prefix":"abcdefgh2345",)"
           R"("key":"xyz_live_abcdefgh2345_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})";
}

TEST_F(AccountCallsTest, MintDeviceSendsOnlyATimeZoneThatLooksLikeOne)
{
    // 64 characters, the longest accepted zone; one more character is refused.
    const std::string longest = "A" + std::string(63, 'b');
    struct Case {
        std::optional<std::string> zone;
        bool sent;
    };
    // A zone is sent only if it starts with a letter, has no spaces or newlines and is 1 to 64
    // characters long. Otherwise the field is left out and the call still succeeds.
    const Case cases[] = {
        { "Europe/Berlin", true },
        { "Etc/GMT+5", true },
        { "America/Port-au-Prince", true },
        { longest, true },
        { longest + "c", false },
        { "", false },
        { "5Zone", false },
        { "Europe/ Berlin", false },
        { "Europe/Berlin\n", false },
        { std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone.value_or("(none)"));
        http.enqueue(ScriptedHttpTransport::reply(201, mintedBody()));
        auto outcome = run(account->mintDevice("claude-code", "Pip's Mac/1", c.zone));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->prefix, "abcdefgh2345");
        // The slash in the label is expected escaped as \/ in the body.
        std::string expected = R"({"client":"claude-code","label":"Pip's Mac\/1")";
        if (c.sent) {
            // The expected zone goes through the same JSON encoder, so its escaping matches the
            // body.
            base::Json zone = *c.zone;
            expected += R"(,"timezone":)" + base::encodeJson(zone);
        }
        EXPECT_EQ(last().body, expected + "}");
        EXPECT_EQ(last().headers,
            (HttpHeaders { { "Authorization", "Bearer a1" }, { "Content-Type", "application/json" } }));
    }

    // A reply whose fields lack the shape of mintedBody's is refused as unsupported.
    http.enqueue(ScriptedHttpTransport::reply(201, R"({"id":"x","prefix":"p","key":"k"})"));
    EXPECT_EQ(run(account->mintDevice("codex", "Mac", std::nullopt)).error,
        AccountError(AccountError::unsupported));
}

TEST_F(AccountCallsTest, CreateInviteSendsABodyOnlyWhenALabelRemains)
{
    const std::string invite = R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","code":"team-2024",)"
                               R"("url":"https://nocturo.test/i/team-2024","joined":false,"active":true})";
    // A missing, empty or blank label means no body and no Content-Type header.
    for (std::optional<std::string> label :
        { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("   ") }) {
        http.enqueue(ScriptedHttpTransport::reply(201, invite));
        auto outcome = run(account->createInvite(label));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->code, "team-2024");
        EXPECT_EQ(last().method, "POST");
        EXPECT_EQ(last().body, std::nullopt);
        EXPECT_EQ(last().headers,
            (HttpHeaders { { "Authorization", "Bearer a1" }, { "Accept", "application/json" } }));
    }

    http.enqueue(ScriptedHttpTransport::reply(201, invite));
    // The label is trimmed before sending, and a body adds Content-Type.
    run(account->createInvite("  Team  "));
    EXPECT_EQ(last().body, R"({"label":"Team"})");
    EXPECT_EQ(last().headers,
        (HttpHeaders { { "Authorization", "Bearer a1" }, { "Accept", "application/json" },
            { "Content-Type", "application/json" } }));

    // An invite whose url is on another host, or a body without the expected fields, is refused as
    // unsupported.
    const std::string foreign = R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","code":"team-2024",)"
                                R"("url":"https://evil.test/i/team-2024","joined":false,"active":true})";
    for (const std::string& body : { foreign, std::string(R"({"id":1})") }) {
        http.enqueue(ScriptedHttpTransport::reply(201, body));
        EXPECT_EQ(run(account->createInvite(std::nullopt)).error, AccountError(AccountError::unsupported));
    }
}

TEST_F(AccountCallsTest, HandoffMeasuresTheCodesLifeOnTheServersClockWhenItSendsOne)
{
    const std::string code(43, 'Q');
    const std::string body = R"({"url":"https://nocturo.test/p/)" + code + R"(","code":")" + code
        + R"(","expiresAt":"2026-01-01T00:02:00Z"})";
    // Both deadlines below are measured from this time.
    const base::WallTime now(std::chrono::seconds(1767225600)); // the executor's wall clock

    http.enqueue(ScriptedHttpTransport::reply(201, body));
    auto local = run(account->handoff());
    ASSERT_TRUE(local.value);
    // Without a Date header, expiresAt is measured against the local clock, giving 120 seconds.
    EXPECT_EQ(local.value->deadline, now + std::chrono::seconds(120));
    EXPECT_EQ(
        last().headers, (HttpHeaders { { "Authorization", "Bearer a1" }, { "Accept", "application/json" } }));

    // With a Date header, the code's life is expiresAt minus the server's Date, which is 60
    // seconds here. That life is added to the local now.
    http.enqueue(ScriptedHttpTransport::reply(201, body, { { "Date", "Thu, 01 Jan 2026 00:01:00 GMT" } }));
    EXPECT_EQ(run(account->handoff()).value->deadline, now + std::chrono::seconds(60));
}

} // namespace
} // namespace nocturo
