#pragma once

#include "async/Executor.h"
#include "async/SharedTask.h"
#include "async/Task.h"

namespace nocturo::async {

// A detached task started by spawn(). Dropping the handle does not stop the task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(SharedTask<void> task)
        : task_(std::move(task))
    {
    }

    // Asks the task to stop: a pending sleep ends at once and the awaited operation is told.
    // Does nothing on an empty handle or a task that has ended.
    void cancel() const { task_.cancel(); }
    // True once the task has ended (normally, by an error, or by cancellation).
    bool isDone() const { return task_.isDone(); }
    bool isCancelled() const { return task_.isCancelled(); }
    explicit operator bool() const { return bool(task_); }

    // Waits for the task to end; rethrows the error it ended with. An empty handle returns at once.
    auto operator co_await() const noexcept { return task_.operator co_await(); }

private:
    SharedTask<void> task_;
};

// Starts `task` as a detached task on a later turn of `executor` (never inline).
inline TaskHandle spawn(Task<void> task, Executor& executor = Executor::current())
{
    return TaskHandle(SharedTask<void>::start(std::move(task), executor));
}

} // namespace nocturo::async
