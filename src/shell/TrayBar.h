#pragma once

#include <QRect>

namespace nocturo::ui {

// Where the desktop's bar (and with it the tray) is when the tray tells no icon position: on the edge
// where the bar takes more of the `whole` screen than the work area `area` leaves, the top one when
// neither does (or the screen is not known).
inline bool trayBarAtBottom(QRect area, QRect whole)
{
    return !whole.isEmpty() && whole.bottom() - area.bottom() > area.top() - whole.top();
}

} // namespace nocturo::ui
