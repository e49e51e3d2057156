#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/MenuBarHint.h"
#include "async/Task.h"
#include "companion/Feed.h"
#include "companion/Updates.h"
#include "desktop/DesktopPip.h"
#include "platform/Broadcast.h"
#include "platform/RunningCopies.h"
#include "platform/Updater.h"
#include "ui/Panels.h"

namespace nocturo {

// Makes the long-lived objects of the application and runs its launch sequence.
class AppDelegate {
public:
    static constexpr const char* welcomedKey = "welcomedMenuBar.v1";
    static constexpr const char* welcomeText
        = "Nocturo lives in your tray. Click the moon in the tray to sign in.";
    // Where the tray's moon takes only clicks, the keyboard's way in is a second launch.
    static constexpr const char* welcomeKeyboardText
        = "Nocturo lives in your tray. Click the moon in the tray "
          "to sign in, or start Nocturo again to open it from the "
          "keyboard.";
    static constexpr const char* alreadyRunningText
        = "Nocturo is already running. Click the moon in the tray.";
    // Where no tray shows the moon, the welcome's way in does not exist.
    static constexpr const char* noTrayText
        = "No tray shows Nocturo's moon here. Start Nocturo again to open it.";

    // Everything must outlive the delegate.
    struct Services {
        Feed::Services feed;
        ui::Panels& panels;
        platform::RunningCopies& copies;
        platform::Broadcast& broadcast;
        // Asks the application to quit, the normal way.
        std::function<void()> terminate;
        std::unique_ptr<platform::Updater> updater;
        // Raises the application so that the updater's own window is seen.
        std::function<void()> bringToFront;
        // Where the desktop mascot lives; none: it never shows.
        DesktopPip::Desktop* desktop = nullptr;
        // Where no tray shows the icon, or the tray gives the keyboard no way to it, opens the popover on
        // its own and answers true, so that a second launch reaches it; none or false: the "already
        // running" note shows instead.
        std::function<bool()> openPopoverWithoutTray;
        // The first launch's welcome waits for the tray's answer (trayPlaced or trayMissing), so that it
        // points at a moon that is there, beside it; false: it shows at once.
        bool welcomeWaitsForTray = false;
    };

    // The feed starts polling at once, before the launch sequence.
    explicit AppDelegate(Services services);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // "Nocturo <version> is ready. …", the note for an update found in the background.
    static std::string updateText(const std::string& version);

    // The launch sequence, once, when the application has started.
    async::Task<void> applicationDidFinishLaunching();
    // The desktop's tray never took the icon in: on the launch that welcomed the user, says how to reach
    // Nocturo instead.
    void trayMissing();
    // The tray took the icon in and tells where it is (or tells no place): a welcome that waited shows now,
    // saying how the keyboard gets in where the tray gives it no way to the moon.
    void trayPlaced(bool reachableByKeyboard = true);

    Updates updates;
    MenuBarHint hint;
    Feed feed;
    std::unique_ptr<DesktopPip> desktopPip;
    platform::Broadcast::Token revealObserver;

private:
    DesktopPip::Services pipServices_;
    platform::Defaults& defaults_;
    platform::RunningCopies& copies_;
    platform::Broadcast& broadcast_;
    std::function<void()> terminate_;
    std::function<bool()> openPopoverWithoutTray_;
    bool welcomedNow_ = false;
    bool welcomeWaitsForTray_ = false;
    std::optional<bool> trayShown_; // what the tray answered, once it has
    bool welcomePending_ = false;
    // Handlers hold this weakly, so a handler that outlives the delegate does nothing.
    std::shared_ptr<AppDelegate*> self_;
};

} // namespace nocturo
