/*
 * Builds the delegate's parts from the services and runs the launch: first the single-copy check,
 * which may end the launch, then the update watch, the mascot, the second-launch listener and a
 * once-only welcome. The welcome may wait for the tray's answer, which trayMissing and trayPlaced
 * settle through trayShown_ and welcomePending_. Handlers reach the delegate only through the weak
 * self_.
 */
#include "app/AppDelegate.h"

#include "app/SingleCopy.h"

#include <utility>

namespace nocturo {

AppDelegate::AppDelegate(Services services)
    : updates(std::move(services.updater), std::move(services.bringToFront))
    , hint(services.panels, services.feed.executor)
    , feed(services.feed, nullptr, nullptr, true)
    , pipServices_ { services.feed.executor, services.feed.defaults, services.feed.center,
        services.feed.workspace, services.terminate, services.desktop }
    , defaults_(services.feed.defaults)
    , copies_(services.copies)
    , broadcast_(services.broadcast)
    , terminate_(std::move(services.terminate))
    , openPopoverWithoutTray_(std::move(services.openPopoverWithoutTray))
    , welcomeWaitsForTray_(services.welcomeWaitsForTray)
    , self_(std::make_shared<AppDelegate*>(this))
{
}

std::string AppDelegate::updateText(const std::string& version)
{
    return "Nocturo " + version + " is ready. Click the moon in the tray, then Update.";
}

async::Task<void> AppDelegate::applicationDidFinishLaunching()
{
    if (co_await SingleCopy::settle({ copies_, broadcast_, terminate_ })) {
        co_return;
    }
    const std::weak_ptr<AppDelegate*> weakSelf = self_;
    // Installed before start() so the handler is in place once updates begin.
    updates.onUpdateFound = [weakSelf](const std::string& version) {
        if (const auto self = weakSelf.lock()) {
            (*self)->hint.show(updateText(version));
        }
    };
    updates.start();
    desktopPip = std::make_unique<DesktopPip>(feed, pipServices_);
    revealObserver = SingleCopy::listen(broadcast_, [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            if (const auto open = (*self)->openPopoverWithoutTray_; open && open()) {
                return;
            }
            (*self)->hint.show(alreadyRunningText);
        }
    });
    if (!defaults_.boolean(welcomedKey)) {
        // Stored first, so a crash while showing never repeats the welcome.
        defaults_.setBoolean(welcomedKey, true);
        welcomedNow_ = true;
        // Said once the tray has answered: nothing points at a moon that may not show.
        welcomePending_ = welcomeWaitsForTray_ && !trayShown_;
        if (!welcomePending_) {
            // trayShown_ holds false only after trayMissing; an unanswered or placed tray both
            // give the plain welcome.
            hint.show(trayShown_ == false ? noTrayText : welcomeText);
        }
    }
}

void AppDelegate::trayMissing()
{
    trayShown_ = false;
    // On a launch that did not welcome, a missing tray shows nothing.
    if (welcomedNow_) {
        welcomePending_ = false;
        hint.show(noTrayText);
    }
}

void AppDelegate::trayPlaced(bool reachableByKeyboard)
{
    trayShown_ = true;
    // exchange clears the flag, so a waiting welcome shows at most once even if the tray reports
    // placement again.
    if (std::exchange(welcomePending_, false)) {
        hint.show(reachableByKeyboard ? welcomeText : welcomeKeyboardText);
    }
}

} // namespace nocturo
