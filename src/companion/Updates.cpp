/*
 * Answers the update framework's delegate calls and drives UpdateState. start() runs the
 * controller once, points state.check at it and follows its can-check flag into state.canCheck. A
 * background find that the framework does not show itself is parked in state.ready and reported
 * through onUpdateFound; any other showing raises the application. The user's attention or the end
 * of the session clears state.ready.
 */
#include "companion/Updates.h"

#include <utility>

namespace nocturo {

#ifndef NOCTURO_SHORT_VERSION
#define NOCTURO_SHORT_VERSION ""
#endif

const std::string& UpdateState::version()
{
    static const std::string value = NOCTURO_SHORT_VERSION;
    return value;
}

// With no controller given, the idle updater stands in.
Updates::Updates(std::unique_ptr<platform::Updater> controller, std::function<void()> bringToFront)
    : controller_(controller ? std::move(controller) : platform::makeIdleUpdater())
    , bringToFront_(std::move(bringToFront))
{
}

void Updates::start()
{
    if (std::exchange(started_, true)) {
        return;
    }
    controller_->start(*this);
    state.check = [updater = controller_.get()] { updater->checkForUpdates(); };
    // The flag passed to the callback is ignored; the value is read again from the controller.
    canCheck_
        = controller_->observeCanCheck([this](bool) { state.canCheck = controller_->canCheckForUpdates(); });
}

bool Updates::supportsGentleScheduledUpdateReminders()
{
    return true;
}

bool Updates::shouldHandleShowingScheduledUpdate(bool immediateFocus)
{
    return immediateFocus;
}

void Updates::willHandleShowingUpdate(
    bool handleShowingUpdate, const std::string& displayVersion, bool userInitiated)
{
    if (!handleShowingUpdate && !userInitiated) {
        state.ready = displayVersion;
        if (onUpdateFound) {
            onUpdateFound(displayVersion);
        }
        return;
    }
    if (bringToFront_) {
        bringToFront_();
    }
}

void Updates::didGiveUserAttention()
{
    state.ready = std::nullopt;
}

void Updates::willFinishUpdateSession()
{
    state.ready = std::nullopt;
}

} // namespace nocturo
