/*
 * Reads POSIX clocks into the nanosecond Duration: boot-time for continuous instants, monotonic
 * for uptime, real-time for wall time.
 */
#include "base/Clock.h"

#include <time.h>

namespace nocturo::base {

namespace {

Duration read(clockid_t id) noexcept
{
    timespec ts {};
    clock_gettime(id, &ts);
    // The seconds and the nanosecond remainder are summed, so tv_sec 2 with tv_nsec 5 gives
    // 2000000005 ns.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

// CLOCK_BOOTTIME includes suspended time; CLOCK_MONOTONIC does not.
template <> ContinuousClock::time_point ContinuousClock::now() noexcept
{
    return time_point(read(CLOCK_BOOTTIME));
}

template <> UptimeClock::time_point UptimeClock::now() noexcept
{
    return time_point(read(CLOCK_MONOTONIC));
}

WallTime SystemClock::now() const
{
    return WallTime(read(CLOCK_REALTIME));
}

SystemClock& SystemClock::shared()
{
    // Built once on first call and shared by every caller.
    static SystemClock clock;
    return clock;
}

} // namespace nocturo::base
