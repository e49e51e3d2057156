#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>

namespace nocturo::async {

class Executor;

// Thrown at the suspension point of a cancelled task (sleep, checkCancellation, awaitCallback's
// default cancel) so that the task unwinds.
class CancellationError : public std::runtime_error {
public:
    CancellationError();
};

// True when the task now running has been cancelled; false outside any task.
bool isCancelled();
// Throws CancellationError when the task now running has been cancelled.
void checkCancellation();

namespace detail {

// The state of one spawned (top-level) task: it owns the outermost coroutine frame, carries the
// cancellation flag and the hook of the operation the task is suspended on. Nested Task<T>s run
// inside their parent's context.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    explicit TaskContext(Executor& executor);
    ~TaskContext();
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    // The context of the task now running on this thread, or nullptr.
    static std::shared_ptr<TaskContext> current();

    Executor& executor() const { return *executor_; }
    bool isCancelled() const { return cancelled_; }
    // Marks the task cancelled and runs the pending hook, if any (at most once).
    void cancel();
    // Registers what cancel() must do while the task waits; runs it at once when already cancelled.
    void setCancelHook(std::function<void()> hook);
    void clearCancelHook();

    // Resumes `handle` (a frame of this task) with this context as the current one.
    void resume(std::coroutine_handle<> handle);

    // Takes ownership of the outermost frame; it is destroyed with the context unless it finished.
    void own(std::coroutine_handle<> root) { root_ = root; }
    void finished() { root_ = {}; }
    // Destroys an unfinished outermost frame now, dropping the pending hook (executor teardown).
    void destroyFrame();
    // Forgets the executor, which is going away; the task can no longer be resumed.
    void detach();
    bool detached() const { return executor_ == nullptr; }

private:
    Executor* executor_;
    std::coroutine_handle<> root_;
    std::function<void()> hook_;
    bool cancelled_ = false;
};

} // namespace detail
} // namespace nocturo::async
