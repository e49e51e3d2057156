#include "async/Executor.h"

#include <cmath>
#include <cstdlib>

#include "async/Cancellation.h"

namespace nocturo::async {

namespace {
Executor* installed = nullptr;
}

Executor::~Executor() = default;

TimerId Executor::after(double seconds, Clock clock, std::function<void()> fn)
{
    if (!(seconds > 0)) { // also NaN
        seconds = 0;
    }
    return schedule(clock, now(clock) + seconds, std::move(fn));
}

Executor& Executor::current()
{
    if (installed == nullptr) {
        std::abort(); // a programming error: main() and test fixtures install one
    }
    return *installed;
}

Executor* Executor::currentOrNull()
{
    return installed;
}

void Executor::adopt(detail::TaskContext* task)
{
    tasks_.insert(task);
}

void Executor::release(detail::TaskContext* task)
{
    tasks_.erase(task);
}

void Executor::destroyTasks()
{
    // Destroying one frame can free other tasks (their contexts leave the set themselves), so take
    // one at a time and keep the context alive while its frame goes.
    while (!tasks_.empty()) {
        auto* task = *tasks_.begin();
        tasks_.erase(tasks_.begin());
        auto keep = task->weak_from_this().lock();
        task->detach();
        if (keep) {
            task->destroyFrame();
        }
    }
}

ExecutorScope::ExecutorScope(Executor& executor)
    : previous_(installed)
{
    installed = &executor;
}

ExecutorScope::~ExecutorScope()
{
    installed = previous_;
}

} // namespace nocturo::async
