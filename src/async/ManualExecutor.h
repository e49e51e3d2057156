#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "async/Executor.h"

namespace nocturo::async {

// An executor with virtual time for tests: nothing runs until the test turns the loop.
class ManualExecutor final : public Executor {
public:
    // Starts the wall clock at `wall` (seconds since the epoch); the monotonic clocks start at 1000.
    explicit ManualExecutor(double wall = 1767225600.0);
    ~ManualExecutor() override;

    void post(std::function<void()> fn) override;
    void postFromAnyThread(std::function<void()> fn) override;
    TimerId schedule(Clock clock, double deadline, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    double now(Clock clock) const override;

    // Runs posted work and timers already due until nothing is left to run now. Returns the turns run.
    std::size_t runUntilIdle();
    // Moves all three clocks forward by `seconds`, firing timers in time order and running the posts
    // each one causes before the next fires.
    void advance(double seconds);
    // Like advance, but the computer "sleeps": wall and continuous move, uptime does not.
    void suspendSystem(double seconds);
    // Jumps the wall clock to `wall` (either way) without moving the monotonic clocks; wall timers that
    // become due run on the next runUntilIdle.
    void setWall(double wall);

    // Work waiting: posts plus pending timers.
    std::size_t pendingPosts() const;
    std::size_t pendingTimers() const;

private:
    struct Timer {
        Clock clock;
        double deadline;
        std::function<void()> fn;
    };
    bool runOnePost();
    bool fireOneDueTimer();
    void moveClocks(double seconds, bool uptimeMoves);
    void drainInbox();
    bool pendingInbox() const;

    double clocks_[3];
    std::deque<std::function<void()>> posts_;
    std::map<TimerId, Timer> timers_; // ids grow, so map order is creation order for ties
    TimerId nextId_ = 1;
    mutable std::mutex inboxMutex_;
    std::vector<std::function<void()>> inbox_;
};

} // namespace nocturo::async
