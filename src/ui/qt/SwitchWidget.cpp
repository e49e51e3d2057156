/*
 * Draws a checkable toggle as a rounded track with a white knob, which sits at the right when
 * checked and at the left when not. QAbstractButton supplies the checked state and the click
 * handling, while this widget paints that state and offers two fixed size hints.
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

SwitchWidget::SwitchWidget(QWidget* parent)
    : QAbstractButton(parent)
    , tint_(Qt::green)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchWidget::setTint(const QColor& tint)
{
    if (tint != tint_) {
        tint_ = tint;
        update();
    }
}

void SwitchWidget::setSmall(bool small)
{
    if (small != small_) {
        small_ = small;
        updateGeometry();
    }
}

QSize SwitchWidget::sizeHint() const
{
    return small_ ? QSize(32, 18) : QSize(40, 22);
}

void SwitchWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps antialiased edges inside the widget, and a radius of half the
    // height makes the track a capsule.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    QColor on = tint_;
    if (!isEnabled()) {
        // When disabled, the tint drops to 40% opacity and the knob to 150 of 255.
        on.setAlphaF(0.4f);
    }
    p.setPen(Qt::NoPen);
    // When off, the track is a faint translucent white instead of the tint.
    p.setBrush(isChecked() ? on : QColor(255, 255, 255, 50));
    p.drawRoundedRect(track, r, r);
    // The knob sits 2 pixels inside the track on each side: a 40x22 widget gives a 39x21 track and
    // a knob 17 across.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 150));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace nocturo::ui
