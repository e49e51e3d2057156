#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

namespace nocturo::async {

namespace detail {
class TaskContext;
}

// The clocks a timer can run on, all in seconds.
enum class Clock {
    wall, // calendar time since the Unix epoch; jumps when the user or NTP sets the clock
    continuous, // monotonic and keeps counting while the computer sleeps
    uptime, // monotonic, stops while the computer sleeps
};

using TimerId = std::uint64_t;

// The main-thread run loop. Everything except postFromAnyThread must be called on the main thread.
class Executor {
public:
    Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    virtual ~Executor();

    // Runs fn on a later turn of the loop, never inline; posts run in the order they were made.
    virtual void post(std::function<void()> fn) = 0;
    // Thread-safe post: hands fn to the main thread; posts from one thread keep their order.
    virtual void postFromAnyThread(std::function<void()> fn) = 0;
    // Runs fn once `clock` reaches `deadline` (an absolute reading of that clock). Returns an id for
    // cancel().
    virtual TimerId schedule(Clock clock, double deadline, std::function<void()> fn) = 0;
    // Drops a pending timer; an unknown or already fired id is ignored.
    virtual void cancel(TimerId id) = 0;
    // The current reading of `clock`, in seconds.
    virtual double now(Clock clock) const = 0;

    // Schedules fn `seconds` from now on `clock` (negative and NaN count as 0).
    TimerId after(double seconds, Clock clock, std::function<void()> fn);

    // The executor installed by the innermost live ExecutorScope; aborts when there is none.
    static Executor& current();
    // Same, or nullptr when none is installed.
    static Executor* currentOrNull();

    // Task bookkeeping (used by the task runtime): every live task is known to its executor so that
    // tearing the executor down frees the frames of tasks that can no longer run.
    void adopt(detail::TaskContext* task);
    void release(detail::TaskContext* task);

protected:
    // Destroys every task still alive. Implementations call this first in their destructor, before
    // dropping their queues, because a task's frame may hold references into them.
    void destroyTasks();

private:
    std::unordered_set<detail::TaskContext*> tasks_;
};

// Installs an executor as Executor::current() for its lifetime (main() and test fixtures).
class ExecutorScope {
public:
    explicit ExecutorScope(Executor& executor);
    ~ExecutorScope();
    ExecutorScope(const ExecutorScope&) = delete;
    ExecutorScope& operator=(const ExecutorScope&) = delete;

private:
    Executor* previous_;
};

} // namespace nocturo::async
