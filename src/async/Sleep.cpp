/*
 * Suspends the running coroutine by arming a timer on the task's executor, or on the current one
 * outside a task; the timer resumes the wait, and the returned cancel function stops the timer and
 * fails the wait with CancellationError.
 */
#include "async/Sleep.h"

#include "async/Continuation.h"

namespace nocturo::async {

Task<void> sleep(double seconds, Clock clock)
{
    checkCancellation();
    auto task = detail::TaskContext::current();
    Executor& executor = task ? task->executor() : Executor::current();
    auto arm = [&executor, seconds, clock](Continuation<void> done) -> CancelFunction {
        const TimerId timer = executor.after(seconds, clock, [done]() mutable { done.resume(); });
        return [&executor, timer, done]() mutable {
            executor.cancel(timer);
            done.fail(std::make_exception_ptr(CancellationError()));
        };
    };
    co_await awaitCallback<void>(arm);
}

} // namespace nocturo::async
