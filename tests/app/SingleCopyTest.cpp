/*
 * Tests the logic that keeps one copy of the application running. parseBuild reads a build number
 * from text, and Copy compares location and parsed build. decide picks an action plus the number
 * of the rule row that applied. settle carries that decision out against fake running copies and a
 * fake broadcast, on a manual executor whose clock the tests step. listen turns each reveal post
 * into a call of a handler.
 */
#include "app/SingleCopy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "support/FakeCopies.h"

namespace nocturo {
namespace {

using Action = SingleCopy::Action;
using Copy = SingleCopy::Copy;

// Only whole decimal text with at most one leading sign parses. Everything else gives 0:
// whitespace, dots, letters, a bare sign, or a value one past either 64-bit limit.
TEST(SingleCopyBuild, ParsesOnlyWholeDecimalNumbersWithin64Bits)
{
    const struct {
        const char* text;
        std::int64_t build;
    } cases[] = {
        { "120", 120 },
        { "+7", 7 },
        { "-3", -3 },
        { "007", 7 },
        { "9223372036854775807", INT64_MAX },
        { "-9223372036854775808", INT64_MIN },
        { "9223372036854775808", 0 },
        { "-9223372036854775809", 0 },
        { "1.4", 0 },
        { "1.4.2", 0 },
        { "", 0 },
        { "+", 0 },
        { " 5", 0 },
        { "5 ", 0 },
        { "12a", 0 },
        { "+-1", 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleCopy::parseBuild(c.text), c.build) << '"' << c.text << '"';
    }
}

// A Copy with no location or no build gets build 0. Equality compares location and parsed build,
// so "12" and "+12" are equal.
TEST(SingleCopyBuild, ACopyWithoutALocationOrBuildHasBuildZero)
{
    EXPECT_EQ(Copy(std::nullopt, "12").build, 0);
    EXPECT_EQ(Copy("/opt/nocturo", std::nullopt).build, 0);
    EXPECT_EQ(Copy("/opt/nocturo", "12"), Copy("/opt/nocturo", "+12"));
    EXPECT_NE(Copy("/opt/nocturo", "12"), Copy("/home/pip/nocturo", "12"));
}

// The second Decision field is the number of the rule row that applied. "newer beats same build":
// with others at 5 and 6, the newer 6 hits row 3 before the equal 5 reaches row 4. "1.4" parses to
// 0, so build 2 is newer. A copy without a location has build 0, equal to self's 0, so row 4.
TEST(SingleCopyDecision, FirstRowThatAppliesWins)
{
    const std::string apps = "/usr/local/bin/nocturo";
    const std::string downloads = "/home/pip/Downloads/nocturo/nocturo";
    const std::string volume = "/media/pip/usb/nocturo";
    const auto at
        = [](const std::string& url, std::int64_t build) { return Copy(url, std::to_string(build)); };

    const struct {
        const char* situation;
        Copy self;
        std::vector<Copy> others;
        SingleCopy::Decision decision;
    } cases[] = {
        { "alone", at(volume, 5), {}, { Action::stayAndQuitOlder, 1 } },
        { "only older copies", at(downloads, 120), { at(apps, 119) }, { Action::stayAndQuitOlder, 2 } },
        { "a newer copy runs", at(apps, 119), { at(downloads, 120) }, { Action::revealAndLeave, 3 } },
        { "newer beats same build", at(apps, 5), { at(downloads, 5), at(downloads, 6) },
            { Action::revealAndLeave, 3 } },
        { "a version-style build counts as 0", Copy(apps, "1.4"), { at(downloads, 2) },
            { Action::revealAndLeave, 3 } },
        { "same build: the one already running stays", at(volume, 5), { at(apps, 5) },
            { Action::revealAndLeave, 4 } },
        { "same build, an older one also running", at(apps, 5), { at(downloads, 5), at(apps, 3) },
            { Action::revealAndLeave, 4 } },
        { "same build without a location", at(apps, 0), { Copy(std::nullopt, "9") },
            { Action::revealAndLeave, 4 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleCopy::decide(c.self, c.others), c.decision) << c.situation;
    }
}

class SingleCopySettle : public ::testing::Test {
protected:
    // Spawns settle and runs ready work, then steps the clock by quitStep up to 1000 times until
    // the task finishes. It returns whether this copy leaves, or false with a failed expectation
    // if the task never finished.
    bool settle()
    {
        std::optional<bool> leaving;
        async::spawn(run(SingleCopy::settle({ copies, broadcast, [this] { ++terminations; } }), &leaving));
        executor.runUntilIdle();
        for (int i = 0; !leaving && i < 1000; ++i) {
            executor.advance(SingleCopy::quitStep);
        }
        EXPECT_TRUE(leaving.has_value());
        return leaving.value_or(false);
    }
    static async::Task<void> run(async::Task<bool> task, std::optional<bool>* out)
    {
        *out = co_await std::move(task);
    }

    // The quit and turn tests measure elapsed uptime from this starting 1000.
    async::ManualExecutor executor { 1000 };
    async::ExecutorScope scope { executor };
    test::FakeRunningCopies copies;
    test::FakeBroadcast broadcast;
    int terminations = 0;
};

TEST_F(SingleCopySettle, WithoutARegistrationNothingIsCompared)
{
    // With no id, settle returns false without asking for a turn, enrolling, or looking at the
    // newer copy.
    copies.id.reset();
    const auto newer = copies.add(200, "/opt/nocturo", "99");
    EXPECT_FALSE(settle());
    EXPECT_TRUE(broadcast.posted.empty());
    EXPECT_EQ(newer->terminateRequests, 0);
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(copies.turnsAsked, 0);
    EXPECT_EQ(copies.enrollments, 0);
}

TEST_F(SingleCopySettle, AnOlderOrSameBuildCopyRevealsTheRunningOneAndLeaves)
{
    // State is cleared on each pass so the two builds are checked independently.
    for (const char* other : { "6", "5" }) {
        copies.copies.clear();
        broadcast.posted.clear();
        terminations = 0;
        const auto running = copies.add(200, "/opt/nocturo", other);
        EXPECT_TRUE(settle()) << other;
        EXPECT_THAT(broadcast.posted, ::testing::ElementsAre(SingleCopy::reveal));
        EXPECT_EQ(terminations, 1);
        EXPECT_EQ(running->terminateRequests, 0);
        // Never seen by copies that start later.
        EXPECT_EQ(copies.enrollments, 0);
    }
}

TEST_F(SingleCopySettle, ThisProcessIsNotAnotherCopy)
{
    // A listed copy with this process's own pid and place is skipped, so even build 99 does not
    // send it away.
    copies.add(copies.pid, copies.place, "99");
    EXPECT_FALSE(settle());
    EXPECT_EQ(terminations, 0);
}

TEST_F(SingleCopySettle, ANewerCopyQuitsOlderOnesAndStays)
{
    // stubborn has no location or build and ignores terminate, so it is forced after quitWait;
    // polite quits on its first request.
    const auto polite = copies.add(200, "/opt/nocturo", "4");
    const auto stubborn = copies.add(201, std::nullopt, std::nullopt);
    stubborn->quitsWhenAsked = false;

    EXPECT_FALSE(settle());
    EXPECT_NEAR(executor.now(async::Clock::uptime), 1000 + SingleCopy::quitWait, SingleCopy::quitStep);
    EXPECT_EQ(polite->terminateRequests, 1);
    EXPECT_EQ(polite->forced, 0);
    EXPECT_EQ(stubborn->terminateRequests, 1);
    EXPECT_EQ(stubborn->forced, 1);
    EXPECT_TRUE(broadcast.posted.empty());
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(copies.enrollments, 1);
}

TEST_F(SingleCopySettle, ACopyWaitsItsTurnWhileAnotherDecidesButNotForever)
{
    // The turn is refused three times and granted on the fourth ask, then the copy enrolls.
    copies.busyTurns = 3;
    EXPECT_FALSE(settle());
    EXPECT_EQ(copies.turnsAsked, 4);
    EXPECT_EQ(copies.enrollments, 1);

    // A copy that never lets go (stopped, say) holds the start up for turnWait at most.
    copies.busyTurns = 1000;
    copies.enrollments = 0;
    const double before = executor.now(async::Clock::uptime);
    EXPECT_FALSE(settle());
    EXPECT_NEAR(executor.now(async::Clock::uptime) - before, SingleCopy::turnWait, SingleCopy::quitStep);
    EXPECT_EQ(copies.enrollments, 1);
}

TEST_F(SingleCopySettle, OlderCopiesThatQuitAtOnceAreNotWaitedFor)
{
    const auto older = copies.add(200, "/opt/nocturo", "4");
    EXPECT_FALSE(settle());
    // A copy that quits on its first request ends settle within two steps, without being forced.
    EXPECT_LT(executor.now(async::Clock::uptime), 1000 + SingleCopy::quitStep * 2);
    EXPECT_EQ(older->forced, 0);
}

// Only posts named reveal count: two reveals and one other post give 2 calls.
TEST(SingleCopyListen, EveryRevealRunsTheHandlerWhileTheTokenIsKept)
{
    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    test::FakeBroadcast broadcast;
    int reveals = 0;
    auto token = SingleCopy::listen(broadcast, [&] { ++reveals; });
    broadcast.post(SingleCopy::reveal);
    broadcast.post("something.else");
    broadcast.post(SingleCopy::reveal);
    executor.runUntilIdle();
    EXPECT_EQ(reveals, 2);
}

} // namespace
} // namespace nocturo
