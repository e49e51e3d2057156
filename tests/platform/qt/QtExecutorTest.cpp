/*
 * Checks that QtExecutor runs timers and posted callbacks through the Qt event loop, which the
 * tests drive with test::spinUntil. A continuous-clock sleep in a spawned task resumes no earlier
 * than its delay, and a cancelled timer never fires. Callbacks posted from a worker thread through
 * MainThread run on the main thread, in the order they were posted, and never inside post itself.
 */
#include <QThread>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/MainThread.h"
#include "async/Sleep.h"
#include "async/Spawn.h"
#include "platform/qt/QtExecutor.h"
#include "support/QtLoop.h"

namespace nocturo::platform {
namespace {

// Stores the continuous-clock time at which the sleep resumed, read from whichever executor is
// current then, so the caller can subtract its own start time.
async::Task<void> nap(double seconds, double* wokeAt)
{
    co_await async::sleep(seconds, async::Clock::continuous);
    *wokeAt = async::Executor::current().now(async::Clock::continuous);
}

TEST(QtExecutor, ContinuousTimerFiresAfterItsDelay)
{
    QtExecutor executor;
    async::ExecutorScope scope(executor);
    const double start = executor.now(async::Clock::continuous);
    double wokeAt = 0;
    bool wallFired = false;
    executor.after(0.05, async::Clock::wall, [&] { wallFired = true; });
    // Due before both other timers, so once spinUntil sees them done this callback would already
    // have failed the test had cancel not removed it.
    auto dropped = executor.after(0.01, async::Clock::continuous, [] { FAIL() << "cancelled timer fired"; });
    executor.cancel(dropped);
    auto task = async::spawn(nap(0.1, &wokeAt));
    ASSERT_TRUE(test::spinUntil([&] { return task.isDone() && wallFired; }));
    EXPECT_GE(wokeAt - start, 0.1);
    EXPECT_LT(wokeAt - start, 2.0);
}

TEST(QtExecutor, PostsFromAnotherThreadRunOnTheMainThreadInOrder)
{
    QtExecutor executor;
    async::MainThread main(executor);
    std::vector<int> got;
    bool onMain = true;
    QThread* mainThread = QThread::currentThread();
    // The worker posts all 200 callbacks, and join returns before any can run, because only
    // spinning the main loop runs them.
    std::thread worker([&, main] {
        for (int i = 0; i < 200; ++i) {
            main.post([&, i] {
                onMain = onMain && QThread::currentThread() == mainThread;
                got.push_back(i);
            });
        }
    });
    worker.join();
    bool inline_ = true;
    // Posting on the main thread must queue the callback, not run it inline, so the flag is still
    // true right after post.
    executor.post([&] { inline_ = false; });
    EXPECT_TRUE(inline_);
    ASSERT_TRUE(test::spinUntil([&] { return got.size() == 200 && !inline_; }));
    EXPECT_TRUE(onMain);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

} // namespace
} // namespace nocturo::platform
