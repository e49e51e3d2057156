#pragma once

#include <QImage>
#include <QWidget>

#include "ui/Palette.h"
#include "ui/qt/QtStyle.h"

namespace nocturo::ui {

// Accent pixels in the band just outside `control`, where its ring lies.
inline int ringPixels(const QImage& image, QWidget& window, const QWidget& control)
{
    const QRect inner(control.mapTo(&window, QPoint(0, 0)), control.size());
    const QRect outer = inner.adjusted(-4, -4, 4, 4) & image.rect();
    const QRgb accent = toQColor(Palette::accent).rgb();
    int n = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            n += !inner.contains(x, y) && image.pixel(x, y) == accent ? 1 : 0;
        }
    }
    return n;
}

} // namespace nocturo::ui
