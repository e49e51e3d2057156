#pragma once

#include <vector>

#include "async/NotificationCenter.h"
#include "async/Published.h"
#include "async/Task.h"
#include "platform/Notifications.h"

namespace nocturo {

// Mirrors whether the user allows this application's notifications, for the popover's reminders row.
class ReminderPermission : public async::Observable {
public:
    enum class State {
        unknown, // not read yet
        notAsked,
        allowed,
        denied,
    };

    // Live: reads the permission now and again whenever the application becomes active or one of its
    // windows becomes key. Not live: shows `state` and never asks the system anything.
    ReminderPermission(
        platform::Notifications& notifications, async::NotificationCenter& center, bool live, State state);

    async::Published<State> state { *this, State::unknown };
    const bool live;

    async::Task<void> refresh();
    // Starts refresh() on a later turn and returns at once.
    void refreshSoon();
    // The Allow action: asks for permission (answer and errors ignored), then refreshes.
    async::Task<void> ask();

    static State map(platform::Notifications::Authorization authorization);

private:
    platform::Notifications& notifications_;
    std::vector<async::Subscription> observers_;
};

} // namespace nocturo
