/*
 * Passes a mouse press that reaches the widget itself down through its stacked child layers, top
 * first, starting below the layer the point fell on. The first widget whose handler accepts the
 * press is kept in pressed_. The following move and release events then go to it, and to nothing
 * else. deliver() calls each handler directly and walks up the parents, as Qt's propagation does.
 * The walk stops at this widget or at any widget that blocks propagation.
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

void LayersWidget::mousePressEvent(QMouseEvent* event)
{
    // A new press forgets the previous target.
    pressed_ = nullptr;
    event->setAccepted(passDown(event));
}

void LayersWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->setAccepted(passDown(event));
}

void LayersWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A move with no accepted press is left unaccepted and goes on up.
    event->setAccepted(pressed_ && deliver(pressed_, event));
}

void LayersWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // exchange ends the grab before delivering. QPointer turns a target deleted since the press
    // into null.
    const QPointer<QWidget> target = std::exchange(pressed_, nullptr);
    event->setAccepted(target && deliver(target, event));
}

bool LayersWidget::passDown(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    QWidget* hit = childAt(at);
    // This climbs from the deepest child under the point to the direct child (the layer) that
    // holds it.
    while (hit && hit->parentWidget() != this) {
        hit = hit->parentWidget();
    }
    // Children are listed bottom to top; the layers below the one the press fell on, top first.
    const QObjectList& layers = children();
    auto below = std::find(layers.rbegin(), layers.rend(), hit);
    // When the point is on no layer, or on a widget that is not one, the search starts from the
    // topmost layer; otherwise it starts just below the hit one.
    below = below == layers.rend() ? layers.rbegin() : std::next(below);
    for (; below != layers.rend(); ++below) {
        auto* layer = qobject_cast<QWidget*>(*below);
        if (!layer || layer->isHidden() || layer->testAttribute(Qt::WA_TransparentForMouseEvents)
            || !layer->geometry().contains(at)) {
            continue;
        }
        const QPoint inside = layer->mapFromParent(at);
        // A null result means the point lies on the layer itself.
        QWidget* target = layer->childAt(inside);
        // If nothing up the chain from the target takes the event, the next layer down is tried.
        if (deliver(target ? target : layer, event)) {
            if (event->type() == QEvent::MouseButtonPress) {
                pressed_ = target ? target : layer;
            }
            return true;
        }
    }
    return false;
}

bool LayersWidget::deliver(QWidget* target, QMouseEvent* event)
{
    // Straight to each widget's handler: the application's delivery would bring the event back up here.
    for (QWidget* w = target; w && w != this; w = w->parentWidget()) {
        // Each widget on the way up gets the position in its own coordinates.
        const QPointF local = w->mapFrom(this, event->position());
        QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(),
            event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
        // Taken unless the handler ignores it, as the application delivers it.
        copy.setAccepted(true);
        if (static_cast<QObject*>(w)->event(&copy) && copy.isAccepted()) {
            return true;
        }
        // The walk stops at widgets that refuse propagation, as Qt's delivery does.
        if (w->testAttribute(Qt::WA_NoMousePropagation)) {
            return false;
        }
    }
    return false;
}

} // namespace nocturo::ui
