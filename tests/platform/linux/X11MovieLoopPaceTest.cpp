#include "platform/linux/x11/X11MovieLoop.h"

#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

namespace nocturo::platform {
namespace {

// A frame counter without a screen, as the X server keeps one: it counts by a timer, every `period`
// microseconds; a count already passed is answered at once, with the time it was asked and the count
// that time falls in; a later one when its timer fires (`late` after the count began). Each question
// takes `trip` to reach it.
struct TimerCounter {
    std::uint64_t now;
    std::uint64_t period = 16667;
    std::uint64_t trip = 3;
    std::uint64_t late = 8000;

    bool operator()(std::uint64_t target, std::uint64_t& msc, std::uint64_t& ust)
    {
        now += trip;
        if (target > now / period) {
            now = target * period + late;
        }
        msc = now / period;
        ust = now;
        return true;
    }
};

TEST(X11MovieLoopPace, TheCountersPaceIsMeasuredWithinHalfACountWhereverBetweenCountsItIsAsked)
{
    // Asked at any point of a count: just before the next one begins (two answers a moment apart on
    // either side of it), just after one began, half way; the counter's timer on time or late by
    // nearly a count.
    for (const std::uint64_t into : { 16666u, 16660u, 0u, 1u, 8333u }) {
        for (const std::uint64_t late : { 0u, 8000u, 16600u }) {
            SCOPED_TRACE(testing::Message() << into << " µs into a count, its timer " << late << " µs late");
            TimerCounter counter { .now = 1000 * 16667 + into - 3, .late = late };
            std::uint64_t msc = 0;
            const double pace = X11MovieLoop::measurePace(std::ref(counter), msc);
            EXPECT_GT(pace, 16667 / 2);
            EXPECT_LT(pace, 16667 * 3 / 2);
            // The last count answered, for the loop to start after.
            EXPECT_EQ(msc, counter.now / 16667);
        }
    }
}

} // namespace
} // namespace nocturo::platform
