/*
 * Checks Animation's progress and finished against values worked out by hand: eased and linear
 * curves with delays and repeats, and springs against the closed forms of a damped oscillator.
 */
#include "ui/Animation.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace nocturo::ui {
namespace {

TEST(Animation, CurvesDelayAndRepeatsGiveTheShareOfTheChange)
{
    struct Row {
        const char* what;
        Animation animation;
        double at;
        double share;
    };
    // hop plays for 0.28 s after a 0.4 s delay, four times, with every other play reversed. It
    // rises over the first play and falls over the second, and at 0.4 + 4 × 0.28 = 1.52 s it has
    // ended at the target.
    const Animation hop = Animation::easeInOut(0.28).delayed(0.4).repeating(4, true);
    // Worked rows: linear(2) at 0.5 s gives 0.5 / 2 = 0.25. After a 0.4 s delay, 0.9 s is 0.5 into
    // a one-second play. At 11.25 s the forever animation is a quarter into its twelfth play,
    // which runs backwards, so it reads 1 − 0.25 = 0.75.
    const Row rows[] = {
        { "ease before its start", Animation::easeInOut(1), 0, 0 },
        { "ease is slow at first", Animation::easeInOut(1), 0.1, 0.0190 },
        { "ease is symmetric", Animation::easeInOut(1), 0.5, 0.5 },
        { "ease at its end", Animation::easeInOut(1), 1, 1 },
        { "linear", Animation::linear(2), 0.5, 0.25 },
        { "during the delay", Animation::linear(1).delayed(0.4), 0.3, 0 },
        { "after the delay", Animation::linear(1).delayed(0.4), 0.9, 0.5 },
        { "hop: up at the end of its first play", hop, 0.4 + 0.28 - 1e-9, 1 },
        { "hop: halfway down in its second", hop, 0.4 + 0.28 + 0.14, 0.5 },
        { "hop: down after its second", hop, 0.4 + 0.56 - 1e-9, 0 },
        { "hop: at the target once its four plays are over", hop, 0.4 + 1.12, 1 },
        { "forever: the twelfth play runs backwards", Animation::linear(1).repeatingForever(true), 11.25,
            0.75 },
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(row.animation.progress(row.at), row.share, 1e-3) << row.what;
    }
    EXPECT_FALSE(hop.finished(0.4 + 1.11));
    EXPECT_TRUE(hop.finished(0.4 + 1.12));
    // An animation that repeats forever never finishes, even a million seconds in.
    EXPECT_FALSE(Animation::easeInOut(2.6).repeatingForever(true).finished(1e6));
}

TEST(Animation, AnUnderDampedSpringOvershootsOnceByItsDampingAndSettles)
{
    // The first peak of a spring released at rest lies half a damped period in, past the target by
    // exp(-ζπ / √(1−ζ²)).
    for (const double damping : { 0.55, 0.6, 0.78 }) {
        const Animation spring = Animation::spring(0.6, damping);
        // The test takes 2π over the response as the natural frequency. For ζ = 0.6, √(1−ζ²) =
        // 0.8, so the peak comes at 0.6 / (2 × 0.8) = 0.375 s and overshoots by exp(−0.75π) ≈
        // 0.095.
        const double omega = 2 * std::numbers::pi / 0.6;
        const double peakAt = std::numbers::pi / (omega * std::sqrt(1 - damping * damping));
        const double overshoot = std::exp(-damping * std::numbers::pi / std::sqrt(1 - damping * damping));
        EXPECT_NEAR(spring.progress(peakAt), 1 + overshoot, 1e-6) << damping;
        EXPECT_GT(spring.progress(peakAt), spring.progress(peakAt - 0.01));
        EXPECT_GT(spring.progress(peakAt), spring.progress(peakAt + 0.01));
        EXPECT_FALSE(spring.finished(peakAt));
        EXPECT_TRUE(spring.finished(spring.playLength()));
        EXPECT_NEAR(spring.progress(spring.playLength()), 1, 1e-3);
    }
}

TEST(Animation, ACriticallyDampedSpringRisesWithoutOvershoot)
{
    // Damping 1 is the critical case: each sample below must be no lower than the one before it
    // and never above 1.
    const Animation spring = Animation::spring(0.5, 1);
    double last = 0;
    for (double t = 0.01; t < 1.5; t += 0.01) {
        const double p = spring.progress(t);
        EXPECT_GE(p, last) << t;
        EXPECT_LE(p, 1) << t;
        last = p;
    }
    // Most of the way there after one response, settled a little later.
    EXPECT_GT(spring.progress(0.5), 0.98);
    EXPECT_LT(spring.playLength(), 1);
}

} // namespace
} // namespace nocturo::ui
