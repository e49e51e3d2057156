/*
 * Decides at launch whether this copy stays or leaves: settle waits for its turn, describes each
 * other running copy by location and parsed build, and asks decide for the first matching row. A
 * leaving copy posts reveal and asks to terminate; a staying copy enrolls, then quit asks the
 * others to end and forces those still running after quitWait. listen lets the staying copy react
 * to later copies.
 */
#include "app/SingleCopy.h"

#include <algorithm>
#include <limits>

#include "async/Executor.h"
#include "async/Sleep.h"

namespace nocturo {

SingleCopy::Copy::Copy(std::optional<std::string> url, const std::optional<std::string>& buildText)
    : url(std::move(url))
    , build(this->url && buildText ? parseBuild(*buildText) : 0)
{
}

std::int64_t SingleCopy::parseBuild(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return 0;
    }
    // Accumulate downwards so that the most negative value fits.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const int digit = c - '0';
        // Refuses a digit that would push value*10 - digit below the lowest int64; division
        // truncates toward zero, so the bound is exact.
        if (value < (lowest + digit) / 10) {
            return 0;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // Example: "9223372036854775808" accumulates to exactly the lowest value, which has no
        // positive form, so it is build 0; "-9223372036854775808" keeps it.
        if (value == lowest) {
            return 0;
        }
        value = -value;
    }
    return value;
}

SingleCopy::Decision SingleCopy::decide(const Copy& self, const std::vector<Copy>& others)
{
    if (others.empty()) {
        return { Action::stayAndQuitOlder, 1 };
    }
    // Example: self 5 with others {3, 4} gives row 2; {3, 7} gives row 3; {3, 5} gives row 4, so
    // the running copy of the same build stays.
    const auto olderThanSelf = [&](const Copy& other) { return other.build < self.build; };
    if (std::all_of(others.begin(), others.end(), olderThanSelf)) {
        return { Action::stayAndQuitOlder, 2 };
    }
    if (std::any_of(
            others.begin(), others.end(), [&](const Copy& other) { return other.build > self.build; })) {
        return { Action::revealAndLeave, 3 };
    }
    return { Action::revealAndLeave, 4 };
}

async::Task<bool> SingleCopy::settle(Environment environment)
{
    platform::RunningCopies& running = environment.copies;
    if (!running.applicationId()) {
        co_return false;
    }
    // Two copies started together would otherwise each see the other and both leave.
    async::Executor& executor = async::Executor::current();
    const double giveUp = executor.now(async::Clock::uptime) + turnWait;
    auto turn = running.tryTakeTurn();
    // Polls every quitStep seconds; turn stays alive in this frame through enrolling and quitting
    // the others.
    while (!turn && executor.now(async::Clock::uptime) < giveUp) {
        co_await async::sleep(quitStep, async::Clock::uptime);
        turn = running.tryTakeTurn();
    }
    std::vector<std::shared_ptr<platform::RunningApplication>> others;
    std::vector<Copy> described;
    for (auto& other : running.others()) {
        // Skips this process if it is listed among the others.
        if (other->processId() != running.processId()) {
            described.emplace_back(other->location(), other->buildText());
            others.push_back(std::move(other));
        }
    }
    const Copy self(running.location(), running.buildText());
    const Action action = decide(self, described).action;
    if (action == Action::revealAndLeave) {
        environment.broadcast.post(reveal);
        environment.terminate();
        co_return true;
    }
    running.enroll();
    co_await quit(std::move(others));
    co_return false;
}

async::Task<void> SingleCopy::quit(std::vector<std::shared_ptr<platform::RunningApplication>> copies)
{
    if (copies.empty()) {
        co_return;
    }
    for (const auto& copy : copies) {
        copy->terminate();
    }
    async::Executor& executor = async::Executor::current();
    const double deadline = executor.now(async::Clock::uptime) + quitWait;
    const auto allGone = [&copies] {
        return std::all_of(
            copies.begin(), copies.end(), [](const auto& copy) { return copy->isTerminated(); });
    };
    // Checks every quitStep seconds until all have gone or quitWait has passed, letting the loop
    // run between checks.
    while (!allGone() && executor.now(async::Clock::uptime) < deadline) {
        co_await async::sleep(quitStep, async::Clock::uptime);
    }
    for (const auto& copy : copies) {
        if (!copy->isTerminated()) {
            copy->forceTerminate();
        }
    }
}

platform::Broadcast::Token SingleCopy::listen(platform::Broadcast& broadcast, std::function<void()> handler)
{
    return broadcast.observe(reveal, std::move(handler));
}

} // namespace nocturo
