/*
 * Draws an eight-spoke activity spinner whose fading ring advances one spoke every 80 ms while the
 * widget is shown. The timer starts in showEvent and stops in hideEvent, so a hidden spinner does
 * not repaint. setSmall switches the size hint between 16 and 24 pixels.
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

SpinnerWidget::SpinnerWidget(QWidget* parent)
    : QWidget(parent)
{
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // The step wraps around the eight spokes.
        step_ = (step_ + 1) % 8;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpinnerWidget::setSmall(bool small)
{
    if (small == small_) {
        return;
    }
    small_ = small;
    // Tells the layout that the size hint has changed.
    updateGeometry();
}

QSize SpinnerWidget::sizeHint() const
{
    return small_ ? QSize(16, 16) : QSize(24, 24);
}

void SpinnerWidget::showEvent(QShowEvent*)
{
    timer_.start();
}

void SpinnerWidget::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void SpinnerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 8; ++i) {
        QColor color = palette().color(QPalette::WindowText);
        // The alpha depends on how far a spoke trails the step: the spoke at step_ gets 0.25 and
        // the spoke just before it gets 1.0, with the rest fading around the ring.
        color.setAlphaF(static_cast<float>(0.25 + 0.75 * ((i + 8 - step_) % 8) / 7.0));
        // Spoke width is one fifth of the radius, with a minimum of 1.5.
        p.setPen(QPen(color, std::max(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
        // Spokes are 45 degrees apart and run from 45% to 90% of the radius.
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.45,
            c + QPointF(std::cos(a), std::sin(a)) * r * 0.9);
    }
}

} // namespace nocturo::ui
