#pragma once

#include <functional>

#include "async/Executor.h"

namespace nocturo::async {

// A handle another thread keeps to hand work to the main thread, in the order it was handed.
class MainThread {
public:
    // Take it on the main thread, before starting the other thread.
    explicit MainThread(Executor& executor = Executor::current())
        : executor_(&executor)
    {
    }

    // Thread-safe: runs fn on the main thread on a later turn.
    void post(std::function<void()> fn) const { executor_->postFromAnyThread(std::move(fn)); }

private:
    Executor* executor_;
};

} // namespace nocturo::async
