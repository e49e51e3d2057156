/*
 * Drives InvitesModel through a FakeAccount whose calls are either queued ahead (enqueue) or held
 * and answered later (answer). A ManualExecutor's clock moves only through advance. The tests pin
 * the refresh windows for access and the invite list, and how a change of sign-in (bumpGeneration,
 * reset or clearing the email) drops outcomes. They also pin how join, create, revoke and the
 * copies set busy, problem and note. The last two tests check the static text helpers for
 * waitlist, referral, time-left and invite-status lines.
 */
#include <functional>

#include <gtest/gtest.h>

#include "account/AccountError.h"
#include "invites/InvitesFixture.h"
#include "ui/Format.h"

namespace nocturo {
namespace {

using InvitesModelTest = test::InvitesFixture;
using Date = InvitesModel::Date;

// The text the model is expected to show when the service can't be reached.
const std::string unreachable = AccountError(AccountError::unavailable).message();

TEST_F(InvitesModelTest, AccessIsReadAgainAfterAMinuteOnTheWaitlistAndAnHourAsAMember)
{
    struct Row {
        bool member;
        double quiet; // an unforced refresh this long after sends nothing
        double again; // and this long after sends a request
    };
    // The waitlist row uses a one-minute window: 30 seconds is inside it and 61 past it. The
    // member row uses one hour: 59 minutes inside and 61 past.
    for (const Row& row : { Row { false, 30, 61 }, Row { true, 59 * 60, 61 * 60 } }) {
        SCOPED_TRACE(row.member);
        // reset clears the previous row's stamp so each row starts unread.
        invites.reset();
        account.accessCalls.enqueue(standing(row.member));
        run(invites.refreshAccess(false));
        const int calls = account.accessCalls.calls();

        executor.advance(row.quiet);
        run(invites.refreshAccess(false));
        EXPECT_EQ(account.accessCalls.calls(), calls);

        account.accessCalls.enqueue(standing(row.member));
        run(invites.refreshAccess(true));
        EXPECT_EQ(account.accessCalls.calls(), calls + 1) << "a forced refresh ignores the window";

        // The window counts from the forced read. In the waitlist row, the reads come at 0 and 30
        // (forced), then at 91, which is 61 seconds after the forced one.
        executor.advance(row.again);
        account.accessCalls.enqueue(standing(row.member));
        run(invites.refreshAccess(false));
        EXPECT_EQ(account.accessCalls.calls(), calls + 2);
    }
}

TEST_F(InvitesModelTest, AFailedAccessReadIsSilentAndLetsTheNextPollThrough)
{
    account.accessCalls.enqueueError(AccountError::unavailable);
    run(invites.refreshAccess(false));
    // A failed access read sets no problem line and no stamp, so the very next unforced refresh
    // goes out; the call count reaches 2.
    EXPECT_FALSE(invites.problem.get());
    EXPECT_FALSE(invites.accessRead());

    account.accessCalls.enqueue(standing(false));
    run(invites.refreshAccess(false));
    EXPECT_EQ(account.accessCalls.calls(), 2);
    EXPECT_TRUE(invites.access.get());
}

TEST_F(InvitesModelTest, RefreshingWhileSignedOutClearsEverythingAndSendsNothing)
{
    account.accessCalls.enqueue(standing(false));
    account.inviteCalls.enqueue(listOf(2));
    run(invites.refreshAccess(true));
    run(invites.refreshInvites(true));
    invites.note = std::string("Link copied.");
    // Clearing the email signs out. After that, either refresh, in either order, empties access,
    // list and note and sends no request beyond the first pair.
    account.email = std::nullopt;

    for (bool accessFirst : { true, false }) {
        run(accessFirst ? invites.refreshAccess(true) : invites.refreshInvites(true));
        EXPECT_FALSE(invites.access.get());
        EXPECT_FALSE(invites.list.get());
        EXPECT_FALSE(invites.note.get());
        EXPECT_FALSE(invites.accessRead());
        EXPECT_FALSE(invites.listRead());
    }
    EXPECT_EQ(account.accessCalls.calls(), 1);
    EXPECT_EQ(account.inviteCalls.calls(), 1);
}

TEST_F(InvitesModelTest, OutcomesOfAnEarlierSignInAreDropped)
{
    async::spawn(invites.refreshAccess(true));
    async::spawn(invites.refreshInvites(true));
    executor.runUntilIdle();
    // Both calls are held when the generation bumps, so their answers belong to an earlier sign-in
    // and the model ignores them.
    account.bumpGeneration();
    account.accessCalls.answer(standing(true));
    account.inviteCalls.answerError(AccountError::unavailable);
    executor.runUntilIdle();
    EXPECT_FALSE(invites.access.get());
    EXPECT_FALSE(invites.problem.get());
    EXPECT_TRUE(invites.listRead()) << "a stale failure leaves the stamp alone";
}

TEST_F(InvitesModelTest, AListFailureShowsOnlyWhileNoListIsHeld)
{
    account.inviteCalls.enqueueError(AccountError::unavailable);
    run(invites.refreshInvites(true));
    // With no list held, the failure shows the unreachable message and leaves listRead false, so
    // the unforced read that follows still goes out.
    EXPECT_EQ(invites.problem.get(), unreachable);
    EXPECT_FALSE(invites.listRead());

    account.inviteCalls.enqueue(listOf(2));
    run(invites.refreshInvites(false));
    EXPECT_TRUE(invites.list.get());
    EXPECT_FALSE(invites.problem.get()) << "the unreachable message goes with a good read";

    invites.problem = std::string("No invites left right now.");
    account.inviteCalls.enqueueError(AccountError::unavailable);
    run(invites.refreshInvites(true));
    EXPECT_EQ(invites.problem.get(), "No invites left right now.") << "silent while a list is held";
    // This good read arrives while a problem set elsewhere is showing; only the unreachable
    // message is cleared by a good read (see the earlier check).
    account.inviteCalls.enqueue(listOf(0));
    run(invites.refreshInvites(true));
    EXPECT_EQ(invites.problem.get(), "No invites left right now.") << "an action's own failure stays";
    EXPECT_EQ(invites.list.get()->available, 0);

    // Four reads so far. At 30 seconds after the fourth, an unforced read is skipped; at 60
    // seconds it becomes call 5.
    executor.advance(30);
    run(invites.refreshInvites(false));
    EXPECT_EQ(account.inviteCalls.calls(), 4) << "an unforced read within a minute sends nothing";
    account.inviteCalls.enqueue(listOf(0));
    executor.advance(30);
    run(invites.refreshInvites(false));
    EXPECT_EQ(account.inviteCalls.calls(), 5) << "a minute after the last read, it reads again";
}

TEST_F(InvitesModelTest, JoinRefusesWhileBusyAndWithoutACode)
{
    // While any action is busy, join answers false and leaves busy, note and problem as they were.
    invites.busy = std::string("create");
    invites.note = std::string("Link copied.");
    invites.problem = std::string("earlier");
    EXPECT_FALSE(result(invites.join("abcd-1234")));
    EXPECT_EQ(invites.note.get(), "Link copied.");
    EXPECT_EQ(invites.problem.get(), "earlier");
    EXPECT_EQ(invites.busy.get(), "create");

    invites.busy = std::nullopt;
    // Inputs with no usable code: empty, a lone newline, too short, and a link with nothing after
    // /i/.
    for (const char* text : { "", "\n", "ab", "https://nocturo.app/i/" }) {
        SCOPED_TRACE(text);
        invites.note = std::string("Link copied.");
        EXPECT_FALSE(result(invites.join(text)));
        EXPECT_EQ(invites.problem.get(), InvitesModel::pasteSentence);
        EXPECT_FALSE(invites.note.get());
        EXPECT_FALSE(invites.busy.get());
    }
    EXPECT_TRUE(account.joinedCodes.empty());
}

TEST_F(InvitesModelTest, JoinOutcomes)
{
    int joined = 0;
    // onJoined runs while busy still reads "join", before the action finishes.
    invites.onJoined = [&] {
        ++joined;
        EXPECT_EQ(invites.busy.get(), "join") << "the feed hears of it before the action ends";
    };

    // Still on the waitlist: the standing is kept but the invite did not work.
    account.joinCalls.enqueue(standing(false));
    // The code is trimmed and lower-cased before it is sent, so "  ABCD-1234 " goes out as
    // "abcd-1234". A non-member answer is still stored as access, but join returns false with
    // notWorkingSentence.
    EXPECT_FALSE(result(invites.join("  ABCD-1234 ")));
    EXPECT_EQ(account.joinedCodes.back(), "abcd-1234");
    EXPECT_TRUE(invites.access.get());
    EXPECT_EQ(invites.problem.get(), InvitesModel::notWorkingSentence);
    EXPECT_EQ(joined, 0);

    account.joinCalls.enqueueError(AccountError::inviteUsed);
    // A full link with a query string yields the same code. The service's inviteUsed error becomes
    // the problem line.
    EXPECT_FALSE(result(invites.join(web() + "/i/abcd-1234?ref=x")));
    EXPECT_EQ(invites.problem.get(), AccountError(AccountError::inviteUsed).message());

    account.joinCalls.enqueue(standing(true));
    EXPECT_TRUE(result(invites.join("abcd-1234")));
    EXPECT_EQ(joined, 1);
    EXPECT_FALSE(invites.problem.get());
    EXPECT_FALSE(invites.busy.get());
    EXPECT_TRUE(invites.access.get()->member);
    EXPECT_TRUE(invites.accessRead());
}

TEST_F(InvitesModelTest, AnActionOvertakenByAnotherSignInOnlyEndsTheAction)
{
    // Each row holds its action at the service, changes sign-in, then answers with a success.
    // Every outcome must be dropped.
    struct Row {
        const char* name;
        std::function<async::Task<bool>()> start;
        std::function<void()> answer; // a success from the service
        std::string busy;
    };
    // Revoke has no answer; it reads as false so the three rows check alike.
    auto answered = [](async::Task<void> task) -> async::Task<bool> {
        co_await std::move(task);
        co_return false;
    };
    const Row rows[] = {
        { "join", [&] { return invites.join("abcd-1234"); },
            [&] { account.joinCalls.answer(standing(true)); }, "join" },
        { "create", [&] { return invites.create("Sam"); },
            [&] { account.createCalls.answer(invite(idA, "abcd-1234")); }, "create" },
        { "revoke", [&] { return answered(invites.revoke(invite(idB, "wxyz-5678"))); },
            [&] { account.revokeCalls.answer(std::monostate {}); }, idB },
    };
    int joined = 0;
    invites.onJoined = [&] { ++joined; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<bool> answer;
        async::spawn([](async::Task<bool> action, std::optional<bool>* out) -> async::Task<void> {
            *out = co_await std::move(action);
        }(row.start(), &answer));
        executor.runUntilIdle();
        // busy names the running action; revoke uses the invite id as its mark.
        EXPECT_EQ(invites.busy.get(), row.busy);
        account.bumpGeneration();
        row.answer();
        executor.runUntilIdle();

        // The action ends as false, with no lines, no list re-read and nothing copied, even though
        // the service succeeded.
        EXPECT_EQ(answer, false);
        EXPECT_FALSE(invites.busy.get());
        EXPECT_FALSE(invites.access.get());
        EXPECT_FALSE(invites.problem.get());
        EXPECT_FALSE(invites.note.get());
        EXPECT_EQ(account.inviteCalls.calls(), 0) << "no list re-read for another sign-in";
        EXPECT_EQ(pasteboard.text(), "");
    }
    EXPECT_EQ(joined, 0);
}

TEST_F(InvitesModelTest, CreateCopiesTheLinkAndKeepsItsNoteThroughTheListRead)
{
    // Signed out, create answers false without sending a label.
    account.email = std::nullopt;
    EXPECT_FALSE(result(invites.create("Sam")));
    EXPECT_TRUE(account.createdLabels.empty());
    account.email = "pip@example.com";

    account.createCalls.enqueue(invite(idA, "abcd-1234"));
    // Only the create answer is queued, so the list read that follows stays held and the action
    // stays busy. The link is already on the pasteboard before the list arrives.
    async::spawn([](InvitesModel& model) -> async::Task<void> { co_await model.create("   "); }(invites));
    executor.runUntilIdle();
    ASSERT_EQ(account.createdLabels.size(), 1u);
    EXPECT_FALSE(account.createdLabels[0]) << "a blank label is not sent";
    EXPECT_EQ(invites.busy.get(), "create") << "busy until the new list is in";
    EXPECT_EQ(pasteboard.text(), web() + "/i/abcd-1234");
    account.inviteCalls.answer(listOf(1, { invite(idA, "abcd-1234") }));
    executor.runUntilIdle();
    EXPECT_FALSE(invites.busy.get());
    EXPECT_EQ(invites.note.get(), InvitesModel::madeNote);
    EXPECT_EQ(invites.list.get()->invites.size(), 1u);

    account.createCalls.enqueueError(AccountError::inviteLimit);
    account.inviteCalls.enqueue(listOf(0));
    // The label " Sam " is sent trimmed. The failed create shows the inviteLimit message, clears
    // the note and still makes the second list read.
    EXPECT_FALSE(result(invites.create(" Sam ")));
    EXPECT_EQ(account.createdLabels.back(), "Sam");
    EXPECT_FALSE(invites.note.get());
    EXPECT_EQ(invites.problem.get(), AccountError(AccountError::inviteLimit).message());
    EXPECT_EQ(account.inviteCalls.calls(), 2) << "a failed create still re-reads the list";
}

TEST_F(InvitesModelTest, RevokeTakesBackOnlyInvitesNobodyJoinedWith)
{
    // A joined invite is not revoked: no id reaches the service.
    run(invites.revoke(invite(idA, "abcd-1234", true)));
    EXPECT_TRUE(account.revokedIds.empty());

    async::spawn(invites.revoke(invite(idB, "wxyz-5678")));
    executor.runUntilIdle();
    // busy carries the revoked invite's id, not the action's name.
    EXPECT_EQ(invites.busy.get(), idB);
    account.revokeCalls.answer(std::monostate {});
    executor.runUntilIdle();
    EXPECT_EQ(invites.busy.get(), idB) << "busy until the new list is in";
    account.inviteCalls.answer(listOf(2));
    executor.runUntilIdle();
    EXPECT_FALSE(invites.busy.get());
    EXPECT_EQ(invites.note.get(), InvitesModel::revokedNote);
    EXPECT_EQ(account.revokedIds, std::vector<std::string> { idB });

    // The failed revoke shows the signedOut message and leaves no note.
    account.revokeCalls.enqueueError(AccountError::signedOut);
    account.inviteCalls.enqueue(listOf(2));
    run(invites.revoke(invite(idB, "wxyz-5678")));
    EXPECT_EQ(invites.problem.get(), AccountError(AccountError::signedOut).message());
    EXPECT_FALSE(invites.note.get());
}

TEST_F(InvitesModelTest, CopiesOnlyValidInviteAndAcceptedReferralLinks)
{
    invites.problem = std::string("earlier");
    HostedInvite broken = invite(idA, "abcd-1234");
    broken.url = "https://elsewhere.example/i/abcd-1234";
    // A link on another host, and a share copy with no standing held, both do nothing: the
    // pasteboard is never cleared and the earlier problem stays.
    invites.copy(broken);
    invites.copyShareLink(); // no standing held
    EXPECT_EQ(pasteboard.clears, 0);
    EXPECT_EQ(invites.problem.get(), "earlier");

    invites.copy(invite(idA, "abcd-1234"));
    EXPECT_EQ(pasteboard.text(), web() + "/i/abcd-1234");
    EXPECT_FALSE(invites.problem.get());
    EXPECT_EQ(invites.note.get(), InvitesModel::copiedNote);

    // clears stays at 1, so this referral link on the web endpoint is refused. A link on the
    // sibling host's www name is copied and raises clears to 2.
    invites.access = standing(false, web() + "/r/abcd2341");
    invites.copyShareLink();
    EXPECT_EQ(pasteboard.clears, 1);
    const std::string sibling = "https://www." + BuildSettings::current().siblingWebHost + "/r/abcd2345";
    invites.access = standing(false, sibling);
    invites.copyShareLink();
    EXPECT_EQ(pasteboard.text(), sibling);
    EXPECT_EQ(pasteboard.clears, 2);
}

TEST_F(InvitesModelTest, ACopyTheDesktopRefusesIsNotCalledCopied)
{
    // When the pasteboard refuses, a copy sets notCopiedNote, and a successful create sets
    // madeNotCopiedNote in place of madeNote.
    pasteboard.refusing = true;
    invites.copy(invite(idA, "abcd-1234"));
    EXPECT_EQ(invites.note.get(), InvitesModel::notCopiedNote);

    account.createCalls.enqueue(invite(idB, "bcde-2345"));
    async::spawn([](InvitesModel& model) -> async::Task<void> { co_await model.create("Sam"); }(invites));
    executor.runUntilIdle();
    account.inviteCalls.answer(listOf(1, { invite(idB, "bcde-2345") }));
    executor.runUntilIdle();
    EXPECT_EQ(invites.note.get(), InvitesModel::madeNotCopiedNote);
}

// Each action's start clears what the last one left (problem and note alike) and names itself in busy;
// its end leaves busy clear and its own line. A copy that can't be made leaves both lines alone.
TEST_F(InvitesModelTest, EveryActionReplacesTheLastLines)
{
    struct Lines {
        std::optional<std::string> problem;
        std::optional<std::string> note;
    };
    // Rows with a busy mark are held at the service: the lines are checked cleared at the start,
    // then the call is answered. Rows without one set their input first and run straight through.
    struct Row {
        const char* name;
        std::optional<std::string> busy; // held at the service with this mark; none for the copies
        std::function<async::Task<void>()> start;
        std::function<void(bool)> answer; // the held call, or the copy's input
        Lines success;
        Lines failure;
    };
    auto done = [](async::Task<bool> task) -> async::Task<void> { co_await std::move(task); };
    const std::string used = AccountError(AccountError::inviteUsed).message();
    const std::string limit = AccountError(AccountError::inviteLimit).message();
    const std::string ended = AccountError(AccountError::signedOut).message();
    // copyable switches the copy rows' input between a valid link and one on another host.
    bool copyable = true;
    const Row rows[] = {
        { "join", "join", [&] { return done(invites.join("abcd-1234")); },
            [&](bool ok) {
                ok ? account.joinCalls.answer(standing(true))
                   : account.joinCalls.answerError(AccountError::inviteUsed);
            },
            {}, { used, {} } },
        { "join, still waitlisted", "join", [&] { return done(invites.join("abcd-1234")); },
            [&](bool) { account.joinCalls.answer(standing(false)); },
            { InvitesModel::notWorkingSentence, {} }, { InvitesModel::notWorkingSentence, {} } },
        { "create", "create", [&] { return done(invites.create("Sam")); },
            [&](bool ok) {
                // Create and revoke re-read the list after their answer, so a list is queued
                // before answering.
                account.inviteCalls.enqueue(listOf(1));
                ok ? account.createCalls.answer(invite(idA, "abcd-1234"))
                   : account.createCalls.answerError(AccountError::inviteLimit);
            },
            { {}, InvitesModel::madeNote }, { limit, {} } },
        { "revoke", idB, [&] { return invites.revoke(invite(idB, "wxyz-5678")); },
            [&](bool ok) {
                account.inviteCalls.enqueue(listOf(1));
                ok ? account.revokeCalls.answer(std::monostate {})
                   : account.revokeCalls.answerError(AccountError::signedOut);
            },
            { {}, InvitesModel::revokedNote }, { ended, {} } },
        { "copy", {},
            [&]() -> async::Task<void> {
                HostedInvite link = invite(idA, "abcd-1234");
                if (!copyable) {
                    link.url = "https://elsewhere.example/i/abcd-1234";
                }
                invites.copy(link);
                co_return;
            },
            [&](bool ok) { copyable = ok; }, { {}, InvitesModel::copiedNote }, { "earlier", "before" } },
        { "copy the share link", {},
            [&]() -> async::Task<void> {
                invites.access
                    = standing(false, copyable ? web() + "/r/abcd2345" : "https://elsewhere.example/r/x");
                invites.copyShareLink();
                co_return;
            },
            [&](bool ok) { copyable = ok; }, { {}, InvitesModel::copiedNote }, { "earlier", "before" } },
        { "join without a code", {}, [&] { return done(invites.join("ab")); }, [](bool) {},
            { InvitesModel::pasteSentence, {} }, { InvitesModel::pasteSentence, {} } },
    };
    for (const Row& row : rows) {
        for (const bool succeed : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (succeed ? " succeeds" : " fails"));
            invites.reset();
            EXPECT_EQ(invites.problem.get(), std::nullopt) << "a change of sign-in clears the lines";
            EXPECT_EQ(invites.note.get(), std::nullopt) << "a change of sign-in clears the lines";
            // What an earlier action left: a failure's line and a success's line.
            invites.problem = std::string("earlier");
            invites.note = std::string("before");
            // Held rows start first and are answered mid-flight; for the others, the answer only
            // sets input before the run.
            if (row.busy) {
                async::spawn(row.start());
                executor.runUntilIdle();
                EXPECT_EQ(invites.busy.get(), row.busy);
                EXPECT_EQ(invites.problem.get(), std::nullopt) << "cleared as the action starts";
                EXPECT_EQ(invites.note.get(), std::nullopt) << "cleared as the action starts";
                row.answer(succeed);
            } else {
                row.answer(succeed);
                run(row.start());
            }
            executor.runUntilIdle();
            const Lines& want = succeed ? row.success : row.failure;
            EXPECT_EQ(invites.problem.get(), want.problem);
            EXPECT_EQ(invites.note.get(), want.note);
            // Every row ends with busy clear, whichever way it went.
            EXPECT_EQ(invites.busy.get(), std::nullopt);
        }
    }
}

TEST(InvitesTexts, WaitlistLines)
{
    AccessStanding standing;
    standing.waitlist = AccessStanding::Waitlist { 1234, 1, std::nullopt, false };
    // The position is shown with a thousands separator. The second standing has no position, so
    // the headline turns generic and the subline leads with the waiting count. No standing at all
    // gives the generic lines.
    EXPECT_EQ(InvitesModel::headline(standing), "You're #1,234 on the waitlist");
    EXPECT_EQ(InvitesModel::subline(standing), "Nocturo is letting people in a few at a time.");
    standing.waitlist = AccessStanding::Waitlist { std::nullopt, 2, std::nullopt, false };
    EXPECT_EQ(InvitesModel::headline(standing), "You're on the waitlist");
    EXPECT_EQ(InvitesModel::subline(standing),
        "2 people are waiting. Nocturo is letting people in a few at a time.");
    EXPECT_EQ(InvitesModel::headline(std::nullopt), "You're on the waitlist");
    EXPECT_EQ(InvitesModel::subline(std::nullopt), "Nocturo is letting people in a few at a time.");

    // Zero or a negative count gives no referral line. One friend takes the singular, and 2500 is
    // grouped as 2,500.
    EXPECT_FALSE(InvitesModel::referrals(0));
    EXPECT_FALSE(InvitesModel::referrals(-1));
    EXPECT_EQ(InvitesModel::referrals(1), "1 friend has joined through your link.");
    EXPECT_EQ(InvitesModel::referrals(2500), "2,500 friends have joined through your link.");
}

TEST(InvitesTexts, TimeLeftAndInviteStatus)
{
    const Date now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + std::chrono::hours(10);
    struct Row {
        std::int64_t seconds;
        const char* text;
    };
    // Zero or less is expired, and under 86400 seconds is less than a day. Whole days are rounded
    // down, so 172799 seconds (one second short of two days) is still "1 day left".
    for (const Row& row :
        { Row { -5, "Expired" }, Row { 0, "Expired" }, Row { 86399, "Less than a day left" },
            Row { 86400, "1 day left" }, Row { 172799, "1 day left" }, Row { 172800, "2 days left" } }) {
        EXPECT_EQ(Format::timeLeft(now + std::chrono::seconds(row.seconds), now), row.text) << row.seconds;
    }
    EXPECT_FALSE(Format::timeLeft(std::nullopt, now));

    HostedInvite invite;
    invite.active = true;
    invite.joined = true;
    // A joined and active invite reads "Using Nocturo", a joined one "Joined", and any other
    // "Waiting".
    EXPECT_EQ(InvitesModel::status(invite, now), "Using Nocturo");
    invite.active = false;
    EXPECT_EQ(InvitesModel::status(invite, now), "Joined");
    invite.joined = false;
    EXPECT_EQ(InvitesModel::status(invite, now), "Waiting");
    // An expiry that doesn't parse adds nothing. A parseable one, about 2 days 23 hours after now,
    // appends "2 days left" after a separator.
    invite.expiresAt = "next week";
    EXPECT_EQ(InvitesModel::status(invite, now), "Waiting");
    invite.expiresAt = "2026-12-19T09:00:00.250Z";
    EXPECT_EQ(InvitesModel::status(invite, now), "Waiting \xC2\xB7 2 days left");
}

} // namespace
} // namespace nocturo
