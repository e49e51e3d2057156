// The other subsystems' models as far as the feed needs them today: they keep the account's data in
// step with the service and drop what a changed session made stale; nothing more yet.
#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "devices/DevicesModel.h"
#include "invites/InvitesModel.h"
#include "support/FakeAccount.h"

namespace nocturo {
namespace {

// A member or waitlisted standing; the waitlist's fields are not checked in these tests.
AccessStanding standing(bool member)
{
    AccessStanding s;
    s.member = member;
    s.shareUrl = "https://nocturo.app/r/pip";
    if (!member) {
        s.waitlist = AccessStanding::Waitlist { 3, 10, std::nullopt, false };
    }
    return s;
}

class ModelsTest : public ::testing::Test {
protected:
    // Signed in, so the models call the service.
    ModelsTest() { account.email = "pip@example.com"; }

    async::ManualExecutor executor;
    // Members are built in declaration order: the account gets the executor after it exists, and
    // the scope keeps the executor current for the test's lifetime.
    async::ExecutorScope scope { executor };
    test::FakeAccount account { executor };
};

TEST_F(ModelsTest, DevicesRefreshAtMostEveryFiveMinutesUnlessForced)
{
    int scans = 0;
    // Counts local scans: the two overlapping refreshes share one service call and one scan.
    DevicesModel devices(account, [&] {
        ++scans;
        return std::vector<LocalTool> { { "claude" } };
    });
    account.deviceCalls.enqueue(std::vector<HostedDevice> { { "d1", "claude", "Mac", {}, {}, {} } });
    async::spawn(devices.refresh(false));
    async::spawn(devices.refresh(false));
    executor.runUntilIdle();
    EXPECT_EQ(account.deviceCalls.calls(), 1);
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(devices.loaded.get());
    EXPECT_EQ(devices.list->size(), 1u);

    // 299 s is still within the five minutes, so an unforced refresh makes no call.
    executor.advance(299);
    async::spawn(devices.refresh(false));
    executor.runUntilIdle();
    EXPECT_EQ(account.deviceCalls.calls(), 1);

    // A failure allows the next refresh at once and shows nothing.
    account.deviceCalls.enqueueError(AccountError(AccountError::unavailable));
    // A forced refresh ignores the five minutes.
    async::spawn(devices.refresh(true));
    executor.runUntilIdle();
    // The failure clears the last refresh time so the next refresh is not throttled; loaded stays
    // true and no problem is shown.
    EXPECT_FALSE(devices.lastRefresh());
    EXPECT_FALSE(devices.problem.get());
    EXPECT_TRUE(devices.loaded.get());
}

TEST_F(ModelsTest, DevicesDropAListFromAnEarlierSessionAndResetWhenSignedOut)
{
    DevicesModel devices(account);
    async::spawn(devices.refresh(false));
    executor.runUntilIdle();
    // The answer arrives for an earlier session and is dropped.
    account.bumpGeneration();
    account.deviceCalls.answer(std::vector<HostedDevice> { { "d1", "claude", "Mac", {}, {}, {} } });
    executor.runUntilIdle();
    EXPECT_FALSE(devices.loaded.get());

    devices.loaded = true;
    // With no account, a forced refresh resets loaded without calling the service.
    account.email = std::nullopt;
    async::spawn(devices.refresh(true));
    executor.runUntilIdle();
    EXPECT_FALSE(devices.loaded.get());
    EXPECT_EQ(account.deviceCalls.calls(), 1);
}

TEST_F(ModelsTest, AccessStandingStaysFreshAMinuteOnTheWaitlistAndAnHourForMembers)
{
    InvitesModel invites(account);
    struct Row {
        bool member;
        double fresh;
    };
    // Waitlisted standings stay fresh for 60 s, members' for 3600 s: one second short of that
    // makes no call, and reaching it makes one.
    for (const Row& row : { Row { false, 60 }, Row { true, 3600 } }) {
        // Reset so each row starts with a first call.
        invites.reset();
        const int before = account.accessCalls.calls();
        account.accessCalls.enqueue(standing(row.member));
        async::spawn(invites.refreshAccess(false));
        executor.runUntilIdle();
        ASSERT_TRUE(invites.access.get());

        executor.advance(row.fresh - 1);
        async::spawn(invites.refreshAccess(false));
        executor.runUntilIdle();
        EXPECT_EQ(account.accessCalls.calls(), before + 1);

        executor.advance(1);
        account.accessCalls.enqueue(standing(row.member));
        async::spawn(invites.refreshAccess(false));
        executor.runUntilIdle();
        EXPECT_EQ(account.accessCalls.calls(), before + 2);
    }

    // The generation changes again while the forced refresh is held, so its member answer is
    // dropped.
    account.bumpGeneration();
    invites.reset();
    async::spawn(invites.refreshAccess(true));
    executor.runUntilIdle();
    account.bumpGeneration();
    account.accessCalls.answer(standing(true));
    executor.runUntilIdle();
    EXPECT_FALSE(invites.access.get());
}

} // namespace
} // namespace nocturo
