/*
 * Tests Account's session handling through ScriptedAccountTest: taking up a saved sign-in from the
 * secret store at creation or later, reading and checking the project configuration, sending
 * requests, keeping grants, ending sessions, signing out, and handing out access tokens with
 * refresh. Replies come from a scripted transport. Tests fill its queue in advance with enqueue,
 * replyConfig and replyGrant, or answer a waiting request later with respond. Time is the
 * executor's virtual clock, moved with advance. Store faults are injected per operation, and
 * hold/release delay the store's answers. Many checks read generation(), which rises when a
 * session ends or another is adopted and stays put across refreshes, and saved(), the item now in
 * the store.
 */
#include <functional>
// The session and its access tokens, with a scripted transport, an in-memory store and virtual time.

#include "account/Account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/AccountHarness.h"

namespace nocturo {
namespace {

using platform::HttpFailure;
using platform::HttpHeaders;
using platform::SecretStore;
using test::backend;
using test::InMemorySecretStore;
using test::ScriptedHttpTransport;
using ::testing::ElementsAre;
using ::testing::Optional;

// The problem text shown when the held refresh token is rejected or is empty.
constexpr std::string_view ended = "Your session ended. Sign in again.";

using AccountTest = test::ScriptedAccountTest;

// --- Creation ------------------------------------------------------------------------------------------

TEST_F(AccountTest, RestoresASavedSignInOfThisBuildWithoutNetwork)
{
    // A saved item with this build's client id is taken up at creation from the store alone. The
    // e-mail and refresh token are set, known() matches the saved token, and there is no access
    // token until the first call. Generation stays 0 and no request is sent.
    saveSignIn("pip@example.com", "r1");
    auto account = make();

    EXPECT_THAT(account->email.get(), Optional(std::string("pip@example.com")));
    EXPECT_THAT(account->refreshToken(), Optional(std::string("r1")));
    EXPECT_THAT(account->known(), Optional(std::string("r1")));
    EXPECT_FALSE(account->access().has_value());
    EXPECT_EQ(account->generation(), 0);
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(AccountTest, DeletesASavedSignInOfAnotherOrNoClient)
{
    // Both an item saved under another client id and one saved with none are deleted at creation.
    // Neither leaves any problem text.
    for (std::optional<std::string> client :
        { std::optional<std::string>("11111111-1111-4111-8111-111111111111"),
            std::optional<std::string>() }) {
        saveSignIn("pip@example.com", "r1", client);
        auto account = make();
        EXPECT_EQ(account->email.get(), std::nullopt);
        EXPECT_EQ(account->problem.get(), std::nullopt);
        EXPECT_EQ(saved(), std::nullopt);
    }
}

TEST_F(AccountTest, LeavesAnUnreadableItemInPlaceAndReadsNothingWithoutRestore)
{
    saveSignIn("pip@example.com", "r1");
    // A copy fault at creation leaves the account signed out. The item stays in place: once the
    // fault is cleared, saved() still reads it. With make(false) the store is not called at all,
    // so its call count is unchanged.
    store.inject(InMemorySecretStore::Operation::copy, SecretStore::interactionNotAllowed);
    auto locked = make();
    EXPECT_EQ(locked->email.get(), std::nullopt);
    store.inject(InMemorySecretStore::Operation::copy, std::nullopt);
    EXPECT_TRUE(saved().has_value());

    const auto callsBefore = store.calls().size();
    auto fresh = make(false);
    EXPECT_EQ(fresh->email.get(), std::nullopt);
    EXPECT_EQ(store.calls().size(), callsBefore);
}

// A store still starting answers after creation: the saved sign-in is taken up as at creation; a
// session begun meanwhile holds, and the late answer leaves its item alone.
TEST_F(AccountTest, ASavedSignInAnsweredLateIsTakenUpUnlessAnotherSessionBeganMeanwhile)
{
    // Columns: the client id of the saved item, whether adopt ran before the store answered, and
    // then the expected e-mail, generation, number of session changes and whether the item is
    // still stored.
    const std::optional<std::string> thisBuild = testSettings().clientId;
    const std::optional<std::string> otherBuild("11111111-1111-4111-8111-111111111111");
    struct Case {
        std::optional<std::string> client;
        bool anotherSessionMeanwhile;
        std::optional<std::string> email;
        std::int64_t generation;
        int sessionChanges;
        bool itemKept;
    } cases[] = {
        { thisBuild, false, "pip@example.com", 0, 0, true },
        { otherBuild, false, std::nullopt, 0, 0, false },
        { thisBuild, true, "bat@example.com", 1, 1, true },
        { otherBuild, true, "bat@example.com", 1, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.value_or("none") << " " << c.anotherSessionMeanwhile);
        saveSignIn("pip@example.com", "r1", c.client);
        // hold keeps the store from answering until release, so the account is still restoring
        // after make() returns. If adopt starts a session meanwhile (generation 1, one change),
        // the late answer neither replaces that session nor deletes the item, even one from
        // another build. Otherwise this build's item is taken up with no change callback, and
        // another build's item is deleted. onRestored fires once in every row.
        store.hold();
        auto account = make();
        int changes = 0;
        int restored = 0;
        account->onSessionChange = [&] { ++changes; };
        account->onRestored = [&] { ++restored; };
        EXPECT_TRUE(account->restoring());
        EXPECT_EQ(account->email.get(), std::nullopt);
        if (c.anotherSessionMeanwhile) {
            account->adopt({ "bat@example.com", "r2", testSettings().clientId });
        }

        store.release();
        EXPECT_FALSE(account->restoring());
        EXPECT_EQ(restored, 1);
        EXPECT_EQ(account->email.get(), c.email);
        EXPECT_EQ(account->generation(), c.generation);
        EXPECT_EQ(changes, c.sessionChanges);
        EXPECT_EQ(saved().has_value(), c.itemKept);
        EXPECT_TRUE(http.requests().empty());
        // Removes the item so the next row starts from an empty store.
        store.remove(AccountKeychain::base());
    }
}

// --- Configuration and transport -----------------------------------------------------------------------

TEST_F(AccountTest, ProjectConfigIsFetchedOnceAndChecked)
{
    // The configuration is read from the fixed config URL with only an Accept header. The second
    // call is answered from what the first kept, so the request count stays at 1.
    auto account = make(false);
    replyConfig();
    auto first = run(account->projectConfig());
    ASSERT_TRUE(first.value) << first.error->message();
    EXPECT_EQ(first.value->url.text(), backend);
    EXPECT_EQ(first.value->key, "pk");
    EXPECT_EQ(last().url, "https://nocturo.test/api/account/config");
    EXPECT_EQ(last().headers, (HttpHeaders { { "Accept", "application/json" } }));

    run(account->projectConfig());
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(AccountTest, ProjectConfigFailures)
{
    struct Case {
        platform::HttpOutcome reply;
        AccountError::Kind expected;
    };
    // Each reply must fail with the listed kind. A backend URL over plain http, configured false,
    // or a config body built with an empty second argument give notConfigured. A 301 (not
    // followed), a body that is not JSON, and an untrusted certificate give unavailable. project()
    // stays empty afterwards, so a failed read is not kept.
    const Case cases[] = {
        { ScriptedHttpTransport::reply(200, test::configBody("http://auth.nocturo.test")),
            AccountError::notConfigured },
        { ScriptedHttpTransport::reply(200, R"({"configured":false})"), AccountError::notConfigured },
        { ScriptedHttpTransport::reply(200, test::configBody(backend, "")), AccountError::notConfigured },
        { ScriptedHttpTransport::reply(301, "", { { "Location", "https://elsewhere.test/" } }),
            AccountError::unavailable },
        { ScriptedHttpTransport::reply(200, "not json"), AccountError::unavailable },
        { ScriptedHttpTransport::failure(HttpFailure::untrusted), AccountError::unavailable },
    };
    for (const Case& c : cases) {
        auto account = make(false);
        http.enqueue(c.reply);
        auto outcome = run(account->projectConfig());
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), c.expected);
        EXPECT_FALSE(account->project().has_value());
    }
}

// An http URL is refused before the transport sees any request. Over https, a 500 and a 302 both
// come back as values with their status and body unchanged, so send neither treats them as errors
// nor follows the redirect.
TEST_F(AccountTest, SendRefusesPlainHttpAndReturnsEveryReplyAsItCame)
{
    auto account = make(false);
    platform::HttpRequest plain;
    plain.url = "http://api.nocturo.test/v1/status";
    auto refused = run(account->send(plain));
    EXPECT_EQ(refused.error, AccountError(AccountError::unavailable));
    EXPECT_TRUE(http.requests().empty());

    platform::HttpRequest secure;
    secure.url = "https://api.nocturo.test/v1/status";
    for (int status : { 500, 302 }) {
        http.enqueue(ScriptedHttpTransport::reply(status, "body", { { "Location", "https://x.test/" } }));
        auto outcome = run(account->send(secure));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->status, status);
        EXPECT_EQ(outcome.value->body, "body");
    }
    EXPECT_FALSE(http.requests().back().allowLoopbackHttp);
}

TEST_F(AccountTest, EveryRequestCarriesTheSessionsTimeLimits)
{
    // signedIn() sends two requests, and nightPass and signOut add one each, which gives the four
    // checked below. Every one of them carries a 30 s overall and a 15 s idle limit.
    auto account = signedIn(); // the configuration and a token request
    http.enqueue(ScriptedHttpTransport::reply(201));
    run(account->nightPass(15));
    http.enqueue(ScriptedHttpTransport::reply(204));
    run(account->signOut());

    ASSERT_EQ(http.requests().size(), 4u);
    for (const platform::HttpRequest& request : http.requests()) {
        SCOPED_TRACE(request.url);
        EXPECT_EQ(request.timeoutSeconds, 30);
        EXPECT_EQ(request.idleTimeoutSeconds, 15);
    }
}

// --- Storing a grant and ending a session --------------------------------------------------------------

TEST_F(AccountTest, AGrantWithNegativeLifetimeIsRefreshedOnTheNextCall)
{
    // A lifetime of -5 s gives an expiry equal to the current wall time, not 5 s before it. The
    // expected value converts now() from double seconds to base::Duration. Such a token is
    // refreshed on the next call.
    auto account = signedIn(-5);
    EXPECT_EQ(account->access()->expires.time_since_epoch(),
        std::chrono::duration_cast<base::Duration>(
            std::chrono::duration<double>(executor.now(async::Clock::wall))));
    replyGrant("a2", "r3");
    auto token = run(account->accessToken());
    EXPECT_THAT(token.value, Optional(std::string("a2")));
}

TEST_F(AccountTest, AFailedSaveKeepsTheSessionAndItsTextUntilTheSessionEnds)
{
    saveSignIn("pip@example.com", "r1");
    auto account = make();
    // The update fault makes the save of the refreshed grant fail. The session still stands and
    // shows the keyring text. known() stays r1 because r2 never reached the store.
    store.inject(InMemorySecretStore::Operation::update, SecretStore::notAvailable);
    replyConfig();
    replyGrant("a1", "r2");
    run(account->accessToken());
    EXPECT_THAT(account->email.get(), Optional(std::string("pip@example.com")));
    EXPECT_THAT(account->problem.get(),
        Optional(
            std::string("Signed in, but the keyring didn't save it. You'll sign in again next launch.")));
    EXPECT_THAT(account->known(), Optional(std::string("r1")));

    store.inject(InMemorySecretStore::Operation::update, std::nullopt);
    replyGrant("a2", "r3");
    // true forces a refresh even though a1 is still fresh. The save now succeeds and known() moves
    // to r3, but the keyring text stays: only the end of a session replaces it.
    run(account->accessToken(true));
    EXPECT_THAT(account->known(), Optional(std::string("r3")));
    EXPECT_TRUE(account->problem.get().has_value());
}

TEST_F(AccountTest, EndClearsEverythingAndAFailedDeleteShowsItsSentence)
{
    auto account = signedIn();
    int changes = 0;
    account->onSessionChange = [&] { ++changes; };
    // Removing the item fails, yet end still clears the e-mail and every token in memory, bumps
    // the generation once and fires one change. The shown text is the delete-failure sentence, not
    // the text passed to end.
    store.inject(InMemorySecretStore::Operation::remove, SecretStore::notAvailable);

    account->end("Your session ended. Sign in again.");

    EXPECT_EQ(account->generation(), 1);
    EXPECT_EQ(account->email.get(), std::nullopt);
    EXPECT_FALSE(account->refreshToken() || account->access() || account->known());
    EXPECT_THAT(account->problem.get(),
        Optional(std::string("Signed out, but the keyring still holds the old sign-in.")));
    EXPECT_EQ(changes, 1);
}

// A refresh reply replaces what it carries (the shown e-mail, the refresh token) and keeps what it
// leaves out; the saved sign-in follows.
TEST_F(AccountTest, ARefreshReplyReplacesWhatItCarries)
{
    struct Row {
        const char* name;
        std::optional<std::string> refresh;
        std::optional<std::string> email;
        std::string shown;
        std::string held;
    };
    const Row rows[] = {
        { "a new e-mail and token", "r3", "new@example.com", "new@example.com", "r3" },
        { "neither", std::nullopt, std::nullopt, "pip@example.com", "r2" },
        { "an empty token", "", std::nullopt, "pip@example.com", "r2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto account = signedIn();
        replyGrant("a2", row.refresh, 3600, row.email);
        EXPECT_THAT(run(account->accessToken(true)).value, Optional(std::string("a2")));
        EXPECT_THAT(account->email.get(), Optional(row.shown));
        EXPECT_THAT(account->refreshToken(), Optional(row.held));
        ASSERT_TRUE(saved());
        EXPECT_EQ(saved()->email, row.shown);
        EXPECT_EQ(saved()->refreshToken, row.held);
        EXPECT_EQ(account->generation(), 0) << "the same session";
    }
}

// Ending a session, however it ends, replaces whatever problem was shown with its own text or none.
TEST_F(AccountTest, EveryEndOfSessionReplacesTheEarlierProblem)
{
    struct Row {
        const char* name;
        std::function<void(Account&)> end;
        std::optional<std::string> problem;
    };
    const Row rows[] = {
        { "sign-out",
            [&](Account& account) {
                http.enqueue(ScriptedHttpTransport::reply(204));
                run(account.signOut());
            },
            std::nullopt },
        { "end without text", [](Account& account) { account.end(std::nullopt); }, std::nullopt },
        { "end with text", [](Account& account) { account.end("Your session ended. Sign in again."); },
            "Your session ended. Sign in again." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto account = signedIn();
        // A save-failure text is shown first, so each row proves its end replaces it: sign-out and
        // end without text show none, and end with text shows its own.
        account->problem = "Signed in, but the keyring didn't save it. You'll sign in again next launch.";
        row.end(*account);
        executor.runUntilIdle();
        EXPECT_EQ(account->email.get(), std::nullopt);
        EXPECT_EQ(account->problem.get(), row.problem);
    }
}

// --- Sign-out --------------------------------------------------------------------------------------------

TEST_F(AccountTest, SignOutClearsAtOnceThenLogsOutWithTheHeldAccessToken)
{
    // The e-mail and the stored item are gone before the logout reply arrives. The logout is a
    // bodiless POST with scope=local, carrying the key and the held access token a1.
    auto account = signedIn();
    const auto before = http.requests().size();
    auto outcome = test::start(account->signOut());
    executor.runUntilIdle(); // the logout waits for a reply

    EXPECT_EQ(account->email.get(), std::nullopt);
    EXPECT_EQ(saved(), std::nullopt);
    ASSERT_EQ(http.requests().size(), before + 1);
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().url, std::string(backend) + "/auth/v1/logout?scope=local");
    EXPECT_EQ(last().headers, (HttpHeaders { { "apikey", "pk" }, { "Authorization", "Bearer a1" } }));
    EXPECT_EQ(last().body, std::nullopt);

    // A failing logout still completes the sign-out with no problem text.
    http.respond(ScriptedHttpTransport::reply(500));
    executor.runUntilIdle();
    EXPECT_TRUE(outcome->value);
    EXPECT_EQ(account->problem.get(), std::nullopt);
}

TEST_F(AccountTest, SignOutWithOnlyARefreshTokenRefreshesOnceAndStoresNothing)
{
    // With no access token held, sign-out reads the configuration, refreshes once with r1 and
    // sends the logout with the new access token. The rotated refresh token is never saved.
    saveSignIn("pip@example.com", "r1");
    auto account = make();
    replyConfig();
    replyGrant("fresh", "rotated");
    http.enqueue(ScriptedHttpTransport::reply(204));

    run(account->signOut());

    ASSERT_EQ(http.requests().size(), 3u);
    EXPECT_THAT(form(http.requests()[1], "refresh_token"), Optional(std::string("r1")));
    EXPECT_THAT(platform::findHeader(last().headers, "Authorization"), Optional(std::string("Bearer fresh")));
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_FALSE(account->refreshToken() || account->access() || account->email.get());
}

TEST_F(AccountTest, SignOutWithTheConfigurationUnreachableSendsNothingMore)
{
    // When the configuration cannot be read, sign-out still succeeds and clears the session after
    // that single failed request.
    saveSignIn("pip@example.com", "r1");
    auto account = make();
    http.enqueue(ScriptedHttpTransport::failure(HttpFailure::connection));
    auto outcome = run(account->signOut());
    EXPECT_TRUE(outcome.value);
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(account->email.get(), std::nullopt);
}

// --- Access tokens ---------------------------------------------------------------------------------------

TEST_F(AccountTest, ATokenIsReusedWhileMoreThanSixtySecondsRemain)
{
    // A 121 s token: 60 s later 61 s remain and it is reused without a request. One second more
    // leaves exactly 60 s, and it is refreshed, so reuse needs strictly more than 60 s left.
    auto account = signedIn(121);
    const auto before = http.requests().size();
    executor.advance(60); // 61 s left
    EXPECT_THAT(run(account->accessToken()).value, Optional(std::string("a1")));
    EXPECT_EQ(http.requests().size(), before);

    executor.advance(1); // exactly 60 s left
    replyGrant("a2", "r3");
    EXPECT_THAT(run(account->accessToken()).value, Optional(std::string("a2")));
    EXPECT_EQ(http.requests().size(), before + 1);
}

TEST_F(AccountTest, TheRefreshRequestCarriesTheHeldTokenAndClient)
{
    // The refresh is a form POST with the key, content type and Accept headers, in that order. The
    // body fields are grant_type, refresh_token and client_id, in that order. The rotated token r2
    // is saved with the e-mail and client id, and known() follows it.
    saveSignIn("pip@example.com", "r1");
    auto account = make();
    replyConfig();
    replyGrant("a1", "r2");
    run(account->accessToken());

    const auto& request = last();
    EXPECT_EQ(request.url, std::string(backend) + "/auth/v1/oauth/token");
    EXPECT_EQ(request.headers,
        (HttpHeaders { { "apikey", "pk" }, { "Content-Type", "application/x-www-form-urlencoded" },
            { "Accept", "application/json" } }));
    EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=r1&client_id=" + testSettings().clientId);
    EXPECT_THAT(
        saved(), Optional(AccountKeychain::Stored { "pip@example.com", "r2", testSettings().clientId }));
    EXPECT_THAT(account->known(), Optional(std::string("r2")));
}

TEST_F(AccountTest, ConcurrentCallersShareOneRefresh)
{
    // 30 s left is under the 60 s margin, so a refresh is due. Two plain callers and one forced
    // caller all wait on the one request sent. refreshInFlight() is true until it is answered, and
    // then all three get a2.
    auto account = signedIn(30);
    const auto before = http.requests().size();
    auto first = test::start(account->accessToken());
    auto second = test::start(account->accessToken());
    auto forced = test::start(account->accessToken(true));
    executor.runUntilIdle();
    EXPECT_EQ(http.requests().size(), before + 1);
    EXPECT_TRUE(account->refreshInFlight());

    http.respond(ScriptedHttpTransport::reply(200, test::grantBody("a2", "r3")));
    executor.runUntilIdle();
    for (const auto& outcome : { first, second, forced }) {
        EXPECT_THAT(outcome->value, Optional(std::string("a2")));
    }
    EXPECT_FALSE(account->refreshInFlight());
    EXPECT_THAT(account->refreshToken(), Optional(std::string("r3")));
}

TEST_F(AccountTest, ARejectedRefreshTokenEndsTheSession)
{
    // Whether or not the account restored at creation, invalid_grant ends the session: the call
    // fails with signedOut, the ended text shows and the stored item is deleted.
    for (bool restore : { true, false }) {
        SCOPED_TRACE(restore);
        auto account = signedIn(0, restore);
        http.enqueue(ScriptedHttpTransport::reply(400, R"({"error":"invalid_grant"})"));
        auto outcome = run(account->accessToken());
        EXPECT_EQ(outcome.error, AccountError(AccountError::signedOut));
        EXPECT_EQ(account->email.get(), std::nullopt);
        EXPECT_THAT(account->problem.get(), Optional(std::string(ended)));
        EXPECT_EQ(saved(), std::nullopt);
    }
}

TEST_F(AccountTest, OtherRefreshFailuresLeaveTheSessionForTheNextCall)
{
    // 429 maps to tooManyAttempts. An empty access_token maps to unsupported. Neither ends the
    // session: r2 is still held, generation stays 0, and the next refresh sends r2 again.
    auto account = signedIn(0);
    http.enqueue(ScriptedHttpTransport::reply(429));
    EXPECT_EQ(run(account->accessToken()).error, AccountError(AccountError::tooManyAttempts));
    http.enqueue(ScriptedHttpTransport::reply(200, R"({"access_token":"","expires_in":60})"));
    EXPECT_EQ(run(account->accessToken()).error, AccountError(AccountError::unsupported));
    EXPECT_THAT(account->refreshToken(), Optional(std::string("r2")));
    EXPECT_EQ(account->generation(), 0);

    replyGrant("a3", std::nullopt);
    EXPECT_THAT(run(account->accessToken()).value, Optional(std::string("a3")));
    EXPECT_THAT(form(last(), "refresh_token"), Optional(std::string("r2")));
    // A grant without a refresh token keeps the held one, and saves it again with the e-mail.
    EXPECT_THAT(
        saved(), Optional(AccountKeychain::Stored { "pip@example.com", "r2", testSettings().clientId }));
}

TEST_F(AccountTest, SignOutDuringARefreshFailsTheWaitersAndWritesNothingAfterwards)
{
    // Both waiters share one request in flight. Signing out cancels it once. The reply that
    // arrives afterwards must not make either waiter succeed or write anything to the store or the
    // session.
    auto account = signedIn(0);
    auto owner = test::start(account->accessToken());
    auto joiner = test::start(account->accessToken());
    executor.runUntilIdle();
    ASSERT_EQ(http.waiting(), 1u);

    auto out = test::start(account->signOut());
    executor.runUntilIdle();
    http.respond(ScriptedHttpTransport::reply(200, test::grantBody("late", "late-refresh")));
    executor.runUntilIdle();

    for (const auto& outcome : { owner, joiner }) {
        ASSERT_TRUE(outcome->error);
        EXPECT_THAT(
            outcome->error->kind(), ::testing::AnyOf(AccountError::unavailable, AccountError::signedOut));
    }
    EXPECT_EQ(http.cancellations(), 1u);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(account->email.get(), std::nullopt);
    EXPECT_FALSE(account->refreshToken().has_value());
}

// Both waiters get signedOut rather than the late tokens. No cancellation is made, and nothing
// from the reply is kept or saved.
TEST_F(AccountTest, ARefreshReplyThatLandsAsTheSessionEndsIsDroppedByOwnerAndJoiner)
{
    auto account = signedIn(0);
    auto owner = test::start(account->accessToken());
    auto joiner = test::start(account->accessToken());
    executor.runUntilIdle();
    ASSERT_EQ(http.waiting(), 1u);

    // The reply is already in when the session ends, so nothing cancels it: only the epoch tells.
    http.respond(ScriptedHttpTransport::reply(200, test::grantBody("late", "late-refresh")));
    executor.post([&] { account->end(std::nullopt); });
    executor.runUntilIdle();

    EXPECT_EQ(owner->error, AccountError(AccountError::signedOut));
    EXPECT_EQ(joiner->error, AccountError(AccountError::signedOut));
    EXPECT_EQ(http.cancellations(), 0u);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(account->email.get(), std::nullopt);
    EXPECT_FALSE(account->refreshToken() || account->access());
}

TEST_F(AccountTest, WithoutARefreshTokenThereIsNoToken)
{
    // With an empty store there is no refresh token, so the call fails with signedOut and sends no
    // request.
    auto account = make();
    EXPECT_EQ(run(account->accessToken()).error, AccountError(AccountError::signedOut));
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(AccountTest, AnEmptyRefreshTokenCountsAsNoneAndEndsTheShownSession)
{
    // keep with a grant whose refresh token is unset leaves an empty one held. accessToken treats
    // it as none: it ends the shown session with the ended text and sends nothing.
    auto account = make(false);
    Account::Grant grant;
    grant.access_token = "a1";
    account->keep(grant, "pip@example.com");
    ASSERT_THAT(account->refreshToken(), Optional(std::string("")));

    EXPECT_EQ(run(account->accessToken()).error, AccountError(AccountError::signedOut));
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(account->email.get(), std::nullopt);
    EXPECT_THAT(account->problem.get(), Optional(std::string(ended)));
}

TEST_F(AccountTest, AnUnreadableStoreLetsTheRefreshGoAheadWithTheHeldToken)
{
    auto account = signedIn(0);
    // A copy fault does not block the refresh: it goes ahead with the held r2.
    store.inject(InMemorySecretStore::Operation::copy, SecretStore::interactionNotAllowed);
    replyGrant("a2", "r3");
    EXPECT_THAT(run(account->accessToken()).value, Optional(std::string("a2")));
    EXPECT_THAT(form(last(), "refresh_token"), Optional(std::string("r2")));
}

TEST_F(AccountTest, ARejectedTokenFollowsAnotherCopysNewerSignIn)
{
    struct Case {
        std::string email;
        AccountError::Kind expected;
        int generation;
    };
    // After the 400 the stored item is read again. For the same e-mail, the other copy's token is
    // taken quietly: the call fails with unavailable and generation stays 0. For a different
    // e-mail, that session is adopted: accountChanged, generation 1. Neither case shows problem
    // text.
    for (const Case& c : { Case { "pip@example.com", AccountError::unavailable, 0 },
             Case { "bat@example.com", AccountError::accountChanged, 1 } }) {
        SCOPED_TRACE(c.email);
        auto account = signedIn(0);
        auto outcome = test::start(account->accessToken());
        executor.runUntilIdle();
        // Another copy rotates the token while this refresh is on its way.
        saveSignIn(c.email, "theirs");
        http.respond(ScriptedHttpTransport::reply(400));
        executor.runUntilIdle();

        EXPECT_EQ(outcome->error, AccountError(c.expected));
        EXPECT_THAT(account->email.get(), Optional(c.email));
        EXPECT_THAT(account->refreshToken(), Optional(std::string("theirs")));
        EXPECT_EQ(account->generation(), c.generation);
        EXPECT_EQ(account->problem.get(), std::nullopt);
    }
}

} // namespace
} // namespace nocturo
