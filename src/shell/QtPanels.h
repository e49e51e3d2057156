#pragma once

#include <functional>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "ui/Panels.h"

namespace nocturo::ui {

// Cards as frameless, translucent, always-on-top tool windows that never take focus.
class QtPanels final : public Panels {
public:
    // `trayIcon` tells where the tray icon is (an empty rectangle when unknown).
    explicit QtPanels(std::function<QRect()> trayIcon = {});

    std::shared_ptr<Panel> showNearMenuBar(View content, double width, double height) override;

    // Where a card goes: under the icon with its right edge at most at the icon's (above it when the
    // tray is at the bottom), kept inside `area`; without an icon, 16 points in from the right edge
    // and 6 from the edge of `area` where the desktop's bar is on the `whole` screen (the top one when
    // neither edge has a bar).
    static QPoint placement(QRect icon, QSize card, QRect area, QRect whole = {});

private:
    std::function<QRect()> trayIcon_;
};

} // namespace nocturo::ui
