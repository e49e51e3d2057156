/*
 * A button that the Tab key can focus but a click does not, and whose only drawing of its own is a
 * faint dark wash while it is held down.
 */
#include "ui/qt/Widgets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "ui/qt/BitmapImage.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/SymbolPainter.h"

namespace nocturo::ui {

ButtonWidget::ButtonWidget(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ButtonWidget::paintEvent(QPaintEvent*)
{
    // Black at alpha 40 of 255 covers the whole rectangle only while pressed, so the button adds
    // no visible fill when it is idle.
    if (isDown()) {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 40));
    }
}

bool ButtonWidget::hitButton(const QPoint& pos) const
{
    // Any point within the rectangle counts as a hit.
    return rect().contains(pos);
}

} // namespace nocturo::ui
