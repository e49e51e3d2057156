#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSize>

namespace nocturo::ui {

// Where the desktop's bar (and with it the tray) is when the tray tells no icon position: on the edge
// where the bar takes more of the `whole` screen than the work area `area` leaves, the top one when
// neither does (or the screen is not known).
inline bool trayBarAtBottom(QRect area, QRect whole)
{
    return !whole.isEmpty() && whole.bottom() - area.bottom() > area.top() - whole.top();
}

// Where a window of `size` stands by that bar with no icon to follow: at the right, 16 in from the
// edge and 6 clear of the bar.
inline QPoint byTheTrayBar(QSize size, QRect area, QRect whole)
{
    constexpr int side = 16;
    constexpr int gap = 6;
    return { area.right() + 1 - side - size.width(),
        trayBarAtBottom(area, whole) ? area.bottom() + 1 - gap - size.height() : area.top() + gap };
}

// The screen showing the tray icon at `icon`, else the primary one; none without any screen.
inline QScreen* screenOf(QRect icon)
{
    QScreen* screen = nullptr;
    if (!icon.isEmpty()) {
        screen = QGuiApplication::screenAt(icon.center());
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen && !QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().front();
    }
    return screen;
}

} // namespace nocturo::ui
