#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "async/Cancellation.h"
#include "async/Executor.h"
#include "async/Task.h"

namespace nocturo::async {

namespace detail {

// The outermost frame of a spawned task; it frees itself when the body ends.
struct RootCoroutine {
    struct promise_type {
        RootCoroutine get_return_object() noexcept
        {
            return { std::coroutine_handle<promise_type>::from_promise(*this) };
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); } // the body's errors are caught below
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T> struct SharedState {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Waiter {
        std::coroutine_handle<> handle;
        std::shared_ptr<TaskContext> task;
    };

    std::weak_ptr<TaskContext> task;
    Executor* executor = nullptr;
    std::optional<Value> value;
    std::exception_ptr error;
    bool done = false;
    bool cancelled = false;
    std::vector<Waiter> waiters;

    void complete()
    {
        done = true;
        for (auto& waiter : std::exchange(waiters, {})) {
            executor->post([waiter] {
                if (waiter.task) {
                    waiter.task->resume(waiter.handle);
                } else {
                    waiter.handle.resume();
                }
            });
        }
    }
};

// Settles the shared state however the body's frame ends: with its value, its error, or - when the
// frame is destroyed before it finished - with CancellationError, so no waiter is left hanging.
template <class T> struct Settler {
    std::weak_ptr<SharedState<T>> state;
    TaskContext* task;
    bool settled = false;

    template <class... U> void succeed(U&&... value)
    {
        settled = true;
        if (auto shared = state.lock()) {
            shared->value.emplace(std::forward<U>(value)...);
            shared->complete();
        }
    }
    void fail(std::exception_ptr error)
    {
        settled = true;
        if (auto shared = state.lock()) {
            shared->error = std::move(error);
            shared->complete();
        }
    }
    ~Settler()
    {
        task->finished();
        if (!settled) {
            fail(std::make_exception_ptr(CancellationError()));
        }
    }
};

template <class T>
RootCoroutine runShared(Task<T> body, std::weak_ptr<SharedState<T>> state, TaskContext* task)
{
    Settler<T> settler { std::move(state), task };
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
            settler.succeed();
        } else {
            settler.succeed(co_await std::move(body));
        }
    } catch (...) {
        settler.fail(std::current_exception());
    }
}

} // namespace detail

// One computation, started on a later turn and awaited by any number of callers: each `co_await`
// gets a copy of its value or rethrows its error. Copies of a SharedTask refer to the same computation.
template <class T> class SharedTask {
public:
    SharedTask() = default;

    // Starts `body` as a task of its own on a later turn of `executor`.
    static SharedTask start(Task<T> body, Executor& executor = Executor::current())
    {
        auto state = std::make_shared<detail::SharedState<T>>();
        auto task = std::make_shared<detail::TaskContext>(executor);
        state->task = task;
        state->executor = &executor;
        auto root = detail::runShared<T>(std::move(body), state, task.get());
        task->own(root.handle);
        executor.post([task, handle = root.handle] { task->resume(handle); });
        return SharedTask(std::move(state));
    }

    // Cancels the computation: its pending sleep ends at once, the operation it awaits is told, and
    // every waiter gets the outcome the body ends with (CancellationError unless it catches it).
    void cancel() const
    {
        if (state_) {
            state_->cancelled = true;
            if (auto task = state_->task.lock()) {
                task->cancel();
            }
        }
    }
    // True once the computation has ended, with a value or an error.
    bool isDone() const { return state_ && state_->done; }
    // True once cancel() has been called (whether or not the body noticed).
    bool isCancelled() const { return state_ && state_->cancelled; }
    explicit operator bool() const { return bool(state_); }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<detail::SharedState<T>> state;
            bool await_ready() const noexcept { return !state || state->done; }
            void await_suspend(std::coroutine_handle<> handle)
            {
                state->waiters.push_back({ handle, detail::TaskContext::current() });
            }
            T await_resume() const
            {
                if (!state) {
                    if constexpr (std::is_void_v<T>) {
                        return; // an empty handle has nothing to wait for
                    } else {
                        throw std::logic_error("awaited an empty SharedTask");
                    }
                }
                if (state->error) {
                    std::rethrow_exception(state->error);
                }
                if constexpr (!std::is_void_v<T>) {
                    return *state->value;
                }
            }
        };
        return Awaiter { state_ };
    }

private:
    explicit SharedTask(std::shared_ptr<detail::SharedState<T>> state)
        : state_(std::move(state))
    {
    }

    std::shared_ptr<detail::SharedState<T>> state_;
};

} // namespace nocturo::async
