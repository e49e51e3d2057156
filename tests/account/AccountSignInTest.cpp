// The browser sign-in flow on a scripted backend and a fake browser, in virtual time.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountHarness.h"
#include "base/Encoding.h"
#include "support/FakeBrowser.h"

namespace nocturo::test {
namespace {

using platform::BrowserSessionError;

std::string jwt(std::string_view payload)
{
    // A three-part token: only the middle part varies, as the base64url form of the payload, and
    // the outer parts are fixed.
    return "eyJhbGciOiJIUzI1NiJ9." + base::base64UrlEncode(base::bytesOf(payload)) + ".c2ln";
}

// Table tests call SetUp again for each row to get a fresh account and an empty calls list.
// browser is not rebuilt, so its settings carry over between rows.
class AccountSignInTest : public ScriptedAccountTest {
protected:
    void SetUp() override
    {
        calls.clear();
        account = make(true);
        account->browserSessions = browser.factory();
        // Both hooks record their names in order, so tests check which fired and in what sequence.
        account->onSessionChange = [this] { calls.push_back("sessionChange"); };
        account->onSignedIn = [this] { calls.push_back("signedIn"); };
    }

    // Starts a sign-in and runs it until it waits for the browser.
    void beginUntilBrowser()
    {
        // The configuration reply must be queued first, because reading it is the flow's first
        // request. Running until idle leaves the flow waiting on the browser.
        replyConfig();
        signIn = start(account->signIn());
        executor.runUntilIdle();
        ASSERT_TRUE(account->busy.get());
    }
    std::string callback(const std::string& query) { return "duskward://auth/callback?" + query; }
    std::string good(const std::string& code = "code-12345")
    {
        // Uses the state from the last page opened. value_or gives an empty state if no page was
        // opened.
        return callback("state=" + browser.lastState().value_or("") + "&code=" + code);
    }
    void finishWith(const std::string& url)
    {
        browser.complete(url);
        executor.runUntilIdle();
    }
    void expectSignedOutWith(std::optional<AccountError::Kind> problem)
    {
        // Checks that a failed or cancelled flow left no trace: done, not busy, no e-mail,
        // generation 0, no callbacks and nothing saved. The problem must be exactly that kind's
        // message, or none.
        EXPECT_TRUE(signIn->done);
        EXPECT_FALSE(account->busy.get());
        EXPECT_EQ(account->email.get(), std::nullopt);
        EXPECT_EQ(account->generation(), 0);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(saved(), std::nullopt);
        EXPECT_EQ(account->problem.get(),
            problem ? std::optional(AccountError(*problem).message(testSettings())) : std::nullopt);
    }

    FakeBrowser browser;
    std::unique_ptr<Account> account;
    std::shared_ptr<Outcome<void>> signIn;
    std::vector<std::string> calls;
};

TEST_F(AccountSignInTest, SignsInThroughTheBrowserWithPkce)
{
    beginUntilBrowser();
    ASSERT_EQ(browser.opened().size(), 1u);
    // Only the duskward scheme is registered for the callback.
    EXPECT_EQ(browser.schemes(), std::vector<std::string> { "duskward" });
    const auto page = base::Url::parse(browser.opened()[0]);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->host(), "nocturo.test");
    EXPECT_EQ(page->path(), "/oauth/authorize");

    replyGrant("access-1", "refresh-1", 3600, "pip@example.com");
    finishWith(good());

    const auto& exchange = last();
    EXPECT_EQ(exchange.url, std::string(backend) + "/auth/v1/oauth/token");
    EXPECT_EQ(form(exchange, "grant_type"), "authorization_code");
    EXPECT_EQ(form(exchange, "code"), "code-12345");
    EXPECT_EQ(form(exchange, "redirect_uri"), "duskward://auth/callback");
    EXPECT_EQ(form(exchange, "client_id"), testSettings().clientId);
    const auto verifier = form(exchange, "code_verifier");
    ASSERT_TRUE(verifier);
    EXPECT_EQ(verifier->size(), 43u);
    // The verifier sent in the exchange must hash to the challenge on the opened page, which ties
    // the exchange to that page.
    EXPECT_EQ(BrowserSignIn::challenge(*verifier), page->queryValue("code_challenge"));

    EXPECT_EQ(account->email.get(), "pip@example.com");
    EXPECT_EQ(account->generation(), 1);
    // The session-change hook fires before the signed-in hook.
    EXPECT_EQ(calls, (std::vector<std::string> { "sessionChange", "signedIn" }));
    EXPECT_FALSE(account->busy.get());
    EXPECT_EQ(account->problem.get(), std::nullopt);
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->refreshToken, "refresh-1");
    // Two requests: the configuration read and the code exchange.
    EXPECT_EQ(http.requests().size(), 2u); // one configuration read, one exchange
}

