#pragma once

// A clock that moves only when told to, for tests.

#include "base/Clock.h"

namespace nocturo::base {

class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wall = WallTime(std::chrono::seconds(1'700'000'000)))
        : wall_(wall)
    {
    }

    WallTime now() const override { return wall_; }
    ContinuousTime continuousNow() const override { return continuous_; }
    UptimeTime uptimeNow() const override { return uptime_; }

    /// Time passes while awake: all three clocks move.
    void advance(Duration step)
    {
        wall_ += step;
        continuous_ += step;
        uptime_ += step;
    }
    /// The computer sleeps: wall and continuous time move, uptime stands still.
    void sleep(Duration step)
    {
        wall_ += step;
        continuous_ += step;
    }
    /// The wall clock is set (jumps) without time passing.
    void setWall(WallTime wall) { wall_ = wall; }

private:
    WallTime wall_;
    ContinuousTime continuous_ {};
    UptimeTime uptime_ {};
};

} // namespace nocturo::base
