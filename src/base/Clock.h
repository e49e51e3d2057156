#pragma once

// The time types of the application; the executor is its source of time.

#include <chrono>

namespace nocturo::base {

using Duration = std::chrono::nanoseconds;
/// A wall-clock instant (UTC); it can jump when the user or the network sets the clock.
using WallTime = std::chrono::sys_time<Duration>;

} // namespace nocturo::base