TEST_F(AccountSignInTest, TheShownEmailComesFromTheUserThenTheTokenThenAFixedText)
{
    // The e-mail in the grant's user wins, even when empty, and then the access token's email
    // claim. With neither, the fixed text Signed in is shown.
    const struct {
        std::string grant;
        std::string shown;
    } cases[] = {
        { grantBody(jwt(R"({"email":"claim@example.com"})"), "r", 3600, ""), "" }, // empty counts as present
        { grantBody(jwt(R"({"email":"claim@example.com"})"), "r"), "claim@example.com" },
        { grantBody(jwt(R"({"sub":"x"})"), "r"), "Signed in" },
    };
    for (const auto& c : cases) {
        SetUp();
        beginUntilBrowser();
        // Each row's grant body is already built, so it is queued directly.
        http.enqueue(ScriptedHttpTransport::reply(200, c.grant));
        finishWith(good());
        EXPECT_EQ(account->email.get(), c.shown) << c.grant;
    }
}

TEST_F(AccountSignInTest, FailuresShowTheirTextAndChangeNothingElse)
{
    const auto cancelledLogin
        = std::make_exception_ptr(BrowserSessionError(BrowserSessionError::Code::canceledLogin));
    const auto otherFailure = std::make_exception_ptr(BrowserSessionError(BrowserSessionError::Code::failed));
    struct Case {
        const char* name;
        // Drives the waiting sign-in to its end.
        std::function<void()> finish;
        std::optional<AccountError::Kind> problem;
    };
    // Closing the browser and access_denied with the right state end silently. A wrong state,
    // another host or another error give signInExpired, as does a refused code. An unreachable
    // token endpoint gives unavailable. A grant whose refresh token is missing or empty gives
    // unsupported.
    const std::vector<Case> cases = {
        { "user closed the browser", [&] { browser.fail(cancelledLogin); }, std::nullopt },
        { "browser failed", [&] { browser.fail(otherFailure); }, AccountError::browserUnavailable },
        { "access denied",
            [&] { browser.complete(callback("state=" + *browser.lastState() + "&error=access_denied")); },
            std::nullopt },
        { "access denied, wrong state",
            [&] { browser.complete(callback("state=other&error=access_denied")); },
            AccountError::signInExpired },
        { "other error",
            [&] { browser.complete(callback("state=" + *browser.lastState() + "&error=server_error")); },
            AccountError::signInExpired },
        { "wrong state", [&] { browser.complete(callback("state=other&code=code-12345")); },
            AccountError::signInExpired },
        { "other host",
            [&] {
                // Right scheme and state but a different host: the callback is still rejected.
                browser.complete("duskward://evil/callback?state=" + *browser.lastState() + "&code=c1234567");
            },
            AccountError::signInExpired },
        { "code refused",
            [&] {
                // Queued before the callback, so the code exchange finds its reply. The
                // configuration was already answered in beginUntilBrowser.
                http.enqueue(ScriptedHttpTransport::reply(400, R"({"error":"invalid_grant"})"));
                browser.complete(good());
            },
            AccountError::signInExpired },
        { "token endpoint unreachable",
            [&] {
                http.enqueue(ScriptedHttpTransport::failure(platform::HttpFailure::connection));
                browser.complete(good());
            },
            AccountError::unavailable },
        { "grant without refresh token",
            [&] {
                replyGrant("access-1", std::nullopt);
                browser.complete(good());
            },
            AccountError::unsupported },
        { "grant with empty refresh token",
            [&] {
                // An empty refresh token is treated like a missing one.
                replyGrant("access-1", "");
                browser.complete(good());
            },
            AccountError::unsupported },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        beginUntilBrowser();
        c.finish();
        executor.runUntilIdle();
        expectSignedOutWith(c.problem);
    }
}

TEST_F(AccountSignInTest, FailuresBeforeTheBrowserOpens)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        AccountError::Kind problem;
    };
    // Each row fails before any page opens and leaves the account as if the flow never ran.
    const std::vector<Case> cases = {
        { "configuration unreachable",
            [&] { http.enqueue(ScriptedHttpTransport::failure(platform::HttpFailure::timedOut)); },
            AccountError::unavailable },
        { "accounts not configured",
            [&] { http.enqueue(ScriptedHttpTransport::reply(200, R"({"configured":false})")); },
            AccountError::notConfigured },
        { "browser does not start",
            [&] {
                replyConfig();
                browser.setStartSucceeds(false);
            },
            AccountError::browserUnavailable },
        { "no browser at all",
            [&] {
                replyConfig();
                // arrange runs after SetUp, so clearing the factory here overrides the one SetUp
                // installed.
                account->browserSessions = nullptr;
            },
            AccountError::browserUnavailable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // browser carries over between rows, so a failed start from the row before is reset.
        browser.setStartSucceeds(true);
        c.arrange();
        signIn = start(account->signIn());
        executor.runUntilIdle();
        expectSignedOutWith(c.problem);
    }
}

