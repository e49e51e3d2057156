/*
 * Keeps `state` in step with the system's notification authorization. A live instance refreshes
 * once when it is built, and again on each application-active or window-key notification. Each
 * refresh awaits the system's answer, maps it and stores it only if it differs. ask() requests
 * authorization, ignores any failure, then refreshes. A non-live instance keeps the state it was
 * given, and refresh() and ask() return at once.
 */
#include "companion/ReminderPermission.h"

#include "async/Spawn.h"
#include "platform/ApplicationEvents.h"

namespace nocturo {

using Authorization = platform::Notifications::Authorization;

ReminderPermission::ReminderPermission(
    platform::Notifications& notifications, async::NotificationCenter& center, bool live, State state)
    : live(live)
    , notifications_(notifications)
{
    if (!live) {
        this->state = state;
        return;
    }
    for (const char* name : { platform::applicationDidBecomeActive, platform::windowDidBecomeKey }) {
        observers_.push_back(
            center.addObserver(name, std::nullopt, [this](const async::Notification&) { refreshSoon(); }));
    }
    refreshSoon();
}

ReminderPermission::State ReminderPermission::map(Authorization authorization)
{
    switch (authorization) {
    case Authorization::notDetermined:
        return State::notAsked;
    case Authorization::denied:
        return State::denied;
    case Authorization::authorized:
    case Authorization::provisional:
    case Authorization::ephemeral:
        break;
    }
    // Authorized, provisional and ephemeral all break out of the switch, so all three count as
    // allowed.
    return State::allowed;
}

async::Task<void> ReminderPermission::refresh()
{
    if (!live) {
        co_return;
    }
    const State read = map(co_await notifications_.authorization());
    if (read != state.get()) {
        state = read;
    }
}

void ReminderPermission::refreshSoon()
{
    async::spawn(refresh());
}

async::Task<void> ReminderPermission::ask()
{
    if (!live) {
        co_return;
    }
    try {
        co_await notifications_.requestAuthorization();
    } catch (...) {
        // The answer shows in the refresh below; a failed request changes nothing.
    }
    co_await refresh();
}

} // namespace nocturo
