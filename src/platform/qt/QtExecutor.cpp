/*
 * Runs posted work and timers on the Qt event loop of the thread that creates it. Posted functions
 * travel as custom events to an internal receiver, which invokes them in posting order. Each timer
 * is recorded under an increasing id in one map and, by deadline, in the queue for its clock. Each
 * queue owns a timerfd set to its earliest deadline as an absolute time, and a socket notifier
 * calls fire on expiry, which runs every due callback and rearms. The destructor sets a closing
 * flag first, so work posted or scheduled during teardown is dropped.
 */
#include "platform/qt/QtExecutor.h"

#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

namespace nocturo::platform {

namespace {

// Registered once, so this type cannot clash with another custom event type.
const QEvent::Type runEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

clockid_t clockId(async::Clock clock)
{
    switch (clock) {
    case async::Clock::wall:
        return CLOCK_REALTIME;
    case async::Clock::continuous:
        return CLOCK_BOOTTIME;
    case async::Clock::uptime:
        break;
    }
    return CLOCK_MONOTONIC;
}

class RunEvent final : public QEvent {
public:
    explicit RunEvent(std::function<void()> fn)
        : QEvent(runEvent)
        , fn(std::move(fn))
    {
    }
    std::function<void()> fn;
};

// Receives the posted work; Qt keeps posted events in order and postEvent is thread-safe.
class Receiver final : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == runEvent) {
            // The function is moved out before it runs, so the event holds nothing when Qt deletes
            // it.
            auto fn = std::move(static_cast<RunEvent*>(event)->fn);
            fn();
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace

struct QtExecutor::Impl {
    struct Timer {
        async::Clock clock;
        double deadline;
        std::function<void()> fn;
    };
    // One timerfd per clock, armed for that clock's earliest deadline.
    struct Queue {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        // Ordered by deadline, then by id; ids grow with each schedule, so equal deadlines fire in
        // scheduling order.
        std::set<std::pair<double, async::TimerId>> due;
        // NaN means disarmed; since NaN equals nothing, the first arm always programs the timerfd.
        double armed = NAN;
    };

    Receiver receiver;
    std::array<Queue, 3> queues;
    std::map<async::TimerId, Timer> timers;
    async::TimerId nextId = 1;
    bool closing = false;

    Queue& queue(async::Clock clock) { return queues[static_cast<std::size_t>(clock)]; }

    void arm(async::Clock clock)
    {
        auto& q = queue(clock);
        itimerspec timer {};
        if (!q.due.empty()) {
            const double deadline = q.due.begin()->first;
            if (deadline == q.armed) {
                return;
            }
            q.armed = deadline;
            double whole = 0;
            // Splits the absolute deadline for the timerfd, e.g. 12.25 gives 12 s and 250000000
            // ns; a negative deadline is clamped to 0 so it fires at once.
            const double fraction = std::modf(deadline > 0 ? deadline : 0, &whole);
            timer.it_value.tv_sec = static_cast<time_t>(whole);
            timer.it_value.tv_nsec = static_cast<long>(fraction * 1e9);
            if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) {
                timer.it_value.tv_nsec = 1; // zero would disarm
            }
        } else {
            // An empty queue disarms the timer with the zeroed itimerspec, unless it is already
            // disarmed.
            if (std::isnan(q.armed)) {
                return;
            }
            q.armed = NAN;
        }
        ::timerfd_settime(q.fd, TFD_TIMER_ABSTIME, &timer, nullptr);
    }

    void fire(async::Clock clock, double now)
    {
        auto& q = queue(clock);
        std::uint64_t expirations = 0;
        // Reading the expiration count empties the nonblocking timerfd, so the notifier stops
        // signalling.
        while (::read(q.fd, &expirations, sizeof expirations) < 0 && errno == EINTR) { }
        // Forces the arm at the end to program the timerfd again, even for the same deadline.
        q.armed = NAN;
        // Take the due ones first: a callback may schedule or cancel timers.
        std::vector<async::TimerId> ready;
        while (!q.due.empty() && q.due.begin()->first <= now) {
            ready.push_back(q.due.begin()->second);
            q.due.erase(q.due.begin());
        }
        for (auto id : ready) {
            auto found = timers.find(id);
            // Skipped when an earlier callback in this batch cancelled it.
            if (found == timers.end()) {
                continue;
            }
            auto fn = std::move(found->second.fn);
            // Erased before the call, so cancelling this id from inside its own callback does
            // nothing.
            timers.erase(found);
            fn();
        }
        arm(clock);
    }
};

QtExecutor::QtExecutor()
    : impl_(std::make_unique<Impl>())
{
    // One queue per clock, indexed by the clock's enum value in queue().
    for (auto clock : { async::Clock::wall, async::Clock::continuous, async::Clock::uptime }) {
        auto& q = impl_->queue(clock);
        q.fd = ::timerfd_create(clockId(clock), TFD_NONBLOCK | TFD_CLOEXEC);
        q.notifier = std::make_unique<QSocketNotifier>(q.fd, QSocketNotifier::Read);
        QObject::connect(q.notifier.get(), &QSocketNotifier::activated, &impl_->receiver,
            [this, clock] { impl_->fire(clock, now(clock)); });
    }
}

QtExecutor::~QtExecutor()
{
    impl_->closing = true;
    destroyTasks();
    // Drops RunEvents still queued, so no posted function runs after the executor is gone.
    QCoreApplication::removePostedEvents(&impl_->receiver, runEvent);
    while (!impl_->timers.empty()) {
        // The callbacks are destroyed only after the map has been emptied, so anything their
        // destructors do to timers sees an empty map.
        auto timers = std::move(impl_->timers);
        impl_->timers.clear();
    }
    for (auto& q : impl_->queues) {
        // The notifier is removed before its descriptor is closed.
        q.notifier.reset();
        ::close(q.fd);
    }
}

void QtExecutor::post(std::function<void()> fn)
{
    if (impl_->closing) {
        return;
    }
    QCoreApplication::postEvent(&impl_->receiver, new RunEvent(std::move(fn)));
}

void QtExecutor::postFromAnyThread(std::function<void()> fn)
{
    QCoreApplication::postEvent(&impl_->receiver, new RunEvent(std::move(fn)));
}

async::TimerId QtExecutor::schedule(async::Clock clock, double deadline, std::function<void()> fn)
{
    const auto id = impl_->nextId++;
    // Once closing has started, an id is still returned, but the timer never fires and cancelling
    // it finds nothing.
    if (impl_->closing) {
        return id;
    }
    impl_->timers.emplace(id, Impl::Timer { clock, deadline, std::move(fn) });
    impl_->queue(clock).due.emplace(deadline, id);
    impl_->arm(clock);
    return id;
}

void QtExecutor::cancel(async::TimerId id)
{
    auto found = impl_->timers.find(id);
    if (found == impl_->timers.end()) {
        return;
    }
    const auto clock = found->second.clock;
    impl_->queue(clock).due.erase({ found->second.deadline, id });
    auto fn = std::move(found->second.fn); // destroyed after the bookkeeping is consistent
    impl_->timers.erase(found);
    impl_->arm(clock);
}

double QtExecutor::now(async::Clock clock) const
{
    timespec now {};
    ::clock_gettime(clockId(clock), &now);
    // Seconds as a double on the same clock the timerfd uses, so deadlines passed to schedule
    // compare directly with this value.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace nocturo::platform
