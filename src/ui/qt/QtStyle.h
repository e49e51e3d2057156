#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "ui/View.h"

namespace nocturo::ui {

inline QColor toQColor(const Color& c)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
        static_cast<float>(c.blue), static_cast<float>(c.opacity));
}

// How a control's text and symbols look while it is disabled: faded into what lies behind them, so the
// control reads as out of reach on a dark surface and a light one alike.
inline QColor disabledLook(QColor c)
{
    c.setAlphaF(c.alphaF() * 0.4F);
    return c;
}

inline QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Sizes in the views are points; one point is drawn as one device-independent pixel.
QFont toQFont(const Font& font);

// The outline of a shape in `rect`; `inset` moves the edge inwards (inner strokes).
QPainterPath shapePath(const Shape& shape, QRectF rect, double inset = 0);

} // namespace nocturo::ui
