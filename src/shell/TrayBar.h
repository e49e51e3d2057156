#pragma once

#include <QPoint>
#include <QRect>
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

} // namespace nocturo::ui
