#pragma once

// Coroutines on the main thread.
//
//   async::Task<int> answer(Account& account)          // a lazy coroutine: nothing runs until awaited
//   {
//       co_await async::sleep(2.0);                     // suspends; throws CancellationError if cancelled
//       co_return co_await account.fetchNumber();       // exceptions propagate to the awaiter
//   }
//
//   async::Task<void> poll(Account& account) { int n = co_await answer(account); ... }
//   async::TaskHandle handle = async::spawn(poll(account)); // starts on a later turn, detached
//   handle.cancel();                                        // wakes a pending sleep at once
//
// Write coroutines as free functions or members taking their arguments by value: g++ 12 does not copy
// a coroutine lambda's captures into the frame.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "async/Cancellation.h"

namespace nocturo::async {

template <class T = void> class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> done) noexcept
        {
            auto next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    template <class U> void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    T result()
    {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { }
    void result()
    {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

} // namespace detail

// A lazy coroutine returning T. Await it once with `co_await std::move(task)` (or `co_await f()`);
// it runs inline in the awaiting task, shares its cancellation, and rethrows its exception there.
template <class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) noexcept
        : handle_(handle)
    {
    }
    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, {}))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    // True while the task holds a coroutine (not moved from).
    explicit operator bool() const noexcept { return bool(handle_); }

    auto operator co_await() && noexcept
    {
        struct Awaiter {
            Handle handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
            {
                handle.promise().continuation = awaiting;
                return handle;
            }
            T await_resume() { return handle.promise().result(); }
        };
        return Awaiter { handle_ };
    }

    // Gives up ownership of the frame (used by spawn).
    Handle release() noexcept { return std::exchange(handle_, {}); }

private:
    void reset() noexcept
    {
        if (handle_) {
            std::exchange(handle_, {}).destroy();
        }
    }
    Handle handle_;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

} // namespace nocturo::async
