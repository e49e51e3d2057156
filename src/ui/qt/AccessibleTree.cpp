#include "ui/qt/AccessibleTree.h"

#include <algorithm>
#include <limits>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ui/qt/MovieWidget.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui::accessible {

// Steps of the walk, of this file only.
static QList<QWidget*> laidOutChildren(const QWidget* w);
static bool isCombined(const QWidget* w);
static bool isLayoutOnly(const QWidget* w);
static bool isClutter(const QWidget* w);

bool isHidden(const QWidget* w)
{
    return w->property(hiddenProperty).toBool();
}

bool isPicture(const QWidget* w)
{
    if (w->property(pictureProperty).toBool()) {
        return true;
    }
    if (dynamic_cast<const ImageWidget*>(w) || dynamic_cast<const MovieWidget*>(w)) {
        return !w->accessibleName().isEmpty();
    }
    if (w->accessibleName().isEmpty() || qobject_cast<const QAbstractButton*>(w)
        || qobject_cast<const QLabel*>(w) || qobject_cast<const QLineEdit*>(w)) {
        return false;
    }
    bool pictures = false;
    for (const QWidget* inner : w->findChildren<QWidget*>()) {
        if (qobject_cast<const QLabel*>(inner) || qobject_cast<const QAbstractButton*>(inner)
            || qobject_cast<const QLineEdit*>(inner)) {
            return false;
        }
        pictures
            = pictures || dynamic_cast<const ImageWidget*>(inner) || dynamic_cast<const MovieWidget*>(inner);
    }
    return pictures;
}

// The child widgets in the order their stack lays them out: a view that came in later stands (and is
// read) where its stack put it, not after its older siblings. Other children keep their order, last.
QList<QWidget*> laidOutChildren(const QWidget* w)
{
    QList<QWidget*> kids;
    for (QObject* o : w->children()) {
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow()) {
            kids.append(c);
        }
    }
    if (const auto* box = qobject_cast<const QBoxLayout*>(w->layout())) {
        const auto place = [box](QWidget* c) {
            const int i = box->indexOf(c);
            return i < 0 ? std::numeric_limits<int>::max() : i;
        };
        std::stable_sort(
            kids.begin(), kids.end(), [&](QWidget* a, QWidget* b) { return place(a) < place(b); });
    }
    return kids;
}

QList<QWidget*> innerButtons(const QWidget* w)
{
    QList<QWidget*> out;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->isWindow() && !isHidden(b) && b->property(viewProperty).toBool()) {
            out.append(b);
        }
    }
    return out;
}

bool isCombined(const QWidget* w)
{
    return w->property(leafProperty).toBool() && !qobject_cast<const QAbstractButton*>(w) && !isPicture(w);
}

// A box that only lays views out (a stack, a frame, a scroll area and its viewport): no name, no role,
// no state of its own. Readers meet its views in its place, as if they stood in its parent.
bool isLayoutOnly(const QWidget* w)
{
    if (w->isWindow() || !w->accessibleName().isEmpty() || w->property(leafProperty).toBool()
        || w->property(frequentProperty).toBool() || w->property(expandedProperty).isValid()
        || w->property(progressProperty).isValid() || isPicture(w) || w->focusPolicy() != Qt::NoFocus) {
        return false;
    }
    if (qobject_cast<const QAbstractScrollArea*>(w)
        || w->objectName() == QLatin1String("qt_scrollarea_viewport")) {
        return true;
    }
    return w->property(viewProperty).toBool()
        && QString::fromLatin1(w->metaObject()->className()) == QLatin1String("QWidget");
}

// Unnamed shapes and drawn decorations (a border over its view): nothing to read or press.
bool isClutter(const QWidget* w)
{
    if (!w->accessibleName().isEmpty() || qobject_cast<const QAbstractButton*>(w)
        || qobject_cast<const QLabel*>(w) || w->property(leafProperty).toBool()
        || w->focusPolicy() != Qt::NoFocus) {
        return false;
    }
    return !qobject_cast<const QLineEdit*>(w) && readableChildren(w).isEmpty();
}

QList<QWidget*> readableChildren(const QWidget* w)
{
    if (isPicture(w) || qobject_cast<const QAbstractButton*>(w)) {
        return {};
    }
    if (w->property(leafProperty).toBool()) {
        return innerButtons(w);
    }
    if (const auto* scroll = qobject_cast<const QAbstractScrollArea*>(w)) {
        // Its content; the bars scroll along as the focus moves.
        return readableChildren(scroll->viewport());
    }
    QList<QWidget*> out;
    for (QWidget* c : laidOutChildren(w)) {
        if (isHidden(c)) {
            continue;
        }
        if (isLayoutOnly(c)) {
            if (!c->isHidden()) {
                out.append(readableChildren(c));
            }
        } else if (!isClutter(c)) {
            out.append(c);
        }
    }
    return out;
}

QAccessibleInterface* readableParent(const QWidget* w)
{
    if (w->isWindow()) {
        return QAccessible::queryAccessibleInterface(qApp);
    }
    QWidget* p = w->parentWidget();
    while (p && !p->isWindow() && isLayoutOnly(p)) {
        p = p->parentWidget();
    }
    // Inside a combined element, the element.
    for (QWidget* above = p; above && !above->isWindow(); above = above->parentWidget()) {
        if (isCombined(above)) {
            p = above;
        }
    }
    return QAccessible::queryAccessibleInterface(p ? static_cast<QObject*>(p) : qApp);
}

void collectTabStops(const QWidget* w, QList<QWidget*>& stops)
{
    for (QWidget* c : laidOutChildren(w)) {
        if (c->focusPolicy() & Qt::TabFocus) {
            stops.append(c);
        }
        collectTabStops(c, stops);
    }
}

} // namespace nocturo::ui::accessible