TEST_F(AccountSignInTest, ASecondSignInWhileBusyDoesNothing)
{
    beginUntilBrowser();
    const auto second = start(account->signIn());
    executor.runUntilIdle();
    // The second call ends at once, opening no page and sending no request beyond the first flow's
    // configuration read. The first flow still finishes normally.
    EXPECT_TRUE(second->done);
    EXPECT_EQ(browser.opened().size(), 1u);
    EXPECT_EQ(http.requests().size(), 1u);

    replyGrant("access-1", "refresh-1", 3600, "pip@example.com");
    finishWith(good());
    EXPECT_EQ(account->email.get(), "pip@example.com");
}

TEST_F(AccountSignInTest, CancelEndsTheSignInOnceWithoutText)
{
    // An old problem is set to show that starting a sign-in clears it.
    account->problem = "old problem";
    beginUntilBrowser();
    EXPECT_EQ(account->problem.get(), std::nullopt); // cleared at the start
    account->cancelSignIn();
    executor.runUntilIdle();
    // Cancel ends the browser session once and leaves no problem text.
    EXPECT_EQ(browser.cancels(), 1u);
    expectSignedOutWith(std::nullopt);

    // The session's own cancellation report, a late callback and a second Cancel all change nothing.
    browser.complete(good());
    // A callback passed in after cancel is ignored.
    account->finishBrowser(base::Url::parse(good()), nullptr);
    account->cancelSignIn();
    executor.runUntilIdle();
    expectSignedOutWith(std::nullopt);
    // Only the configuration read: no late callback triggered an exchange.
    EXPECT_EQ(http.requests().size(), 1u);

    // The user can try again; the configuration is cached by now.
    signIn = start(account->signIn());
    executor.runUntilIdle();
    replyGrant("access-1", "refresh-1", 3600, "pip@example.com");
    finishWith(good());
    EXPECT_EQ(account->email.get(), "pip@example.com");
}

TEST_F(AccountSignInTest, ABrowserThatNeverCallsBackEndsLikeAClosedOneWhenItsTimeIsUp)
{
    beginUntilBrowser();
    // The wait counts while the computer sleeps.
    executor.suspendSystem(Account::browserWaitSeconds - 2);
    executor.advance(1);
    EXPECT_TRUE(account->busy.get());
    EXPECT_EQ(browser.cancels(), 0u);

    // Reaching W cancels the browser once and ends like a closed browser, with no text and no
    // timer left behind.
    executor.advance(1);
    EXPECT_EQ(browser.cancels(), 1u);
    expectSignedOutWith(std::nullopt);
    EXPECT_EQ(executor.pendingTimers(), 0u);

    // A sign-in that the browser answers in time leaves no deadline behind.
    signIn = start(account->signIn());
    executor.runUntilIdle();
    replyGrant("access-1", "refresh-1", 3600, "pip@example.com");
    finishWith(good());
    // Going past W after success must not cancel again, so cancels stays at 1 from the first half.
    executor.advance(Account::browserWaitSeconds + 1);
    EXPECT_EQ(account->email.get(), "pip@example.com");
    EXPECT_EQ(account->problem.get(), std::nullopt);
    EXPECT_EQ(browser.cancels(), 1u);
}

TEST_F(AccountSignInTest, CancelBeforeTheBrowserOpensChangesNothing)
{
    // Cancel while idle changes nothing.
    account->cancelSignIn(); // idle
    EXPECT_FALSE(account->busy.get());

    signIn = start(account->signIn());
    executor.runUntilIdle(); // waits for the configuration reply
    ASSERT_TRUE(account->busy.get());
    // Cancel while the configuration read is still pending is ignored. Once the reply is given,
    // the browser opens and the flow stays busy.
    account->cancelSignIn();
    EXPECT_TRUE(http.respond(ScriptedHttpTransport::reply(200, configBody(backend))));
    executor.runUntilIdle();
    EXPECT_TRUE(browser.waiting());
    EXPECT_TRUE(account->busy.get());
}

TEST_F(AccountSignInTest, ACallbackUrlWinsOverAnErrorGivenWithIt)
{
    beginUntilBrowser();
    replyGrant("access-1", "refresh-1", 3600, "pip@example.com");
    // When both a callback URL and an error are given, the URL is used and the sign-in completes.
    account->finishBrowser(
        base::Url::parse(good()), std::make_exception_ptr(AccountError(AccountError::cancelled)));
    executor.runUntilIdle();
    EXPECT_EQ(account->email.get(), "pip@example.com");
}

} // namespace
} // namespace nocturo::test
