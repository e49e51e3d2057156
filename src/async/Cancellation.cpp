/*
 * Keeps a per-thread pointer to the task context being resumed, so free functions can query
 * cancellation, and implements that context's lifecycle: it registers with its executor on
 * creation, holds at most one cancel hook, and destroys an unfinished outermost frame when it
 * goes.
 */
#include "async/Cancellation.h"

#include <utility>

#include "async/Executor.h"

namespace nocturo::async {

namespace {
thread_local detail::TaskContext* runningTask = nullptr;
}

CancellationError::CancellationError()
    : std::runtime_error("The task was cancelled.")
{
}

bool isCancelled()
{
    return runningTask != nullptr && runningTask->isCancelled();
}

void checkCancellation()
{
    if (isCancelled()) {
        throw CancellationError();
    }
}

namespace detail {

TaskContext::TaskContext(Executor& executor)
    : executor_(&executor)
{
    executor.adopt(this);
}

TaskContext::~TaskContext()
{
    if (executor_ != nullptr) {
        executor_->release(this);
    }
    destroyFrame();
}

std::shared_ptr<TaskContext> TaskContext::current()
{
    return runningTask ? runningTask->shared_from_this() : nullptr;
}

void TaskContext::cancel()
{
    cancelled_ = true;
    // Moved out first: the hook usually settles the wait, which clears the hook.
    if (auto hook = std::exchange(hook_, {})) {
        hook();
    }
}

void TaskContext::setCancelHook(std::function<void()> hook)
{
    // A hook set after cancel() would never be run, so it runs at once and is not stored.
    if (cancelled_) {
        hook();
        return;
    }
    hook_ = std::move(hook);
}

void TaskContext::clearCancelHook()
{
    hook_ = {};
}

void TaskContext::resume(std::coroutine_handle<> handle)
{
    // Restoring the previous pointer keeps a nested resume from clearing the outer task.
    auto* previous = std::exchange(runningTask, this);
    handle.resume();
    runningTask = previous;
}

void TaskContext::destroyFrame()
{
    hook_ = {};
    if (auto root = std::exchange(root_, {})) {
        root.destroy();
    }
}

void TaskContext::detach()
{
    executor_ = nullptr;
}

} // namespace detail
} // namespace nocturo::async
