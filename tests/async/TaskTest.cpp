/*
 * Checks coroutine tasks on a manual executor that the fixture makes current. Spawn queues a task
 * rather than running it, and results and exceptions pass up through co_await. A shared task runs
 * its work once for all awaiters, and cancellation reaches sleeps and awaited callbacks. Sleeps
 * follow their own clock, and suspended frames are freed however a task ends. Time moves only
 * through advance, setWall and suspendSystem, so every wake-up time is exact.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/Continuation.h"
#include "async/ManualExecutor.h"
#include "async/SharedTask.h"
#include "async/Sleep.h"
#include "async/Spawn.h"
#include "async/Task.h"

namespace nocturo::async {
namespace {

class TaskTest : public testing::Test {
protected:
    ManualExecutor executor;
    ExecutorScope scope { executor };
};

// Counts live instances, to see that suspended frames are freed.
struct Tracked {
    // Each live instance sits in a suspended frame, so the count says how many frames are still
    // held.
    explicit Tracked(int& live)
        : live(live)
    {
        ++live;
    }
    ~Tracked() { --live; }
    int& live;
};

Task<int> answer(int value)
{
    co_return value;
}

Task<int> failing()
{
    // The throw comes before the co_return, which only makes this a coroutine. So the error is
    // stored in the task and rethrown to its awaiter.
    throw std::runtime_error("no day");
    co_return 0;
}

Task<void> record(std::vector<std::string>* log, std::string entry)
{
    log->push_back(entry);
    co_return;
}

Task<void> addUp(int* out)
{
    *out = co_await answer(2) + co_await answer(40);
}

Task<void> catchFrom(Task<int> task, std::string* caught)
{
    try {
        co_await std::move(task);
    } catch (const CancellationError&) {
        *caught = "cancelled";
    } catch (const std::runtime_error& error) {
        *caught = error.what();
    }
}

// The wake time is read from the current executor after either outcome, so a test can see how far
// the clock moved before the sleeper ended.
Task<void> sleeper(double seconds, Clock clock, double* wokeAt, std::string* outcome)
{
    try {
        co_await sleep(seconds, clock);
        *outcome = "woke";
    } catch (const CancellationError&) {
        *outcome = "cancelled";
    }
    *wokeAt = Executor::current().now(clock);
}

TEST_F(TaskTest, SpawnNeverRunsInlineAndNestedTasksReturnValues)
{
    std::vector<std::string> log;
    int sum = 0;
    auto first = spawn(record(&log, "task"));
    auto second = spawn(addUp(&sum));
    log.push_back("after spawn");
    EXPECT_FALSE(first.isDone());
    executor.runUntilIdle();
    // "after spawn" comes first because spawn only queues; addUp sums its two awaited answers, 2 +
    // 40 = 42.
    EXPECT_EQ(log, (std::vector<std::string> { "after spawn", "task" }));
    EXPECT_EQ(sum, 42);
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
}

TEST_F(TaskTest, ExceptionsReachTheAwaiter)
{
    std::string caught;
    spawn(catchFrom(failing(), &caught));
    executor.runUntilIdle();
    EXPECT_EQ(caught, "no day");
}

// --- shared computation

Task<int> counted(int* runs, bool fail)
{
    ++*runs;
    co_await sleep(5);
    if (fail) {
        throw std::runtime_error("refresh failed");
    }
    co_return 7;
}

Task<void> awaitShared(SharedTask<int> shared, std::vector<std::string>* results)
{
    try {
        results->push_back(std::to_string(co_await shared));
    } catch (const CancellationError&) {
        results->push_back("cancelled");
    } catch (const std::runtime_error& error) {
        results->push_back(error.what());
    }
}

TEST_F(TaskTest, SharedTaskRunsOnceForEveryAwaiter)
{
    struct Case {
        bool fail;
        bool cancel;
        std::string expected;
    };
    for (const auto& c : { Case { false, false, "7" }, Case { true, false, "refresh failed" },
             Case { false, true, "cancelled" } }) {
        int runs = 0;
        std::vector<std::string> results;
        auto shared = SharedTask<int>::start(counted(&runs, c.fail));
        spawn(awaitShared(shared, &results));
        spawn(awaitShared(shared, &results));
        executor.runUntilIdle();
        if (c.cancel) {
            shared.cancel(); // fails every waiter without waiting for the sleep
            executor.runUntilIdle();
        } else {
            // Advancing five seconds ends the sleep in counted, so both awaiters get its value or
            // its error.
            executor.advance(5);
        }
        // There is one run for two awaiters in each case, since both await the same started
        // computation.
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(results, (std::vector<std::string> { c.expected, c.expected })) << c.expected;
        EXPECT_TRUE(shared.isDone());
        // A late awaiter gets the same outcome at once.
        spawn(awaitShared(shared, &results));
        executor.runUntilIdle();
        EXPECT_EQ(results.back(), c.expected);
        EXPECT_EQ(runs, 1);
    }
}

// --- cancellation

TEST_F(TaskTest, CancellingEndsASleepAtOnce)
{
    double wokeAt = 0;
    std::string outcome;
    auto handle = spawn(sleeper(30, Clock::continuous, &wokeAt, &outcome));
    executor.runUntilIdle();
    const double start = executor.now(Clock::continuous);
    handle.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(outcome, "cancelled");
    // wokeAt equals the start because no time was advanced: the cancel ends the sleep without
    // waiting, and its timer is removed.
    EXPECT_EQ(wokeAt, start);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(TaskTest, CancelledBeforeStartThrowsAtTheFirstSleep)
{
    double wokeAt = 0;
    std::string outcome;
    auto handle = spawn(sleeper(30, Clock::continuous, &wokeAt, &outcome));
    // The task is cancelled before its first turn; it still starts, and its sleep throws at once.
    handle.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_TRUE(handle.isCancelled());
}

Task<void> observeCancellation(bool* before, bool* after, int* cancels, std::string* result)
{
    *before = isCancelled();
    auto start = [cancels](Continuation<std::string> done) -> CancelFunction {
        // The operation is told and answers with its own outcome, as an aborted request does.
        return [cancels, done]() mutable {
            ++*cancels;
            // The cancel hook resumes the continuation with its own value, so the co_await returns
            // "aborted" rather than throwing.
            done.resume("aborted");
        };
    };
    *result = co_await awaitCallback<std::string>(start);
    *after = isCancelled();
    try {
        checkCancellation();
    } catch (const CancellationError&) {
        *result += ", checked";
    }
}

TEST_F(TaskTest, CancellationReachesTheAwaitedOperation)
{
    bool before = true;
    bool after = false;
    int cancels = 0;
    std::string result;
    auto handle = spawn(observeCancellation(&before, &after, &cancels, &result));
    executor.runUntilIdle();
    EXPECT_FALSE(before);
    EXPECT_TRUE(result.empty());
    handle.cancel();
    // The second cancel does not call the hook again, so cancels stays 1.
    handle.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(cancels, 1);
    // The task stays marked cancelled after the await, so checkCancellation throws and ", checked"
    // is appended.
    EXPECT_TRUE(after);
    EXPECT_EQ(result, "aborted, checked");
    EXPECT_FALSE(isCancelled()); // outside any task
}

Task<void> napQuietly(double seconds)
{
    try {
        co_await sleep(seconds);
    } catch (const CancellationError&) {
        // a wake ends the nap early; not an error
    }
}

Task<void> pollLoop(TaskHandle* nap, std::vector<double>* polls)
{
    co_await *nap; // empty: returns at once
    for (int cycle = 0; cycle < 3; ++cycle) {
        polls->push_back(Executor::current().now(Clock::continuous));
        *nap = spawn(napQuietly(30));
        // Awaiting the nap's handle ends when the nap ends. That happens whether it slept its 30
        // seconds or was cancelled and swallowed the error in napQuietly.
        co_await *nap;
    }
}

TEST_F(TaskTest, AWakeCancelsTheNapAndTheLoopGoesOnAtOnce)
{
    TaskHandle nap;
    std::vector<double> polls;
    spawn(pollLoop(&nap, &polls));
    executor.runUntilIdle();
    const double start = executor.now(Clock::continuous);
    executor.advance(10);
    nap.cancel();
    executor.runUntilIdle();
    executor.advance(30);
    // Trace: the first poll is at start. The cancel at start + 10 ends the first nap, so the
    // second poll is then. That nap sleeps its full 30 seconds, so the third poll is at start +
    // 40.
    EXPECT_EQ(polls, (std::vector<double> { start, start + 10, start + 40 }));
    nap.cancel(); // cancelling a nap that already ended does nothing
    executor.runUntilIdle();
    // The loop stops after three cycles, so the last cancel and turn add no poll.
    EXPECT_EQ(polls.size(), 3u);
}

// --- continuation

Task<void> waitFor(std::shared_ptr<Continuation<int>>* slot, std::vector<int>* got)
{
    auto keep = [slot](Continuation<int> done) -> CancelFunction {
        *slot = std::make_shared<Continuation<int>>(done);
        return {};
    };
    got->push_back(co_await awaitCallback<int>(keep));
}

TEST_F(TaskTest, ContinuationResumesOnceOnALaterTurn)
{
    std::shared_ptr<Continuation<int>> continuation;
    std::vector<int> got;
    spawn(waitFor(&continuation, &got));
    executor.runUntilIdle();
    ASSERT_TRUE(continuation);
    EXPECT_TRUE(continuation->resume(1));
    // Only the first resume counts; later resume or fail calls return false and change nothing.
    EXPECT_FALSE(continuation->resume(2));
    EXPECT_FALSE(continuation->fail(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_TRUE(got.empty()); // not inline
    executor.runUntilIdle();
    EXPECT_EQ(got, std::vector<int> { 1 });
}

// --- clocks

TEST_F(TaskTest, ContinuousSleepIgnoresWallJumpsAndCountsSystemSleep)
{
    double wokeAt = 0;
    std::string outcome;
    const double start = executor.now(Clock::continuous);
    spawn(sleeper(30, Clock::continuous, &wokeAt, &outcome));
    executor.runUntilIdle();
    executor.setWall(executor.now(Clock::wall) + 3600);
    executor.runUntilIdle();
    executor.advance(29.5);
    EXPECT_TRUE(outcome.empty());
    executor.setWall(executor.now(Clock::wall) - 7200);
    executor.advance(0.5);
    EXPECT_EQ(outcome, "woke");
    // Wall jumps of an hour ahead and two hours back leave the continuous sleep untouched. It
    // wakes after 29.5 + 0.5 seconds, at exactly start + 30.
    EXPECT_DOUBLE_EQ(wokeAt, start + 30);

    // Time asleep counts for the continuous clock, not for uptime.
    double continuousAt = 0;
    double uptimeAt = 0;
    std::string first;
    std::string second;
    spawn(sleeper(10, Clock::continuous, &continuousAt, &first));
    spawn(sleeper(10, Clock::uptime, &uptimeAt, &second));
    executor.runUntilIdle();
    // Sixty seconds of system sleep move the continuous clock past its 10-second sleep but do not
    // move uptime. The uptime sleep still needs its own 10 seconds of advance.
    executor.suspendSystem(60);
    EXPECT_EQ(first, "woke");
    EXPECT_TRUE(second.empty());
    executor.advance(10);
    EXPECT_EQ(second, "woke");
}

TEST_F(TaskTest, WallSleepFollowsAClockJump)
{
    double wokeAt = 0;
    std::string outcome;
    spawn(sleeper(3600, Clock::wall, &wokeAt, &outcome));
    executor.runUntilIdle();
    // A 4000-second jump passes the 3600-second wall sleep, so it wakes with no advance at all.
    executor.setWall(executor.now(Clock::wall) + 4000);
    executor.runUntilIdle();
    EXPECT_EQ(outcome, "woke");
}

// --- frames are freed however a task ends

Task<void> holdAndSleep(int* live)
{
    Tracked tracked(*live);
    co_await sleep(100);
}

Task<void> holdAndWaitForever(int* live)
{
    Tracked tracked(*live);
    // The continuation is dropped without resuming, so the awaiting frame can never go on and is
    // freed.
    auto drop = [](Continuation<void>) -> CancelFunction { return {}; };
    co_await awaitCallback<void>(drop);
}

// Adapts a SharedTask<void> to the Task<int> that catchFrom takes.
Task<int> awaitVoid(SharedTask<void> shared)
{
    co_await shared;
    co_return 0;
}

Task<void> holdAndAwaitShared(int* live, SharedTask<void> shared)
{
    Tracked tracked(*live);
    co_await shared;
}

Task<void> holdAndAwaitChild(int* live)
{
    Tracked tracked(*live);
    co_await holdAndSleep(live);
}

TEST(TaskLifetime, SuspendedFramesAreFreed)
{
    int live = 0;
    {
        ManualExecutor executor;
        ExecutorScope scope(executor);
        // A continuation dropped without resuming frees its task at once.
        spawn(holdAndWaitForever(&live));
        executor.runUntilIdle();
        EXPECT_EQ(live, 0);
        // Sleeping tasks and the tasks awaiting them go with their executor.
        auto sleeping = SharedTask<void>::start(holdAndSleep(&live));
        spawn(holdAndAwaitShared(&live, sleeping));
        spawn(holdAndAwaitShared(&live, sleeping));
        spawn(holdAndAwaitChild(&live));
        executor.runUntilIdle();
        // There are five frames: the shared holdAndSleep, the two frames awaiting it,
        // holdAndAwaitChild, and the child it awaits.
        EXPECT_EQ(live, 5);
        spawn(holdAndSleep(&live)); // never started
    }
    // Leaving the scope destroys the executor, which frees every suspended frame and the
    // never-started task alike.
    EXPECT_EQ(live, 0);
}

TEST(TaskLifetime, WaitersOfAnAbandonedComputationAreFailed)
{
    int live = 0;
    ManualExecutor executor;
    ExecutorScope scope(executor);
    auto shared = SharedTask<void>::start(holdAndWaitForever(&live));
    executor.runUntilIdle();
    EXPECT_EQ(live, 0);
    // The computation counts as done once its frame is freed. A later awaiter gets a
    // CancellationError, which catchFrom records as "cancelled".
    EXPECT_TRUE(shared.isDone());
    std::string caught;
    spawn(catchFrom(awaitVoid(shared), &caught));
    executor.runUntilIdle();
    EXPECT_EQ(caught, "cancelled");
}

} // namespace
} // namespace nocturo::async
