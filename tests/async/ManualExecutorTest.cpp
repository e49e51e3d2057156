/*
 * Checks the manual executor that tests drive by hand. Timers on the uptime, wall and continuous
 * clocks fire in one time order as time is advanced, and a post queued from inside a timer runs
 * before the next timer. Posts sent from another thread wait until the loop runs them, and arrive
 * in the order sent.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/MainThread.h"
#include "async/ManualExecutor.h"

namespace nocturo::async {
namespace {

TEST(ManualExecutor, TimersFireInTimeOrderAcrossClocksWithPostsInBetween)
{
    ManualExecutor executor;
    std::vector<std::string> log;
    executor.after(3, Clock::uptime, [&] { log.push_back("uptime 3"); });
    executor.after(1, Clock::wall, [&] {
        log.push_back("wall 1");
        executor.post([&] { log.push_back("post from wall 1"); });
    });
    executor.after(2, Clock::continuous, [&] { log.push_back("continuous 2"); });
    const auto dropped = executor.after(2.5, Clock::continuous, [&] { log.push_back("cancelled"); });
    executor.after(10, Clock::continuous, [&] { log.push_back("too late"); });
    // Cancelled before the advance, the 2.5-second timer neither fires nor stays pending. Only the
    // 10-second timer, beyond the 5 seconds advanced, is left.
    executor.cancel(dropped);
    executor.advance(5);
    EXPECT_EQ(log, (std::vector<std::string> { "wall 1", "post from wall 1", "continuous 2", "uptime 3" }));
    EXPECT_EQ(executor.pendingTimers(), 1u);
}

TEST(ManualExecutor, PostsFromOtherThreadsArriveInOrderOnTheLoop)
{
    ManualExecutor executor;
    MainThread main(executor);
    std::vector<int> got;
    std::thread worker([main, &got] {
        for (int i = 0; i < 100; ++i) {
            main.post([i, &got] { got.push_back(i); });
        }
    });
    worker.join();
    EXPECT_TRUE(got.empty());
    executor.runUntilIdle();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

} // namespace
} // namespace nocturo::async
