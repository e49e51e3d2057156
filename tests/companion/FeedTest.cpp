/*
 * Exercises the companion Feed against a FakeAccount, a manual executor and the fake platform's
 * transport, secret store, notifications and defaults, moving time by hand so each poll, wait and
 * reminder can be checked step by step. make hands ownership of a FakeAccount to a new Feed and
 * keeps a raw pointer to script its answers. sync drives one signed-in poll to its end and returns
 * the wait it yields. The groups cover a single synced poll and its errors, the polling loop and
 * generation changes, night passes, how each event changes the popover's lines, the daily
 * reminder, and the local-day key.
 */
#include "companion/Feed.h"

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/AccountKeychain.h"
#include "async/ManualExecutor.h"
#include "base/LocalCalendar.h"
#include "devices/DevicesModel.h"
#include "invites/InvitesModel.h"
#include "link/HandoffModel.h"
#include "link/MacSharing.h"
#include "platform/MemoryDefaults.h"
#include "support/FakeAccount.h"
#include "support/FakeDesktop.h"
#include "support/FakePlatform.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedHttpTransport.h"
#include "support/TimeZoneScope.h"
#include "ui/Stage.h"

namespace nocturo {
namespace {

using test::FakeAccount;
using ::testing::ElementsAre;
using ::testing::Optional;

// 2026-03-01 12:00 in São Paulo (UTC-3), where the tests run.
constexpr double noonMarch1 = 1772377200;

// Builds a good hosted status for the test day. Equal arguments give equal values, so tests can
// match the feed's copy with Optional(status()).
HostedStatus status(std::string stage = "sleepy", bool pastCurfew = false)
{
    HostedStatus s;
    s.v = 1;
    s.day = "2026-03-01";
    s.timezone = "America/Sao_Paulo";
    s.stage = std::move(stage);
    // The activity checked later (95 minutes) comes from this field, not from the loopback body's
    // 42.5.
    s.minutes = 95;
    s.limit = 120;
    s.pastCurfew = pastCurfew;
    s.clients = { "claude" };
    s.updatedAt = 1772377000;
    return s;
}

// The JSON the loopback endpoint answers with. Only the stage varies, and it is spliced in
// unescaped, so a stage must not contain a quote.
std::string loopbackBody(const std::string& stage)
{
    return R"({"minutes":42.5,"limit":90,"stage":")" + stage + R"(","clients":[],"enabled":true})";
}

// FakePlatform provides the executor, transport, secrets, notifications, defaults, workspace and
// services() that every test here uses unqualified.
class FeedTest : public ::testing::Test, protected test::FakePlatform {
protected:
    ~FeedTest() override
    {
        // Frames of tasks still waiting go with the executor, before the objects they point into.
        executor.reset();
        feed.reset();
    }

    // A feed over a fake account, signed in as `email` (none: signed out).
    void make(std::optional<std::string> email, bool live = true)
    {
        // The account runs its calls on the test executor. Ownership moves into the Feed below, so
        // `account` is valid only while `feed` is, and each make replaces both.
        auto fake = std::make_unique<FakeAccount>(*executor);
        account = fake.get();
        account->email = std::move(email);
        // A live feed starts its own loop and sets the account's handlers. An inert one (live
        // false) does neither, so tests drive each poll through sync.
        feed = std::make_unique<Feed>(services(), nullptr, std::move(fake), live);
    }

    // An inert signed-in feed after one good poll, its sentence set to "before".
    void makeWithSyncedDay()
    {
        // Inert, so the only poll is the one sync runs. That poll's device and access refreshes
        // stay held on the account for callers to answer.
        make("pip@example.com", false);
        account->statusCalls.enqueue(status());
        sync();
        // Set after the poll, so a later assertion can tell whether an event replaced the sentence
        // or left it alone.
        feed->error = "before";
    }

    // Runs one signed-in poll to its end and yields its wait.
    double sync()
    {
        std::optional<double> wait;
        // The poll runs as a detached task; capture stores its result where this frame can read it
        // once the executor is idle.
        async::spawn(capture(feed->syncHosted(), &wait));
        executor->runUntilIdle();
        // If the poll is still held (no answer enqueued), wait stays empty, this expectation fails
        // and -1 comes back, a wait no test expects.
        EXPECT_TRUE(wait.has_value());
        return wait.value_or(-1);
    }
    // Takes the task by value so the poll lives in capture's frame. `wait` must outlive the task,
    // which holds because every caller runs the executor until idle before `wait` goes out of
    // scope.
    static async::Task<void> capture(async::Task<double> poll, std::optional<double>* wait)
    {
        *wait = co_await std::move(poll);
    }

