#pragma once

#include <optional>

class QString;
class QWidget;

namespace nocturo::ui {

// What assistive technologies (AT-SPI through Qt's bridge) read from the rendered views: roles,
// names and hints, hidden views left out, combined elements read once, every window of the app
// (popups too) under the application, and a Press / menu Action for every button.
struct Accessibility {
    enum class Children { keep, leaf };
    enum class WindowRole { window, notification };

    // Installs the interfaces for the application object; HostingView calls it.
    static void install();
    // Marks a widget as one of the rendered views, so that the interfaces above describe it.
    static void markView(QWidget* w);
    static void setHidden(QWidget* w, bool hidden);
    static void setChildren(QWidget* w, Children children);
    // A window with a name (read before its content) and a role; readers speak a notification as it
    // shows, without it taking the focus.
    static void markWindow(QWidget* window, const QString& name, WindowRole role = WindowRole::window);
    // A text whose changes a reader should hear: read as a notification as it shows, and again each
    // time `textChanged` tells of a new text.
    static void setUpdatesFrequently(QWidget* w, bool frequent);
    // Read as expandable, and expanded or collapsed; none: neither.
    static void setExpanded(QWidget* w, std::optional<bool> expanded);
    // Read as a progress bar at this fraction of its whole (a percentage value); none: not a meter.
    static void setProgress(QWidget* w, std::optional<double> fraction);
    // Read as one picture under its name, whatever it is drawn with.
    static void setPicture(QWidget* w, bool picture);
    static void textChanged(QWidget* w);
    // Tab goes through the controls under `root` in the order they are read (their place in their
    // stacks), also those that came in later.
    static void orderTabStops(QWidget* root);
    // The Menu key and Shift+F10 on the focused widget open its context menu.
    static void openMenuFromKeyboard(QWidget* w);
};

} // namespace nocturo::ui
