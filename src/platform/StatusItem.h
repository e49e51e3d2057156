#pragma once

namespace nocturo::platform {

// The application's place in the menu bar: an icon in the system tray that opens a popover with the
// application's content under it. Everything runs on the main thread.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Puts the icon in the tray. A tray that is not there yet (the session is still starting) is asked
    // again a few times before the icon gives up.
    virtual void install() = 0;
    virtual bool isInstalled() const = 0;

    // The popover also opens and closes from the icon, and closes on Escape or a click outside it.
    virtual void openPopover() = 0;
    virtual void closePopover() = 0;
    virtual bool isPopoverOpen() const = 0;
};

} // namespace nocturo::platform