    // Non-owning view of the account the feed owns; null until make runs.
    FakeAccount* account = nullptr;
    std::unique_ptr<Feed> feed;
};

// --- One synced poll --------------------------------------------------------------------------------

TEST_F(FeedTest, GoodStatusShowsTheSyncedDayAndRefreshesDevicesAndAccessWithoutWaitingForThem)
{
    make("pip@example.com", false);
    // Preset so the test shows that a good poll clears the waitlist mark.
    feed->waitlisted = true;
    account->statusCalls.enqueue(status());

    // A good status yields the normal synced wait of 30 s.
    EXPECT_EQ(sync(), 30);

    EXPECT_FALSE(feed->waitlisted.get());
    EXPECT_EQ(feed->source.get(), Feed::Source::synced);
    EXPECT_THAT(feed->hosted.get(), Optional(status()));
    ASSERT_TRUE(feed->activity.get());
    EXPECT_EQ(feed->activity.get()->minutes, 95);
    // The good status is published to sharing exactly once.
    EXPECT_EQ(feed->sharing().publishCount(), 1u);
    // Both follow-ups started and are still waiting for the service: the poll did not wait for them.
    EXPECT_EQ(account->deviceCalls.held(), 1u);
    EXPECT_EQ(account->accessCalls.held(), 1u);
    // Answering a follow-up after the poll returned still reaches its model.
    account->deviceCalls.answer(std::vector<HostedDevice> { { "d1", "claude", "Mac", {}, {}, {} } });
    executor->runUntilIdle();
    EXPECT_TRUE(feed->devices().loaded.get());
}

TEST_F(FeedTest, ErrorsOfTheSyncedPollTable)
{
    struct Row {
        const char* name;
        AccountError error;
        double wait;
        bool waitlisted;
        bool dayKept;
    };
    // A rate limit waits the longer of its own retry and the usual 30 s (5 gives 30, 120 gives
    // 120). An ended session returns 0 so the loop polls again at once. Only invite required sets
    // the waitlist and drops the synced day.
    const Row rows[] = {
        { "rate limit under 30 s waits 30", AccountError(AccountError::rateLimited, 5), 30, false, true },
        { "rate limit of 120 s waits 120", AccountError(AccountError::rateLimited, 120), 120, false, true },
        { "ended session polls at once", AccountError(AccountError::signedOut), 0, false, true },
        { "invite required marks the waitlist", AccountError(AccountError::inviteRequired), 30, true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh feed and account, so no row sees another's calls or state.
        makeWithSyncedDay();
        // The good poll's standing refresh fails, so the standing counts as unread again.
        account->accessCalls.answerError(AccountError(AccountError::unavailable));
        executor->runUntilIdle();

        // The answer for the waitlist's extra standing refresh; rows without the waitlist leave it
        // unused.
        account->accessCalls.enqueue(AccessStanding {});
        account->statusCalls.enqueueError(row.error);
        EXPECT_EQ(sync(), row.wait);

        EXPECT_EQ(feed->waitlisted.get(), row.waitlisted);
        EXPECT_EQ(feed->activity.get().has_value(), row.dayKept);
        EXPECT_EQ(feed->hosted.get().has_value(), row.dayKept);
        EXPECT_EQ(feed->source.get(), Feed::Source::synced);
        // None of these errors replaces the sentence that was already showing.
        EXPECT_EQ(feed->error.get(), "before");
        // The waitlist refreshes the standing before its wait (the good poll's own refresh was held).
        EXPECT_EQ(account->accessCalls.calls(), row.waitlisted ? 2 : 1);
    }
}

// A failed poll keeps a synced day only while the last good poll is under 75 s old (74 is kept, 75
// is cleared) and only if the day on screen came from the service. Clearing also drops the pass
// problem and shows the unreachable sentence, or the error's own message for an unreadable reply.
// A failure that is not an AccountError counts as unreachable.
TEST_F(FeedTest, FailedPollKeepsARecentSyncedDayAndClearsAnOldOne)
{
    struct Row {
        const char* name;
        double after;
        std::exception_ptr error;
        bool kept;
        const char* sentence;
        Feed::Source shown = Feed::Source::synced; // where the day on screen came from
    };
    const Row rows[] = {
        { "20 s after a good poll", 20, std::make_exception_ptr(AccountError(AccountError::unavailable)),
            true, "before" },
        { "74 s after", 74, std::make_exception_ptr(AccountError(AccountError::unavailable)), true,
            "before" },
        { "75 s after", 75, std::make_exception_ptr(AccountError(AccountError::unavailable)), false,
            Feed::unreachableSentence },
        { "80 s after", 80, std::make_exception_ptr(AccountError(AccountError::unavailable)), false,
            Feed::unreachableSentence },
        { "unreadable reply", 80, std::make_exception_ptr(AccountError(AccountError::unsupported)), false,
            nullptr },
        { "not an account error", 80, std::make_exception_ptr(std::runtime_error("x")), false,
            Feed::unreachableSentence },
        { "a loopback day on screen 20 s after a good poll", 20,
            std::make_exception_ptr(AccountError(AccountError::unavailable)), false,
            Feed::unreachableSentence, Feed::Source::local },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeWithSyncedDay();
        feed->source = row.shown;
        // Preset so the test can check that the pass problem is kept or cleared together with the
        // day.
        feed->passProblem = "old";
        // The age is counted from the good poll makeWithSyncedDay ran.
        executor->advance(row.after);

        account->statusCalls.enqueue(row.error);
        // Every failure in this table waits the usual 30 s.
        EXPECT_EQ(sync(), 30);

        EXPECT_EQ(feed->activity.get().has_value(), row.kept);
        EXPECT_EQ(feed->passProblem.get().has_value(), row.kept);
        // A null sentence in a row stands for the unsupported error's own message, built here.
        const std::string expected
            = row.sentence ? row.sentence : AccountError(AccountError::unsupported).message();
        EXPECT_EQ(feed->error.get(), expected);
    }
}

// With no synced day there is nothing to keep: the day stays empty and the unreachable sentence
// shows.
TEST_F(FeedTest, FailedFirstPollClearsTheDayAtOnce)
{
    make("pip@example.com", false);
    account->statusCalls.enqueueError(AccountError(AccountError::unavailable));
    EXPECT_EQ(sync(), 30);
    EXPECT_FALSE(feed->activity.get());
    EXPECT_EQ(feed->source.get(), Feed::Source::synced);
    EXPECT_EQ(feed->error.get(), Feed::unreachableSentence);
}

// The generation changes while the status call is held. The table expects only a rate limit's wait
// to survive; every other outcome returns 0 so the new session is polled at once, and the feed
// keeps the state it had before any poll.
TEST_F(FeedTest, OutcomeArrivingAfterAGenerationChangeIsDroppedExceptARateLimitsWait)
{
    struct Row {
        const char* name;
        std::optional<AccountError> error; // none: a good status
        double wait;
    };
    const Row rows[] = {
        { "good status", std::nullopt, 0 },
        { "rate limit", AccountError(AccountError::rateLimited, 120), 120 },
        { "invite required", AccountError(AccountError::inviteRequired), 0 },
        { "unreachable", AccountError(AccountError::unavailable), 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make("pip@example.com", false);
        std::optional<double> wait;
        // sync() is not used because the poll must stay held while the generation changes.
        async::spawn(capture(feed->syncHosted(), &wait));
        executor->runUntilIdle();
        // Bumping before the answer arrives is what makes the outcome stale.
        account->bumpGeneration();
        if (row.error) {
            account->statusCalls.answerError(*row.error);
        } else {
            account->statusCalls.answer(status("vampire"));
        }
        executor->runUntilIdle();

        EXPECT_THAT(wait, Optional(row.wait));
        EXPECT_FALSE(feed->activity.get());
        EXPECT_FALSE(feed->waitlisted.get());
        EXPECT_EQ(feed->source.get(), Feed::Source::local);
        EXPECT_EQ(feed->error.get(), Feed::signInSentence);
        EXPECT_EQ(feed->sharing().publishCount(), 0u);
        // A stale outcome starts no follow-up refresh.
        EXPECT_EQ(account->deviceCalls.calls(), 0);
    }
}

// --- The loop -------------------------------------------------------------------------------------

TEST_F(FeedTest, LoopPollsAtOnceThenEvery30SecondsAndAssignsCheckedAfterEveryPoll)
{
    // A live feed: its loop starts on the executor without a sync call.
    make("pip@example.com");
    int checkedAssignments = 0;
    // willSet counts every assignment, even of an unchanged value, so three counts after three
    // polls show that checked is also assigned after the failed poll.
    auto watch = feed->checked.willSet([&](bool) { ++checkedAssignments; });
    account->statusCalls.enqueue(status());
    // The failure in the middle still waits 30 s, as the third call at 60 s shows.
    account->statusCalls.enqueueError(AccountError(AccountError::unavailable));
    account->statusCalls.enqueue(status());

    EXPECT_FALSE(feed->checked.get());
    executor->runUntilIdle();
    EXPECT_EQ(account->statusCalls.calls(), 1);
    EXPECT_TRUE(feed->checked.get());

    // 29.9 s plus 0.1 s places the second poll at exactly 30 s, not earlier.
    executor->advance(29.9);
    EXPECT_EQ(account->statusCalls.calls(), 1);
    executor->advance(0.1);
    EXPECT_EQ(account->statusCalls.calls(), 2);
    executor->advance(30);
    EXPECT_EQ(account->statusCalls.calls(), 3);
    EXPECT_EQ(checkedAssignments, 3);
    EXPECT_TRUE(feed->checked.get());
}

TEST_F(FeedTest, WakeDuringAWaitPollsAtOnce)
{
    make("pip@example.com");
    account->statusCalls.enqueueError(AccountError(AccountError::inviteRequired));
    executor->runUntilIdle();
    ASSERT_TRUE(feed->waitlisted.get());
    // Fails the waitlist's standing refresh so no other call is left held.
    account->accessCalls.answerError(AccountError(AccountError::unavailable));
    executor->runUntilIdle();
    // Five seconds into the 30 s wait that follows invite required.
    executor->advance(5);
    ASSERT_EQ(account->statusCalls.calls(), 1);

    // The poll this wakes has nothing enqueued and stays held, so the cleared waitlist and the
    // admitted sentence come from joining itself, not from a status.
    feed->invites().onJoined();
    executor->runUntilIdle();

    EXPECT_EQ(account->statusCalls.calls(), 2);
    EXPECT_FALSE(feed->waitlisted.get());
    EXPECT_EQ(feed->error.get(), Feed::admittedSentence);
}

TEST_F(FeedTest, WakesDuringAPollGiveExactlyOneExtraPoll)
{
    make("pip@example.com");
    executor->runUntilIdle();
    // Nothing was enqueued, so the first poll stays held on the account.
    ASSERT_EQ(account->statusCalls.held(), 1u);

    // Two wakes during one poll merge: one extra poll starts right after the answer, and then the
    // loop returns to its 30 s rhythm (still 2 calls at 29 s, 3 at 30 s).
    feed->admitted();
    feed->admitted();
    account->statusCalls.answer(status());
    executor->runUntilIdle();
    EXPECT_EQ(account->statusCalls.calls(), 2);

    account->statusCalls.answer(status());
    executor->runUntilIdle();
    executor->advance(29);
    EXPECT_EQ(account->statusCalls.calls(), 2);
    executor->advance(1);
    EXPECT_EQ(account->statusCalls.calls(), 3);
}

TEST_F(FeedTest, SignedOutReadsTheLoopbackEvery10SecondsAndSignInSwitchesAtOnce)
{
    // Signed out, the live feed reads the local loopback endpoint instead of the service, every 10
    // s.
    make(std::nullopt);
    transport.enqueue(test::ScriptedHttpTransport::reply(200, loopbackBody("sleepy")));
    executor->runUntilIdle();
    ASSERT_EQ(transport.requests().size(), 1u);
    EXPECT_EQ(transport.requests()[0].url, "http://127.0.0.1:3119/api/activity");
    EXPECT_EQ(feed->source.get(), Feed::Source::local);
    EXPECT_THAT(feed->pip(), Stage::sleepy);

    executor->advance(10);
    ASSERT_EQ(transport.requests().size(), 2u);
    // Signing in while that read runs drops its outcome and polls the service at once.
    account->signIn("pip@example.com");
    transport.respond(test::ScriptedHttpTransport::reply(200, loopbackBody("vampire")));
    executor->runUntilIdle();

    // The vampire reply arrived after signing in, so it was dropped and the stage is still sleepy.
    EXPECT_EQ(feed->pip(), Stage::sleepy);
    EXPECT_EQ(account->statusCalls.calls(), 1);
    // The dropped vampire day posts no reminder.
    EXPECT_TRUE(notifications.posted.empty());
}

// A saved sign-in that the store gives late: the first poll waits for it, however long the store
// takes, and goes to the service; a store that fails leaves the user signed out.
class FeedRestoreTest : public FeedTest {
protected:
    // With a null account the feed restores its own from the secret store; hold() keeps the store
    // from answering until release().
    void startWithSlowStore()
    {
        // A saved sign-in for the current build's client id, so the restore accepts it.
        AccountKeychain::save(secrets, { "pip@example.com", "r1", BuildSettings::current().clientId });
        secrets.hold();
        feed = std::make_unique<Feed>(services(), nullptr, nullptr, true);
        executor->runUntilIdle();
        // Neither the loopback nor the service is read before the store answers.
        EXPECT_TRUE(transport.requests().empty());
    }
    const std::string loopback = "http://127.0.0.1:3119/api/activity";
    const std::string config = BuildSettings::current().webEndpoint + "/api/account/config";
};

TEST_F(FeedRestoreTest, TheFirstPollAwaitsASavedSignInTheStoreGivesLateAndGoesToTheService)
{
    startWithSlowStore();
    // Longer than any wait of the loop: nothing is read while the store has not answered.
    executor->advance(Feed::syncedWait * 3);
    EXPECT_TRUE(transport.requests().empty());
    EXPECT_TRUE(feed->account().restoring());
    EXPECT_FALSE(feed->checked.get());

    secrets.release();
    executor->runUntilIdle();
    ASSERT_EQ(transport.requests().size(), 1u);
    // The first request after the restore is the account config call, so the restored sign-in goes
    // to the service.
    EXPECT_EQ(transport.requests()[0].url, config);
    EXPECT_EQ(feed->account().email.get(), "pip@example.com");
    // A restore is not counted as a session change: the generation stays 0.
    EXPECT_EQ(feed->account().generation(), 0);
}

TEST_F(FeedRestoreTest, AStoreThatFailsLeavesTheUserSignedOutAndTheLoopbackIsRead)
{
    startWithSlowStore();
    // The held read of the sign-in fails with notAvailable once released.
    secrets.inject(test::InMemorySecretStore::Operation::copy, platform::SecretStore::notAvailable);
    secrets.release();
    executor->runUntilIdle();
    ASSERT_EQ(transport.requests().size(), 1u);
    EXPECT_EQ(transport.requests()[0].url, loopback);
    EXPECT_FALSE(feed->account().restoring());
    EXPECT_EQ(feed->account().email.get(), std::nullopt);
}

// A failed read that straddles a generation change changes nothing: stage, sentence and publishes
// stay as before, and instead of waiting 10 s the loop reads again at once.
TEST_F(FeedTest, AFailedLoopbackReadOverlappingAGenerationChangeIsDroppedAndReadAgainAtOnce)
{
    make(std::nullopt);
    transport.enqueue(test::ScriptedHttpTransport::reply(200, loopbackBody("sleepy")));
    executor->runUntilIdle();
    feed->error = "before";
    executor->advance(10);
    ASSERT_EQ(transport.requests().size(), 2u);

    account->bumpGeneration();
    transport.respond(test::ScriptedHttpTransport::failure(platform::HttpFailure::connection));
    executor->runUntilIdle();

    EXPECT_EQ(transport.requests().size(), 3u) << "the next read starts at once";
    EXPECT_EQ(feed->pip(), Stage::sleepy);
    EXPECT_EQ(feed->error.get(), "before");
    // The one publish comes from the first good loopback read, so loopback days are published too.
    EXPECT_EQ(feed->sharing().publishCount(), 1u);
}

TEST_F(FeedTest, SessionChangeResetsTheModelsAndTheWaitlist)
{
    make("pip@example.com");
    account->statusCalls.enqueue(status());
    executor->runUntilIdle();
    account->deviceCalls.answer(std::vector<HostedDevice> {});
    account->accessCalls.answer(
        AccessStanding { true, "https://nocturo.app/r/x", 0, std::nullopt, std::nullopt });
    executor->runUntilIdle();
    ASSERT_TRUE(feed->devices().loaded.get());
    ASSERT_TRUE(feed->invites().access.get());
    feed->waitlisted = true;
    // Puts the handoff model into a non-idle state with a QR code so the reset can be seen.
    feed->handoff().state = HandoffModel::State::showing;
    feed->handoff().qr = std::make_shared<const ui::Bitmap>();

    account->changeSession();

    EXPECT_FALSE(feed->devices().loaded.get());
    EXPECT_FALSE(feed->invites().access.get());
    // The session change moves the handoff generation from 0 to 1.
    EXPECT_EQ(feed->handoff().generation, 1);
    EXPECT_EQ(feed->handoff().state.get(), HandoffModel::State::idle);
    EXPECT_FALSE(feed->handoff().qr.get());
    EXPECT_FALSE(feed->waitlisted.get());
    EXPECT_TRUE(feed->activity.get()); // the next poll replaces it
    executor->runUntilIdle();
    // The session change wakes the loop: the second poll comes without waiting.
    EXPECT_EQ(account->statusCalls.calls(), 2);
}

TEST_F(FeedTest, FirstBrowserSignInOpensTheWelcomePageOnce)
{
    make(std::nullopt);
    // Two sign-ins open the welcome page once; the flag stored in defaults under openedWebSetupKey
    // is what prevents the second.
    account->onSignedIn();
    account->onSignedIn();
    EXPECT_THAT(workspace.opened, ElementsAre(WebSetup::url(BuildSettings::current()).text()));
    EXPECT_TRUE(defaults.boolean(Feed::openedWebSetupKey));
}

// An inert feed never polls and sets no account handlers, but it still wires the invites model's
// onJoined and leaves the reminder permission unasked.
TEST_F(FeedTest, InertFeedSetsNoAccountHandlersAndNeverPolls)
{
    make("pip@example.com", false);
    executor->advance(100);
    EXPECT_EQ(account->statusCalls.calls(), 0);
    EXPECT_FALSE(account->onSessionChange);
    EXPECT_FALSE(account->onSignedIn);
    EXPECT_TRUE(feed->invites().onJoined);
    EXPECT_EQ(feed->reminders().state.get(), ReminderPermission::State::notAsked);
}

TEST_F(FeedTest, StagesToDraw)
{
    // One inert feed serves every row; each row sets all three inputs, so no row inherits
    // another's values.
    make("pip@example.com", false);
    struct Row {
        std::optional<std::string> stage; // none: no day
        bool checked;
        bool waitlisted;
        Stage pip;
        Stage desktop;
    };
    // Pip draws the day's stage, or pet with no day. The desktop draws sleepy only for a checked,
    // unwaitlisted feed with no day, and pet whenever the account is waitlisted. The "ghost" row
    // expects pet for a stage the table gives no meaning.
    const Row rows[] = {
        { "vampire", true, false, Stage::vampire, Stage::vampire },
        { "ghost", true, false, Stage::pet, Stage::pet },
        { std::nullopt, false, false, Stage::pet, Stage::pet },
        { std::nullopt, true, false, Stage::pet, Stage::sleepy },
        { std::nullopt, true, true, Stage::pet, Stage::pet },
        { "sleepy", true, true, Stage::sleepy, Stage::pet },
    };
    for (const Row& row : rows) {
        std::optional<Activity> day;
        if (row.stage) {
            // The day is built from a loopback body, whatever its source would be in the running
            // feed.
            day = Activity::decode(loopbackBody(*row.stage));
        }
        feed->activity = day;
        feed->checked = row.checked;
        feed->waitlisted = row.waitlisted;
        EXPECT_EQ(feed->pip(), row.pip) << row.stage.value_or("none");
        EXPECT_EQ(feed->desktopStage(), row.desktop) << row.stage.value_or("none");
    }
}

// --- Night passes ---------------------------------------------------------------------------------

TEST_F(FeedTest, NightPassSendsOneRequestAndAGrantedPassPollsAtOnce)
{
    make("pip@example.com");
    account->statusCalls.enqueue(status());
    executor->runUntilIdle();
    ASSERT_EQ(account->statusCalls.calls(), 1);

    // A second tap while the first request is busy sends nothing; the only request asks for 15
    // minutes.
    feed->takeNightPass();
    feed->takeNightPass();
    executor->runUntilIdle();
    EXPECT_THAT(account->nightPassMinutes, ElementsAre(15));
    EXPECT_TRUE(feed->passBusy.get());

    // A granted pass clears busy and any problem and polls again at once (second status call).
    account->nightPassCalls.answer(std::monostate {});
    executor->runUntilIdle();
    EXPECT_FALSE(feed->passBusy.get());
    EXPECT_FALSE(feed->passProblem.get());
    EXPECT_EQ(account->statusCalls.calls(), 2);
}

TEST_F(FeedTest, FailedNightPassShowsItsSentence)
{
    make("pip@example.com", false);
    account->nightPassCalls.enqueueError(AccountError(AccountError::passLimit));
    feed->takeNightPass();
    executor->runUntilIdle();
    EXPECT_THAT(feed->passProblem.get(), Optional(AccountError(AccountError::passLimit).message()));
    EXPECT_FALSE(feed->passBusy.get());

    // A failure that is not an AccountError shows the unavailable message.
    account->nightPassCalls.enqueue(std::make_exception_ptr(std::runtime_error("x")));
    feed->takeNightPass();
    executor->runUntilIdle();
    EXPECT_THAT(feed->passProblem.get(), Optional(AccountError(AccountError::unavailable).message()));
}

TEST_F(FeedTest, ANightPassOutcomeIsAppliedAfterASessionChangeToo)
{
    for (bool granted : { true, false }) {
        SCOPED_TRACE(granted);
        make("pip@example.com", false);
        feed->takeNightPass();
        executor->runUntilIdle();
        ASSERT_TRUE(feed->passBusy.get());

        // Another user signs in while the pass request is held, yet its outcome is still applied,
        // unlike a poll's.
        account->signIn("bat@example.com");
        if (granted) {
            account->nightPassCalls.answer(std::monostate {});
        } else {
            account->nightPassCalls.answerError(AccountError(AccountError::passLimit));
        }
        executor->runUntilIdle();

        EXPECT_FALSE(feed->passBusy.get());
        if (granted) {
            EXPECT_FALSE(feed->passProblem.get());
        } else {
            EXPECT_THAT(feed->passProblem.get(), Optional(AccountError(AccountError::passLimit).message()));
        }
    }
}

TEST_F(FeedTest, SignedOutNightPassDoesNothing)
{
    make(std::nullopt, false);
    feed->passProblem = "kept";
    // Signed out, taking a pass sends no request and leaves the earlier problem as it was.
    feed->takeNightPass();
    executor->runUntilIdle();
    EXPECT_TRUE(account->nightPassMinutes.empty());
    EXPECT_THAT(feed->passProblem.get(), Optional(std::string("kept")));
}

// --- The daily reminder ---------------------------------------------------------------------------

// What each event does to the lines the popover shows and to the waitlist mark, starting from an
// earlier night-pass failure, an earlier sentence and a waitlisted account.
struct FeedLinesRow {
    // Names the event to drive; the remaining fields are the expected pass problem, sentence and
    // waitlist mark afterwards.
    const char* name;
    std::optional<std::string> passProblem;
    std::string error;
    bool waitlisted;
};
class FeedLinesTest : public FeedTest, public ::testing::WithParamInterface<FeedLinesRow> { };

TEST_P(FeedLinesTest, EveryEventLeavesThePassProblemTheSentenceAndTheWaitlistAsItsRuleSays)
{
    const FeedLinesRow& row = GetParam();
    const std::string event = row.name;
    // rfind at position 0 is a prefix test: true for "loopback day" and "loopback failure".
    const bool loopback = event.rfind("loopback", 0) == 0;
    // Only a live feed polls the loopback and hears of session changes.
    make(loopback ? std::nullopt : std::optional<std::string>("pip@example.com"),
        loopback || event == "session change");
    // The starting state every event is measured against.
    feed->passProblem = "earlier";
    feed->error = "before";
    feed->waitlisted = true;
    auto pass = [&](std::exception_ptr failure) {
        failure ? account->nightPassCalls.enqueue(failure)
                : account->nightPassCalls.enqueue(std::monostate {});
        feed->takeNightPass();
        executor->runUntilIdle();
        EXPECT_FALSE(feed->passBusy.get());
    };
    auto poll = [&](std::exception_ptr failure) {
        failure ? account->statusCalls.enqueue(failure) : account->statusCalls.enqueue(status());
        sync();
    };
    if (event == "night pass granted") {
        pass(nullptr);
    } else if (event == "night pass refused") {
        pass(std::make_exception_ptr(AccountError(AccountError::passLimit)));
    } else if (event == "good synced poll") {
        poll(nullptr);
    } else if (event == "failed synced poll") {
        poll(std::make_exception_ptr(AccountError(AccountError::unavailable)));
    } else if (event == "invite required") {
        // Answers the standing refresh that invite required triggers, so the poll can finish.
        account->accessCalls.enqueue(AccessStanding {});
        poll(std::make_exception_ptr(AccountError(AccountError::inviteRequired)));
    } else if (loopback) {
        // A 200 gives a loopback day; a 404 is a failed read.
        transport.enqueue(
            test::ScriptedHttpTransport::reply(event == "loopback day" ? 200 : 404, loopbackBody("sleepy")));
        executor->runUntilIdle();
        // Exactly one read happened: the live loop's first.
        ASSERT_EQ(transport.requests().size(), 1u);
    } else if (event == "joined from the waitlist") {
        feed->admitted();
    } else if (event == "session change") {
        account->changeSession();
    } else {
        FAIL() << "no such event";
    }
    EXPECT_EQ(feed->passProblem.get(), row.passProblem);
    EXPECT_EQ(feed->error.get(), row.error);
    EXPECT_EQ(feed->waitlisted.get(), row.waitlisted);
}

// Only a good synced poll, joining and a session change clear the waitlist. Only a pass outcome, a
// failed synced poll, invite required and the loopback events touch the pass problem. Only a
// failed poll, a loopback failure and joining replace the sentence.
INSTANTIATE_TEST_SUITE_P(Events, FeedLinesTest,
    ::testing::Values(FeedLinesRow { "night pass granted", std::nullopt, "before", true },
        FeedLinesRow { "night pass refused", "That's all the night passes for today.", "before", true },
        FeedLinesRow { "good synced poll", "earlier", "before", false },
        FeedLinesRow { "failed synced poll", std::nullopt, Feed::unreachableSentence, true },
        FeedLinesRow { "invite required", std::nullopt, "before", true },
        FeedLinesRow { "loopback day", std::nullopt, "before", true },
        FeedLinesRow { "loopback failure", std::nullopt, Feed::signInSentence, true },
        FeedLinesRow { "joined from the waitlist", "earlier", Feed::admittedSentence, false },
        FeedLinesRow { "session change", "earlier", "before", false }),
    [](const ::testing::TestParamInfo<FeedLinesRow>& info) {
        // Test parameter names may contain only letters, digits and underscores, so everything
        // else is dropped ("night pass granted" becomes "nightpassgranted").
        std::string name;
        for (const char* c = info.param.name; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name += *c;
            }
        }
        return name;
    });

TEST_F(FeedTest, VampireDayPostsOneReminderADay)
{
    make("pip@example.com");
    // The first poll is a vampire day past curfew; the second, 30 s later, is a vampire day within
    // curfew that must not post again on the same day.
    account->statusCalls.enqueue(status("vampire", true));
    account->statusCalls.enqueue(status("vampire", false));
    executor->runUntilIdle();
    executor->advance(30);

    // The day key is local midnight written in UTC: midnight at UTC-3 is 03:00 UTC.
    const std::string today = "2026-03-01 03:00:00 +0000";
    ASSERT_EQ(notifications.posted.size(), 1u);
    // The identifier ends with the day key, so there is one identifier per day.
    EXPECT_EQ(notifications.posted[0].identifier, "umbervale.mac." + today);
    EXPECT_EQ(notifications.posted[0].content.title, "Nocturo is growing tiny fangs");
    EXPECT_EQ(notifications.posted[0].content.body, "It's past your curfew. A little fresh air?");
    // The posted day is stored in defaults, which is what stops the second poll.
    EXPECT_THAT(defaults.string("notifiedDay"), Optional(today));

    // After local midnight (12 hours on; the poll held since then answers) the next vampire poll posts
    // again, with the limit text.
    executor->advance(12 * 3600);
    // Answers the poll that has been held since the 60 s mark.
    account->statusCalls.answer(status("vampire", false));
    executor->runUntilIdle();
    ASSERT_EQ(notifications.posted.size(), 2u);
    EXPECT_EQ(notifications.posted[1].identifier, "umbervale.mac.2026-03-02 03:00:00 +0000");
    // Within curfew the body speaks of the limit instead of the curfew.
    EXPECT_EQ(notifications.posted[1].content.body,
        "Today's reported coding reached your limit. A little fresh air?");
}

TEST_F(FeedTest, ReminderDaySurvivesARestart)
{
    // A day already stored in defaults suppresses the reminder in a new feed.
    defaults.setString("notifiedDay", "2026-03-01 03:00:00 +0000");
    make("pip@example.com");
    account->statusCalls.enqueue(status("vampire"));
    executor->runUntilIdle();
    EXPECT_TRUE(notifications.posted.empty());
}

TEST_F(FeedTest, ReminderWithoutPermissionPostsAndStoresNothingUntilAllowed)
{
    // Denied, undetermined and provisional permission all post nothing and store no day.
    for (auto permission : { platform::Notifications::Authorization::denied,
             platform::Notifications::Authorization::notDetermined,
             platform::Notifications::Authorization::provisional }) {
        make("pip@example.com", false);
        notifications.permission = permission;
        async::spawn(feed->notifyOnce(false));
        executor->runUntilIdle();
        EXPECT_TRUE(notifications.posted.empty());
        EXPECT_FALSE(defaults.string("notifiedDay"));
    }
    notifications.permission = platform::Notifications::Authorization::authorized;
    async::spawn(feed->notifyOnce(false));
    executor->runUntilIdle();
    EXPECT_EQ(notifications.posted.size(), 1u);
}

// The day is written before posting, so an overlapping call sees it and skips; a failed post
// removes it again so that a later call can post.
TEST_F(FeedTest, ReminderDayIsWrittenBeforePostingAndRolledBackWhenPostingFails)
{
    make("pip@example.com", false);
    // holdAdds keeps the add pending until release(); failAdds makes it fail when released.
    notifications.holdAdds = true;
    notifications.failAdds = true;
    async::spawn(feed->notifyOnce(false));
    // An overlapping call while the first one posts does not post again.
    async::spawn(feed->notifyOnce(false));
    executor->runUntilIdle();
    ASSERT_EQ(notifications.held.size(), 1u);
    EXPECT_THAT(defaults.string("notifiedDay"), Optional(std::string("2026-03-01 03:00:00 +0000")));

    notifications.release();
    executor->runUntilIdle();
    EXPECT_FALSE(defaults.string("notifiedDay"));

    // The day is open again: the next call posts.
    notifications.holdAdds = false;
    notifications.failAdds = false;
    async::spawn(feed->notifyOnce(false));
    executor->runUntilIdle();
    // The count includes the earlier failed attempt, so 2 means one new post.
    EXPECT_EQ(notifications.posted.size(), 2u);
    EXPECT_TRUE(defaults.string("notifiedDay"));
}

TEST_F(FeedTest, LoopbackVampireDayAsksWithTheLimitTextAndAnInertFeedNeverPosts)
{
    make(std::nullopt);
    transport.enqueue(test::ScriptedHttpTransport::reply(200, loopbackBody("vampire")));
    executor->runUntilIdle();
    ASSERT_EQ(notifications.posted.size(), 1u);
    // A loopback vampire day uses the limit text.
    EXPECT_EQ(notifications.posted[0].content.body, Feed::limitBody);

    // Clears the first half's day and posts so the inert feed starts clean.
    defaults.remove("notifiedDay");
    notifications.posted.clear();
    make("pip@example.com", false);
    account->statusCalls.enqueue(status("vampire"));
    sync();
    EXPECT_TRUE(notifications.posted.empty());
}

TEST(FeedDayKey, IsTheStartOfTheLocalDayInUtc)
{
    struct Row {
        double wall;
        const char* key;
    };
    // Exactly local midnight belongs to the new day; one second earlier belongs to the day before.
    const Row rows[] = {
        { noonMarch1, "2026-03-01 03:00:00 +0000" },
        { 1772334000, "2026-03-01 03:00:00 +0000" }, // 00:00 local
        { 1772333999, "2026-02-28 03:00:00 +0000" }, // 23:59:59 the day before
    };
    for (const Row& row : rows) {
        // The wall time is cut to whole seconds before it becomes a WallTime.
        const auto time = base::WallTime(std::chrono::seconds(static_cast<long long>(row.wall)));
        EXPECT_EQ(Feed::dayKey(time), row.key) << row.wall;
    }
}

// The reminder's day turns at local midnight east of UTC too, and a day of 23 or 25 hours starts at
// its own midnight.
TEST(FeedDayKey, TurnsAtLocalMidnightInAZoneWithDaylightSaving)
{
    using test::utcTime;
    // Sets the local zone for as long as `zone` lives, covering both summer-time changes.
    const test::TimeZoneScope zone("Europe/Berlin");
    struct Row {
        base::WallTime time;
        const char* key;
    };
    // In winter Berlin is UTC+1, so a day starts at 23:00 UTC; in summer it is UTC+2, so a day
    // starts at 22:00 UTC. The rows test the last second and the first second of days on each side
    // of both changes.
    const Row rows[] = {
        { utcTime(2026, 12, 15, 22, 59, 59), "2026-12-14 23:00:00 +0000" }, // 23:59:59
        { utcTime(2026, 12, 15, 23), "2026-12-15 23:00:00 +0000" }, // 00:00
        { utcTime(2026, 12, 16, 4), "2026-12-15 23:00:00 +0000" }, // 05:00: no other boundary
        { utcTime(2026, 3, 29, 21, 59, 59), "2026-03-28 23:00:00 +0000" }, // end of the 23-hour day
        { utcTime(2026, 3, 29, 22), "2026-03-29 22:00:00 +0000" },
        { utcTime(2026, 10, 25, 22, 59, 59), "2026-10-24 22:00:00 +0000" }, // end of the 25-hour day
        { utcTime(2026, 10, 25, 23), "2026-10-25 23:00:00 +0000" },
    };
    for (const Row& row : rows) {
        // The local time in the message shows which wall time failed.
        EXPECT_EQ(Feed::dayKey(row.time), row.key) << base::formatLocal(row.time, "yyyy-MM-dd HH:mm:ss");
    }
}

} // namespace
} // namespace nocturo
