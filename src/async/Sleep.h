#pragma once

#include "async/Executor.h"
#include "async/Task.h"

namespace nocturo::async {

// Suspends the running task for `seconds` on `clock` (negative and NaN count as 0; it still ends on a
// later turn). Cancelling the task ends the sleep at once with CancellationError, which is also thrown
// when the task was cancelled before the sleep began.
Task<void> sleep(double seconds, Clock clock = Clock::continuous);

} // namespace nocturo::async
