#pragma once

#include <functional>
#include <memory>

#include "async/Executor.h"

namespace nocturo::platform {

// The production executor: runs on the Qt event loop of the thread that creates it (the main
// thread). Timers on every clock use a timerfd (CLOCK_REALTIME, CLOCK_BOOTTIME, CLOCK_MONOTONIC) armed
// for the earliest deadline, so an idle loop makes no system calls between firings, a wall timer
// follows a clock change, and a continuous timer counts the time the computer slept. Create it after
// the application object.
class QtExecutor final : public async::Executor {
public:
    QtExecutor();
    ~QtExecutor() override;

    void post(std::function<void()> fn) override;
    void postFromAnyThread(std::function<void()> fn) override;
    async::TimerId schedule(async::Clock clock, double deadline, std::function<void()> fn) override;
    void cancel(async::TimerId id) override;
    double now(async::Clock clock) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nocturo::platform
