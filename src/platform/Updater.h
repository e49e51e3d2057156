#pragma once

#include <functional>
#include <memory>
#include <string>

#include "async/Signal.h"

namespace nocturo::platform {

// The software-update framework: it checks on its own schedule and on request, shows its own windows
// for downloading and installing, and asks the application only the user-interface questions below.
// Everything runs on the main thread.
class Updater {
public:
    // The application's side of the framework's user interface.
    class Delegate {
    public:
        virtual ~Delegate() = default;

        // Whether the application shows its own quiet notice for updates found by scheduled checks.
        virtual bool supportsGentleScheduledUpdateReminders() = 0;
        // Whether the framework shows an update found by a scheduled check itself.
        virtual bool shouldHandleShowingScheduledUpdate(bool immediateFocus) = 0;
        // The framework is about to show an update (itself or not).
        virtual void willHandleShowingUpdate(
            bool handleShowingUpdate, const std::string& displayVersion, bool userInitiated)
            = 0;
        // The user attended to the update the application announced.
        virtual void didGiveUserAttention() = 0;
        // The update session ends, installed or not.
        virtual void willFinishUpdateSession() = 0;
    };

    virtual ~Updater() = default;

    // Starts the updater at once with `delegate` as its user interface's delegate (kept by reference
    // for the updater's life).
    virtual void start(Delegate& delegate) = 0;
    // A check started by the user.
    virtual void checkForUpdates() = 0;
    // Whether a check can start now.
    virtual bool canCheckForUpdates() const = 0;
    // Reports the can-check flag now and on every change, until the subscription ends.
    [[nodiscard]] virtual async::Subscription observeCanCheck(std::function<void(bool)> fn) = 0;
};

// No update source exists for this platform yet: an updater that can never check and finds nothing.
std::unique_ptr<Updater> makeIdleUpdater();

} // namespace nocturo::platform
