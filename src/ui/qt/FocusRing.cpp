/*
 * Draws an accent-coloured ring around a button while it holds the focus, but only when that focus
 * came from the keyboard. A Tracker, a child of the button, watches the button's focus, mouse and
 * visibility events and decides whether the focus came from the keyboard. It creates a Ring on the
 * host that hostFor picks and filters every widget between the button and that host, so any move
 * re-places the ring. The Ring traces the button's outline, pushed out past its edge.
 */
#include "ui/qt/FocusRing.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>

#include "ui/Palette.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui {

namespace {

// The stroke's centre sits at reach - ringWidth / 2 = 2 px out, so it covers 1 to 3 px past the
// control: a 1 px gap, with the outer edge on the Ring widget's edge.
constexpr int reach = 3; // the gap and the ring's width, past the control's edge
constexpr double ringWidth = 2;

// The control's outline: the shape its first background fills, where it has one, else its switch
// track, else a rounded rectangle around the whole control.
std::pair<Shape, QRectF> outline(const QAbstractButton* control)
{
    // A checkable control gets the capsule before any background is looked at.
    if (control->isCheckable()) {
        return { Shape::capsule(), QRectF(control->rect()) };
    }
    if (const QLayout* layout = control->layout(); layout && layout->count() > 0) {
        // The box's geometry is in the control's coordinates, since the control's own layout
        // places it.
        if (const auto* box = dynamic_cast<const BoxWidget*>(layout->itemAt(0)->widget());
            box && !box->decorations().empty() && box->geometry().isValid()) {
            return { box->decorations().front().shape, QRectF(box->geometry()) };
        }
    }
    return { Shape::roundedRectangle(6), QRectF(control->rect()) };
}

// Grown by the ring's gap, its corners kept concentric.
Shape grown(Shape shape, double by)
{
    // Example: a corner radius of 6 grown by 2 becomes 8, which matches a rectangle grown by 2 px
    // on each side, so the ring stays parallel to the edge.
    if (shape.kind == Shape::Kind::roundedRectangle) {
        shape.cornerRadius += by;
    }
    for (double& r : shape.cornerRadii) {
        r += by;
    }
    return shape;
}

class Ring final : public QWidget {
public:
    Ring(QAbstractButton* control, QWidget* host)
        : QWidget(host)
        , control_(control)
    {
        // The ring lies above its host's other children, so clicks must pass through it, and it
        // takes no focus.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        Accessibility::setHidden(this, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!control_) {
            return;
        }
        // The Ring's origin lies reach pixels up and to the left of the control, hence the shift
        // into its coordinates.
        const auto [shape, around] = outline(control_);
        const QRectF inner = around.translated(reach, reach);
        const double off = reach - ringWidth / 2;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(toQColor(Palette::accent), ringWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shapePath(grown(shape, off), inner.adjusted(-off, -off, off, off)));
    }

private:
    QPointer<QAbstractButton> control_;
};

// The widget the ring is drawn on: the content of the scroll area around the control (the ring scrolls
// with it and is cut at the area's edge), else the control's window.
QWidget* hostFor(QWidget* control)
{
    QWidget* w = control;
    // Ends at a window parent with that window, or at a scroll-area viewport with the viewport's
    // child; with neither, it ends at the top-most ancestor.
    while (QWidget* parent = w->parentWidget()) {
        if (parent->isWindow()) {
            return parent;
        }
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area && area->viewport() == parent) {
            return w;
        }
        w = parent;
    }
    return w;
}

class Tracker final : public QObject {
public:
    explicit Tracker(QAbstractButton* control)
        : QObject(control)
        , control_(control)
    {
        control->installEventFilter(this);
    }
    ~Tracker() override { hide(); }

    void setFromKeyboard(bool keyboard)
    {
        keyboard_ = keyboard;
        if (!keyboard) {
            hide();
        } else if (control_->hasFocus()) {
            show();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == control_) {
                // A window that comes up or back gives the focus it had, as it had it.
                switch (static_cast<QFocusEvent*>(event)->reason()) {
                case Qt::TabFocusReason:
                case Qt::BacktabFocusReason:
                case Qt::ShortcutFocusReason:
                case Qt::OtherFocusReason:
                    keyboard_ = true;
                    break;
                case Qt::MouseFocusReason:
                    keyboard_ = false;
                    break;
                default:
                    break;
                }
                keyboard_ ? show() : hide();
            }
            break;
        case QEvent::FocusOut:
            if (watched == control_) {
                hide();
            }
            break;
        case QEvent::MouseButtonPress:
            if (watched == control_) {
                keyboard_ = false; // a click on it: the user is on the mouse
                hide();
            }
            break;
        // These arrive from the control and from each watched ancestor; place() ignores them while
        // no ring exists.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            place();
            break;
        case QEvent::Hide:
            if (watched == control_) {
                hide();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void show()
    {
        QWidget* host = hostFor(control_);
        // When the host has changed, hide() first drops the old ring and its ancestor filters, so
        // that no ancestor is watched twice.
        if (!ring_ || ring_->parentWidget() != host) {
            hide();
            ring_ = new Ring(control_, host);
            // Whatever moves the control within the host moves the ring with it.
            for (QWidget* w = control_->parentWidget(); w && w != host; w = w->parentWidget()) {
                w->installEventFilter(this);
                watched_.append(w);
            }
        }
        place();
        ring_->show();
    }

    void hide()
    {
        for (const auto& w : watched_) {
            if (w) {
                w->removeEventFilter(this);
            }
        }
        watched_.clear();
        if (ring_) {
            ring_->hide();
            ring_->deleteLater();
            ring_ = nullptr;
        }
    }

    void place()
    {
        if (!ring_) {
            return;
        }
        QWidget* host = ring_->parentWidget();
        // Example: a 100×30 control at (40,10) in the host gives a Ring at (37,7), sized 106×36.
        const QRect at(control_->mapTo(host, QPoint(0, 0)), control_->size());
        const QRect ring = at.adjusted(-reach, -reach, reach, reach);
        if (ring_->geometry() != ring) {
            ring_->setGeometry(ring);
        }
        ring_->raise();
        ring_->update();
    }

    QAbstractButton* control_;
    QPointer<Ring> ring_;
    QList<QPointer<QWidget>> watched_;
    bool keyboard_ = false;
};

} // namespace

void FocusRing::attach(QAbstractButton* control)
{
    new Tracker(control);
}

void FocusRing::setFromKeyboard(QWidget* control, bool keyboard)
{
    // Uses dynamic_cast because Tracker has no meta-object of its own; a control without a tracker
    // is left unchanged.
    for (QObject* child : control->children()) {
        if (auto* tracker = dynamic_cast<Tracker*>(child)) {
            tracker->setFromKeyboard(keyboard);
        }
    }
}

} // namespace nocturo::ui
