#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include "platform/StatusItem.h"
#include "ui/View.h"

class QFileSystemWatcher;
class QSystemTrayIcon;

namespace nocturo::ui {

class HostingView;
class PopoverWindow;
class XEmbedTrayIcon;

// The tray icon (a moon with stars) and its frameless popover showing a view tree.
class TrayStatusItem : public platform::StatusItem {
public:
    struct Options {
        std::string title = "Nocturo";
        int installAttempts = 5; // tries in all while no tray is available
        std::function<void()> gaveUp; // called once the last try found no tray
        // Called once the tray has taken the icon in and tells its place (or after a short wait, from a
        // tray that tells none), so what points at the icon is placed by it.
        std::function<void()> placed;
        int retryIntervalMs = 2000;
        // Docked by the X tray protocol instead of a StatusNotifierItem (see XEmbedTrayIcon).
        bool xembed = false;
        // The popover is a window the window manager manages, which it is asked to focus, rather than
        // one put on screen past it that takes the X focus itself: a compositor that gives the keyboard
        // only to the X windows it manages (GNOME's, KWin's) would never let it hear Escape, nor tell it
        // of a click in the window that kept the keyboard.
        bool managedPopover = false;
        // Calls the handler for each click the desktop reports outside the application's windows, for
        // as long as the returned monitor is kept (nothing where it reports none). The open popover closes
        // at one, as it does when it loses the focus or at Escape.
        std::function<std::shared_ptr<void>(std::function<void()>)> clicksElsewhere;
        // Whether the bar that holds the tray is dark (the moon is then drawn light, else dark), asked
        // again whenever a file in one of `themeFolders` changes.
        std::function<bool()> barIsDark;
        std::vector<std::string> themeFolders;
    };

    TrayStatusItem(std::function<View()> body, Options options);
    explicit TrayStatusItem(std::function<View()> body)
        : TrayStatusItem(std::move(body), Options {})
    {
    }
    ~TrayStatusItem() override;

    void install() override;
    bool isInstalled() const override;
    void openPopover() override { openPopover(false); }
    // Opens the popover with the focus on its first control; a keyboard user sees where it is.
    void openPopover(bool fromKeyboard);
    void closePopover() override;
    bool isPopoverOpen() const override;

    // Whether the tray host lets a keyboard user reach the icon: a StatusNotifierItem host does; an icon
    // docked by the X tray protocol (ours, or Qt's own where no such host is registered) is a window
    // that only takes clicks.
    bool reachableByKeyboard() const;

    // How many times install() has asked for the tray so far.
    int installAttempts() const { return attempts_; }

    // Where the icon is on the desktop; empty while the tray has not taken it in yet.
    QRect iconGeometry() const;

    // The popover's content, to observe models with.
    HostingView& content();
    // The icon, unless it is docked by the X tray protocol.
    QSystemTrayIcon& trayIcon() { return *tray_; }
    QWidget& popover();

    // The clear band around the popover's card that its shadow falls on, inside its window: no wider
    // than the card's own distance from the screen's side and from the bar, so the window stays on the
    // work area (a window manager would move a managed one there); the shadow's faint ends are cut.
    // Under a bar at the top; above one at the bottom the narrow band is the lower one.
    static constexpr QMargins shadowMargins { 16, 6, 16, 24 };
    static constexpr QMargins shadowMarginsAboveBar { 16, 24, 16, 6 };
    // How long the popover stays after a click elsewhere or the focus leaving it, so a click on the icon,
    // which the desktop may also tell as one elsewhere, closes it once rather than closing and reopening.
    static constexpr int closeDelayMs = 300;
    // Where the popover's card goes: centred under the icon and kept on the screen's work area `screen`
    // (above the icon when the tray sits at the bottom). Without icon geometry (a tray host that tells none)
    // the tray is in the desktop's bar: at the right end of the edge where the bar takes more of the `whole`
    // screen, the top one when neither does.
    static QPoint anchor(QRect icon, QSize popover, QRect screen, QRect whole = {});
    // The moon with stars for a dark bar, or drawn dark for a light one: the project's artwork when
    // present, else drawn.
    static QIcon moonIcon(bool darkBar = true);
    // Whether the moon is now drawn for a dark bar.
    bool moonOnDarkBar() const { return darkBar_; }

private:
    void tryInstall();
    void toggle();
    // The popover went away by the user's working elsewhere (a click outside it, the focus leaving it).
    void closedElsewhere();
    // Draws the moon for the bar's colours as they are now.
    void followBar();
    // Qt's icon where it is docked by the X tray protocol.
    static QWidget* qtXEmbedIcon();

    Options options_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<XEmbedTrayIcon> docked_;
    std::unique_ptr<PopoverWindow> popover_;
    QTimer retry_;
    QTimer placing_; // asks where the icon went until the tray tells
    int placingTries_ = 0;
    int attempts_ = 0;
    std::shared_ptr<void> clicks_; // while the popover is open
    bool darkBar_ = true;
    std::unique_ptr<QFileSystemWatcher> themes_;
    QTimer closing_; // the popover closes when it runs out, after a click elsewhere
};

} // namespace nocturo::ui
