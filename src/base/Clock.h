#pragma once

// The three clocks the application reads, behind one interface so tests can drive time.

#include <chrono>

namespace nocturo::base {

using Duration = std::chrono::nanoseconds;
/// A wall-clock instant (UTC); it can jump when the user or the network sets the clock.
using WallTime = std::chrono::sys_time<Duration>;

namespace detail {
struct ContinuousTag;
struct UptimeTag;
} // namespace detail

/// A steady clock of the system; Tag tells which one, so their time points do not mix.
template <typename Tag> struct MonotonicClock {
    using rep = Duration::rep;
    using period = Duration::period;
    using duration = Duration;
    using time_point = std::chrono::time_point<MonotonicClock, Duration>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

/// Monotonic time that keeps counting while the computer sleeps (for waits like "poll every 30 s").
using ContinuousClock = MonotonicClock<detail::ContinuousTag>;
/// Monotonic time that stands still while the computer sleeps.
using UptimeClock = MonotonicClock<detail::UptimeTag>;

template <> ContinuousClock::time_point ContinuousClock::now() noexcept;
template <> UptimeClock::time_point UptimeClock::now() noexcept;

using ContinuousTime = ContinuousClock::time_point;
using UptimeTime = UptimeClock::time_point;

/// Source of the current time; production code takes a Clock& so tests can inject ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual ContinuousTime continuousNow() const = 0;
    virtual UptimeTime uptimeNow() const = 0;
};

/// The real clocks of the system.
class SystemClock final : public Clock {
public:
    WallTime now() const override;
    ContinuousTime continuousNow() const override { return ContinuousClock::now(); }
    UptimeTime uptimeNow() const override { return UptimeClock::now(); }

    /// One shared instance for code that is not handed a clock.
    static SystemClock& shared();
};

} // namespace nocturo::base
