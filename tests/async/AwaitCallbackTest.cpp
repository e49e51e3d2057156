// Built with the project's compiler (g++ 12 in CI), whose coroutine lowering once destroyed a
// by-value capture of the start function twice; every ending must destroy each copy exactly once.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "async/Continuation.h"
#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "async/Task.h"

namespace nocturo::async {
namespace {

struct Counts {
    int made = 0;
    int gone = 0;
};

// A capture that counts its constructions (copies and moves too) and destructions.
struct Counted {
    explicit Counted(Counts& counts)
        : counts(&counts)
    {
        ++counts.made;
    }
    Counted(const Counted& other)
        : counts(other.counts)
    {
        ++counts->made;
    }
    Counted(Counted&& other) noexcept
        : counts(other.counts)
    {
        ++counts->made;
    }
    Counted& operator=(const Counted&) = delete;
    ~Counted() { ++counts->gone; }
    Counts* counts;
};

enum class Ending { resumed, failed, cancelled, dropped };

Task<void> await(Counts* counts, std::shared_ptr<Continuation<int>>* slot, std::string* outcome)
{
    auto start = [counted = Counted(*counts), slot](Continuation<int> done) -> CancelFunction {
        *slot = std::make_shared<Continuation<int>>(done);
        return [counted, slot] {
            if (*slot) {
                (*slot)->fail(std::make_exception_ptr(CancellationError()));
            }
        };
    };
    try {
        *outcome = std::to_string(co_await awaitCallback<int>(start));
    } catch (const CancellationError&) {
        *outcome = "cancelled";
    } catch (const std::exception& error) {
        *outcome = error.what();
    }
}

TEST(AwaitCallback, CapturesAreDestroyedOnceWhateverTheEnding)
{
    struct Row {
        Ending ending;
        const char* outcome;
    };
    for (const Row& row : { Row { Ending::resumed, "7" }, Row { Ending::failed, "refused" },
             Row { Ending::cancelled, "cancelled" }, Row { Ending::dropped, "" } }) {
        SCOPED_TRACE(row.outcome);
        Counts counts;
        std::string outcome;
        {
            ManualExecutor executor;
            ExecutorScope scope(executor);
            std::shared_ptr<Continuation<int>> continuation;
            TaskHandle handle = spawn(await(&counts, &continuation, &outcome));
            executor.runUntilIdle();
            ASSERT_TRUE(continuation);
            EXPECT_GT(counts.made, counts.gone); // the start function and its cancel hook hold copies
            switch (row.ending) {
            case Ending::resumed:
                continuation->resume(7);
                break;
            case Ending::failed:
                continuation->fail(std::make_exception_ptr(std::runtime_error("refused")));
                break;
            case Ending::cancelled:
                handle.cancel();
                break;
            case Ending::dropped:
                continuation.reset();
                break;
            }
            continuation.reset();
            executor.runUntilIdle();
        }
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_GT(counts.made, 0);
        EXPECT_EQ(counts.gone, counts.made);
    }
}

// The shape that compiler mishandles, a lambda temporary inside the co_await, does not compile.
template <class F>
concept TakesTemporary = requires(F start)
{
    awaitCallback<int>(std::move(start));
};
template <class F>
concept TakesNamed = requires(F& start)
{
    awaitCallback<int>(start);
};
using Start = decltype([](Continuation<int>) -> CancelFunction { return {}; });
static_assert(TakesNamed<Start> && !TakesTemporary<Start>);

} // namespace
} // namespace nocturo::async
