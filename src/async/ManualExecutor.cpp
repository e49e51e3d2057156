/*
 * Implements a test executor whose clocks move only when told: posts sit in a deque, cross-thread
 * posts wait in a mutex-guarded inbox that is merged into the deque on each turn, and timers live
 * in an id-ordered map. runUntilIdle alternates posts and due timers, giving posts priority, while
 * advance and suspendSystem step the clocks timer by timer through moveClocks so each firing sees
 * its own deadline time.
 */
#include "async/ManualExecutor.h"

#include <limits>
#include <utility>

namespace nocturo::async {

namespace {
std::size_t index(Clock clock)
{
    return static_cast<std::size_t>(clock);
}
} // namespace

ManualExecutor::ManualExecutor(double wall)
    : clocks_ { wall, 1000.0, 1000.0 }
{
}

ManualExecutor::~ManualExecutor()
{
    destroyTasks();
    // Dropping queued work can release more work (frames posting on the way out); repeat until empty.
    while (!posts_.empty() || !timers_.empty() || pendingInbox()) {
        // Moving the queues into locals lets the callables be destroyed at the end of each pass,
        // while anything their destructors post lands in the emptied members for the next pass.
        auto posts = std::move(posts_);
        posts_.clear();
        auto timers = std::move(timers_);
        timers_.clear();
        std::vector<std::function<void()>> inbox;
        {
            std::lock_guard lock(inboxMutex_);
            inbox.swap(inbox_);
        }
    }
}

bool ManualExecutor::pendingInbox() const
{
    std::lock_guard lock(inboxMutex_);
    return !inbox_.empty();
}

void ManualExecutor::post(std::function<void()> fn)
{
    posts_.push_back(std::move(fn));
}

void ManualExecutor::postFromAnyThread(std::function<void()> fn)
{
    std::lock_guard lock(inboxMutex_);
    inbox_.push_back(std::move(fn));
}

TimerId ManualExecutor::schedule(Clock clock, double deadline, std::function<void()> fn)
{
    const TimerId id = nextId_++;
    timers_.emplace(id, Timer { clock, deadline, std::move(fn) });
    return id;
}

void ManualExecutor::cancel(TimerId id)
{
    // Moved out before erasing: the callback's destructor may re-enter (cancel or schedule).
    auto found = timers_.find(id);
    if (found != timers_.end()) {
        auto fn = std::move(found->second.fn);
        timers_.erase(found);
    }
}

double ManualExecutor::now(Clock clock) const
{
    return clocks_[index(clock)];
}

void ManualExecutor::drainInbox()
{
    std::vector<std::function<void()>> inbox;
    {
        std::lock_guard lock(inboxMutex_);
        inbox.swap(inbox_);
    }
    // Inbox work queues behind posts already made on the main thread.
    for (auto& fn : inbox) {
        posts_.push_back(std::move(fn));
    }
}

bool ManualExecutor::runOnePost()
{
    drainInbox();
    if (posts_.empty()) {
        return false;
    }
    auto fn = std::move(posts_.front());
    posts_.pop_front();
    fn();
    return true;
}

// Fires the timer that became due first (the furthest past its deadline; ties by creation order).
bool ManualExecutor::fireOneDueTimer()
{
    auto best = timers_.end();
    double bestLateness = -1;
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        const double lateness = now(it->second.clock) - it->second.deadline;
        // Lateness is compared across clocks: a wall timer 5 s overdue fires before a continuous
        // one 2 s overdue, and with equal lateness the strict comparison keeps the lower id.
        if (lateness >= 0 && lateness > bestLateness) {
            best = it;
            bestLateness = lateness;
        }
    }
    if (best == timers_.end()) {
        return false;
    }
    // Moved out and erased before the call so the callback can schedule or cancel timers without
    // invalidating the iterator.
    auto fn = std::move(best->second.fn);
    timers_.erase(best);
    fn();
    return true;
}

std::size_t ManualExecutor::runUntilIdle()
{
    std::size_t turns = 0;
    while (runOnePost() || fireOneDueTimer()) {
        ++turns;
    }
    return turns;
}

void ManualExecutor::moveClocks(double seconds, bool uptimeMoves)
{
    double left = seconds > 0 ? seconds : 0;
    runUntilIdle();
    for (;;) {
        // The next timer to fall due while the clocks move, if it falls within what is left.
        double step = std::numeric_limits<double>::infinity();
        for (const auto& [id, timer] : timers_) {
            // While suspended the uptime clock stands still, so its timers cannot limit the step.
            if (timer.clock == Clock::uptime && !uptimeMoves) {
                continue;
            }
            const double wait = timer.deadline - now(timer.clock);
            if (wait < step) {
                step = wait;
            }
        }
        // Also covers having no timers (an infinite step): the clocks then move by all that is
        // left.
        if (!(step <= left)) {
            step = left;
        }
        // An overdue timer gives a negative wait; moving by zero lets it fire.
        if (step < 0) {
            step = 0;
        }
        clocks_[index(Clock::wall)] += step;
        clocks_[index(Clock::continuous)] += step;
        if (uptimeMoves) {
            clocks_[index(Clock::uptime)] += step;
        }
        left -= step;
        const bool fired = fireOneDueTimer();
        runUntilIdle();
        // advance(10) with timers due in 3 and 8 steps 3, then 5, then the remaining 2 with
        // nothing fired, and returns.
        if (!fired && left <= 0) {
            return;
        }
    }
}

void ManualExecutor::advance(double seconds)
{
    moveClocks(seconds, true);
}

void ManualExecutor::suspendSystem(double seconds)
{
    moveClocks(seconds, false);
}

void ManualExecutor::setWall(double wall)
{
    clocks_[index(Clock::wall)] = wall;
}

std::size_t ManualExecutor::pendingPosts() const
{
    std::lock_guard lock(inboxMutex_);
    return posts_.size() + inbox_.size();
}

std::size_t ManualExecutor::pendingTimers() const
{
    return timers_.size();
}

} // namespace nocturo::async
