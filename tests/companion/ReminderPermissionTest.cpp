/*
 * Tests ReminderPermission against a fake notifications source, with a manual executor, so an
 * authorization read only lands when a test drains the queue with runUntilIdle. A live permission
 * starts out unknown, reads the system once it is built, and reads again when the application or a
 * window becomes active. ask() makes a request and then reads. A permission built as not live
 * keeps the state it was given and never touches the fake. Each test gets a fresh fixture, so the
 * fake's counters start from zero.
 */
#include "companion/ReminderPermission.h"

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "platform/ApplicationEvents.h"
#include "support/FakeDesktop.h"

namespace nocturo {
namespace {

using Authorization = platform::Notifications::Authorization;
using State = ReminderPermission::State;

// Members are built in declaration order, so the executor must come first: the scope and the
// center are built from it.
class ReminderPermissionTest : public ::testing::Test {
protected:
    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    async::NotificationCenter center { &executor };
    // Tests set `permission` to script what the system reports, and read `requests` and
    // `authorizationReads` to see what the code under test asked.
    test::FakeNotifications notifications;
};

TEST_F(ReminderPermissionTest, LiveStartsUnknownThenMirrorsTheSystem)
{
    struct Row {
        Authorization system;
        State state;
    };
    // Three system answers count as allowed (authorized, provisional and ephemeral), so the
    // permission state has fewer cases than the system has.
    const Row rows[] = {
        { Authorization::notDetermined, State::notAsked },
        { Authorization::denied, State::denied },
        { Authorization::authorized, State::allowed },
        { Authorization::provisional, State::allowed },
        { Authorization::ephemeral, State::allowed },
    };
    for (const Row& row : rows) {
        notifications.permission = row.system;
        // The notAsked passed in never shows while live: the state reads unknown until the queued
        // read runs.
        ReminderPermission permission(notifications, center, true, State::notAsked);
        EXPECT_EQ(permission.state.get(), State::unknown);
        // Draining the executor completes the authorization read the constructor queued.
        executor.runUntilIdle();
        // The authorization is streamed as an int so a failure names the row.
        EXPECT_EQ(permission.state.get(), row.state) << static_cast<int>(row.system);
    }
}

TEST_F(ReminderPermissionTest, ComingBackToTheApplicationReadsItAgain)
{
    // Nothing sets the fake here, so its default authorization must read as allowed, as the assert
    // below requires.
    ReminderPermission permission(notifications, center, true, State::notAsked);
    executor.runUntilIdle();
    ASSERT_EQ(permission.state.get(), State::allowed);
    int assignments = 0;
    // The subscription lives in `watch` so it lasts through the loop; it counts every assignment,
    // including ones the test makes itself.
    auto watch = permission.state.willSet([&](State) { ++assignments; });

    // Both events must trigger a fresh read, and each round checks the same two steps.
    for (const char* event : { platform::applicationDidBecomeActive, platform::windowDidBecomeKey }) {
        notifications.permission = Authorization::authorized;
        center.post(event);
        executor.runUntilIdle();
        // Re-reading authorized while the state is already allowed must leave the state
        // unassigned, so watchers see no spurious change.
        EXPECT_EQ(assignments, 0) << "an unchanged reading is not assigned";

        notifications.permission = Authorization::denied;
        center.post(event);
        executor.runUntilIdle();
        EXPECT_EQ(permission.state.get(), State::denied) << event;
        // Put back to allowed so the next event has a change to find, then the counter is zeroed
        // because this assignment counted too.
        permission.state = State::allowed;
        assignments = 0;
    }
}

TEST_F(ReminderPermissionTest, AllowAsksThenReads)
{
    notifications.permission = Authorization::notDetermined;
    ReminderPermission permission(notifications, center, true, State::notAsked);
    executor.runUntilIdle();
    // Switched before asking, so the read that follows the request sees authorized.
    notifications.permission = Authorization::authorized;
    // spawn queues the ask coroutine; nothing runs until the executor is drained on the next line.
    async::spawn(permission.ask());
    executor.runUntilIdle();
    EXPECT_EQ(notifications.requests, 1);
    EXPECT_EQ(permission.state.get(), State::allowed);
}

TEST_F(ReminderPermissionTest, NotLiveKeepsItsStateAndNeverAsks)
{
    ReminderPermission permission(notifications, center, false, State::notAsked);
    // The event is posted before the drain and the ask is spawned too, yet neither may read or
    // request anything.
    center.post(platform::applicationDidBecomeActive);
    async::spawn(permission.ask());
    executor.runUntilIdle();
    EXPECT_EQ(permission.state.get(), State::notAsked);
    EXPECT_EQ(notifications.authorizationReads, 0);
    EXPECT_EQ(notifications.requests, 0);
}

} // namespace
} // namespace nocturo
