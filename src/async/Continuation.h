#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/Cancellation.h"
#include "async/Executor.h"

namespace nocturo::async {

template <class T> class Continuation;

namespace detail {

template <class T> struct ContinuationState : std::enable_shared_from_this<ContinuationState<T>> {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::coroutine_handle<> handle;
    std::shared_ptr<TaskContext> task; // keeps the waiting task alive until it is resumed
    Executor* executor = nullptr;
    std::optional<Value> value;
    std::exception_ptr error;
    bool settled = false;

    // First settlement wins; the waiting task resumes on a later turn.
    bool settle()
    {
        if (settled) {
            return false;
        }
        settled = true;
        if (task) {
            task->clearCancelHook();
        }
        return true;
    }
    void wake()
    {
        if (task && task->detached()) {
            return; // its executor is gone, and with it the task's frame
        }
        executor->post([self = this->shared_from_this()] {
            if (self->task) {
                self->task->resume(self->handle);
            } else {
                self->handle.resume();
            }
        });
    }
};

} // namespace detail

// The one-shot resumption of a suspended task. Copies share one state: the first resume() or fail()
// wins and later ones do nothing. Call it on the main thread; the task continues on a later turn.
// Dropping every copy without resuming frees the waiting task.
template <class T> class Continuation {
public:
    explicit Continuation(std::shared_ptr<detail::ContinuationState<T>> state)
        : state_(std::move(state))
    {
    }

    // Resumes the task with a value (Continuation<void>: resume()). Returns false when already resumed.
    template <class... U> bool resume(U&&... value)
    {
        if (!state_->settle()) {
            return false;
        }
        state_->value.emplace(std::forward<U>(value)...);
        state_->wake();
        return true;
    }
    // Resumes the task by throwing `error` at its suspension point. Returns false when already resumed.
    bool fail(std::exception_ptr error)
    {
        if (!state_->settle()) {
            return false;
        }
        state_->error = std::move(error);
        state_->wake();
        return true;
    }
    // True once resume() or fail() has been called.
    bool isResumed() const { return state_->settled; }

private:
    std::shared_ptr<detail::ContinuationState<T>> state_;
};

// What an operation's start function returns: called at most once if the awaiting task is cancelled
// while it waits (empty: the operation ignores cancellation). The operation still settles the
// continuation itself, typically with an error.
using CancelFunction = std::function<void()>;

namespace detail {

template <class T> struct CallbackAwaiter {
    std::function<CancelFunction(Continuation<T>)> start;
    ContinuationState<T>* state = nullptr; // owned by the continuation's holders while suspended

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto shared = std::make_shared<ContinuationState<T>>();
        shared->handle = handle;
        shared->task = TaskContext::current();
        shared->executor = shared->task ? &shared->task->executor() : &Executor::current();
        state = shared.get();
        CancelFunction cancel;
        try {
            cancel = start(Continuation<T>(shared));
        } catch (...) {
            shared->settled = true;
            state = nullptr;
            throw;
        }
        if (cancel && shared->task && !shared->settled) {
            shared->task->setCancelHook(std::move(cancel));
        }
    }
    T await_resume()
    {
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state->value);
        }
    }
};

} // namespace detail

// Turns a callback-style operation into something a task can co_await:
//   auto send = [&](Continuation<Reply> done) -> CancelFunction {
//       auto request = transport.start(..., [done](Reply r) mutable { done.resume(std::move(r)); });
//       return [request] { request->abort(); };
//   };
//   Reply reply = co_await awaitCallback<Reply>(send);
// `start` runs at once, inside the awaiting task; if the task is already cancelled, the returned cancel
// function runs right after start returns.
//
// `start` must be named: g++ 12 destroys the captures of a lambda written as a temporary inside a
// co_await expression one time too many, so that form does not compile here.
template <class T, class F> detail::CallbackAwaiter<T> awaitCallback(F& start)
{
    return detail::CallbackAwaiter<T> { std::function<CancelFunction(Continuation<T>)>(start) };
}
template <class T, class F>
requires(!std::is_lvalue_reference_v<F>) detail::CallbackAwaiter<T> awaitCallback(F&& start)
= delete;

} // namespace nocturo::async
