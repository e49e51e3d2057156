/*
 * Registers a Qt accessibility factory that gives the application object an interface listing the
 * app's visible windows and menus, and gives each marked widget either a ViewAccessible or, for a
 * line edit, the field interface from AccessibleField. The Accessibility setters store each view's
 * state as dynamic properties on the widget. ViewAccessible reads those properties again on every
 * query to get role, name, state, value and actions, so there is no cached copy to fall out of
 * step. The setters write only when a value differs, and some of them raise Qt accessibility
 * events. Two event filters cover the keyboard: MenuKeys opens context menus, and FocusOnRequest
 * lets a window that normally refuses focus take it on a reader's request.
 */
#include "ui/qt/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/linux/x11/ActivateAtServerTime.h"
#include "ui/qt/AccessibleField.h"
#include "ui/qt/AccessibleTree.h"
#include "ui/qt/FocusKeeper.h"

namespace nocturo::ui {

using namespace accessible;

namespace {

// Opens a focused view's context menu from the keyboard (the Menu key or Shift+F10), where a mouse
// user right-clicks.
class MenuKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every other event passes through untouched; returning false lets the widget handle it as
        // usual.
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+F10 must have exactly Shift held, so Ctrl+Shift+F10 does not match.
        const bool menuKey = key->key() == Qt::Key_Menu
            || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        auto* w = qobject_cast<QWidget*>(watched);
        // Only widgets that handle customContextMenuRequested themselves are served; a disabled
        // widget, or one with another menu policy, keeps Qt's default handling.
        if (!menuKey || !w || w->contextMenuPolicy() != Qt::CustomContextMenu || !w->isEnabled()) {
            return false;
        }
        // A key has no pointer position, so the menu is anchored at the widget's centre; for a
        // 200x40 widget, rect() is (0,0,200,40) and its center() is (99,19).
        Q_EMIT w->customContextMenuRequested(w->rect().center());
        // Consuming the key keeps the widget from also seeing the Menu key or Shift+F10.
        return true;
    }
};

// The mascot and the cards never take focus on their own; a window takes it only when the user
// moves into it (a reader's focus command), and gives the right up again once left.
class FocusOnRequest final : public QObject {
public:
    using QObject::QObject;

    // Clears the window's refusal flag only when it is set. The filter is installed only then and
    // puts the flag back before deleting itself, so each request arms at most one filter.
    static void focus(QWidget* w)
    {
        QWidget* window = w->window();
        QWindow* handle = window->windowHandle();
        if (handle && (handle->flags() & Qt::WindowDoesNotAcceptFocus)) {
            handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
            // Left only once entered: Qt may call the window inactive before the window manager has
            // handed it the focus, and the window manager would then find it refusing the focus.
            platform::whenFocusArrives(
                window, [window] { window->installEventFilter(new FocusOnRequest(window)); });
        }
        // The window is activated before the widget's setFocus, so the focus lands in an active
        // window.
        platform::activateAtServerTime(window);
        w->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Any other event is ignored; only the first deactivation after the filter is installed
        // restores the refusal.
        if (event->type() == QEvent::WindowDeactivate) {
            if (QWindow* handle = static_cast<QWidget*>(watched)->windowHandle()) {
                handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
            }
            // deleteLater rather than delete, because this filter is still running inside the
            // event dispatch.
            deleteLater();
        }
        // The window still receives the deactivate event itself.
        return false;
    }
};

// Where the keyboard focus goes when a reader moves onto `w`.
QWidget* focusTarget(QWidget* w)
{
    // Returns the widget itself or null. A disabled widget, or one with NoFocus, has no target,
    // which removes both the focusable state and the set-focus action.
    return w->isEnabled() && w->focusPolicy() != Qt::NoFocus ? w : nullptr;
}

// The interface for marked views. Its role, value and state all come from the widget's dynamic
// properties and its Qt type, worked out again on each call.
class ViewAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ViewAccessible(QWidget* w)
        : QAccessibleWidget(w, roleOf(w))
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The value interface exists only while the progress property is valid;
        // setProgress(nullopt) stores an invalid QVariant, and the meter then stops offering a
        // value. For example, a stored 0.42 reads as 42.
        if (t == QAccessible::ValueInterface && widget()->property(progressProperty).isValid()) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    // A meter's value, in percent.
    QVariant currentValue() const override { return widget()->property(progressProperty).toDouble() * 100; }
    void setCurrentValue(const QVariant&) override { } // read only
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

    // Computed on each query, so a button that becomes checkable, or a newly set property, changes
    // the role with no rebuild.
    QAccessible::Role role() const override { return roleOf(widget()); }

    QString text(QAccessible::Text t) const override
    {
        const QWidget* w = widget();
        switch (t) {
        case QAccessible::Name:
            // The name is taken in order from the explicit accessible name, then a label's text,
            // then a top-level window's title, and is otherwise empty.
            if (!w->accessibleName().isEmpty()) {
                return w->accessibleName();
            }
            if (const auto* label = qobject_cast<const QLabel*>(w)) {
                return label->text();
            }
            return w->isWindow() ? w->windowTitle() : QString();
        case QAccessible::Description: {
            // The hint, else the help a pointer shows (a tooltip); not a tooltip that only repeats the
            // name (and the shortcut, which the key binding tells).
            if (!w->accessibleDescription().isEmpty()) {
                return w->accessibleDescription();
            }
            const QString name = text(QAccessible::Name);
            const QString tip = w->toolTip();
            // With the name "Mute", the tooltips "Mute" and "Mute (Ctrl+M)" give an empty
            // description, while "Silence every sound" is returned as it is.
            return tip == name || tip.startsWith(name + QStringLiteral(" (")) ? QString() : tip;
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        // Starts from Qt's state and then overrides only the flags this view decides.
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* b = qobject_cast<const QAbstractButton*>(widget())) {
            s.checkable = b->isCheckable();
            s.checked = b->isChecked();
            s.pressed = b->isDown();
        }
        // The focus flags follow focusTarget, so they agree with whether the set-focus action is
        // offered.
        if (const QWidget* target = focusTarget(widget())) {
            s.focusable = true;
            s.focused = target->hasFocus();
        }
        if (FocusKeeper::isInert(widget())) {
            s.disabled = true; // busy: it keeps the focus, but does nothing
        }
        // An invalid property means the view is neither expandable nor expanded.
        if (const QVariant expanded = widget()->property(expandedProperty); expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            // Both flags come from one bool, so exactly one of expanded and collapsed is true.
            s.collapsed = !expanded.toBool();
        }
        return s;
    }

    // parent, childCount, child and indexOfChild all go through the same readable-tree helpers, so
    // the reported parent and children agree with each other.
    QAccessibleInterface* parent() const override { return readableParent(widget()); }
    int childCount() const override { return static_cast<int>(readableChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = readableChildren(widget());
        // Any index outside the current list gives null rather than an out-of-range access.
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object()) {
            return -1;
        }
        // Gives -1 when the child is not among this view's readable children.
        return static_cast<int>(readableChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled or inert button offers no press or toggle action. Names are listed in order:
        // button action, then show-menu, then set-focus.
        if (const auto* b = qobject_cast<const QAbstractButton*>(widget());
            b && b->isEnabled() && !FocusKeeper::isInert(b)) {
            names << (b->isCheckable() ? toggleAction() : pressAction());
        }
        if (widget()->contextMenuPolicy() == Qt::CustomContextMenu && widget()->isEnabled()) {
            names << showMenuAction();
        }
        if (focusTarget(widget())) {
            names << setFocusAction();
        }
        return names;
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        const auto* b = qobject_cast<const QAbstractButton*>(widget());
        // The shortcut is reported only for the press or toggle action; every other action has no
        // key binding.
        if (b && !b->shortcut().isEmpty() && (name == pressAction() || name == toggleAction())) {
            return { b->shortcut().toString() };
        }
        return {};
    }

    void doAction(const QString& name) override
    {
        QWidget* w = widget();
        // A disabled widget ignores every action, set-focus included.
        if (!w->isEnabled()) {
            return;
        }
        // Set-focus is checked before inertness, so a busy view can still take the focus while
        // refusing everything else.
        if (name == setFocusAction()) {
            if (QWidget* target = focusTarget(w)) {
                FocusOnRequest::focus(target);
            }
            return;
        }
        if (FocusKeeper::isInert(w)) {
            return;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w);
            b && (name == pressAction() || name == toggleAction())) {
            b->click();
        } else if (name == showMenuAction() && w->contextMenuPolicy() == Qt::CustomContextMenu) {
            // The menu runs its own loop: open it after the caller has its answer.
            QPointer<QWidget> target(w);
            // Posting with w as the context object means Qt drops the call if w is deleted first,
            // and the QPointer check covers the same case inside the lambda.
            QTimer::singleShot(0, w, [target] {
                if (target) {
                    Q_EMIT target->customContextMenuRequested(target->rect().center());
                }
            });
        }
    }

private:
    // Cases are tested in a fixed order, so the first match wins; for example, a QLabel that also
    // has a progress property reads as StaticText, because labels are tested before meters.
    static QAccessible::Role roleOf(const QWidget* w)
    {
        const QVariant windowRole = w->property(windowRoleProperty);
        if (windowRole.isValid()) {
            // markWindow stores the role as an int, and any value other than notification reads as
            // a plain Window.
            return static_cast<Accessibility::WindowRole>(windowRole.toInt())
                    == Accessibility::WindowRole::notification
                ? QAccessible::Notification
                : QAccessible::Window;
        }
        // A frequently updated view is read as a Notification even when it is a button or a label.
        if (w->property(frequentProperty).toBool()) {
            return QAccessible::Notification;
        }
        if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            return b->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
        }
        if (qobject_cast<const QLabel*>(w)) {
            return QAccessible::StaticText;
        }
        if (w->property(progressProperty).isValid()) {
            return QAccessible::ProgressBar;
        }
        if (isPicture(w)) {
            return QAccessible::Graphic;
        }
        if (w->property(leafProperty).toBool()) {
            // A combined element reads as text, or as a group named by its texts when it holds buttons.
            return w->accessibleName().isEmpty() || !innerButtons(w).isEmpty() ? QAccessible::Grouping
                                                                               : QAccessible::StaticText;
        }
        // An unnamed container is a Client, and a named one is a Grouping.
        return w->accessibleName().isEmpty() ? QAccessible::Client : QAccessible::Grouping;
    }
};

// The application with every visible window under it, popups included, so a reader finds the
// popover and menus where it finds the rest.
class ApplicationAccessible final : public QAccessibleObject {
public:
    ApplicationAccessible()
        : QAccessibleObject(qApp)
    {
    }

    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    // Reports whichever widget has the application focus, whether or not it is among the listed
    // windows.
    QAccessibleInterface* focusChild() const override
    {
        QWidget* w = QApplication::focusWidget();
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
    // The window list is rebuilt on each call, so indices can shift between calls as windows show
    // or hide; child() checks bounds for that reason.
    int childCount() const override { return static_cast<int>(windows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> all = windows();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all.at(index))
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object()) {
            return -1;
        }
        return static_cast<int>(windows().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return QGuiApplication::applicationDisplayName();
        }
        return QString();
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }

private:
    static QList<QWidget*> windows()
    {
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Our own windows and the menus they open; Qt's helper windows (the tray icon's) stay out.
            const bool ours = w->property(windowRoleProperty).isValid() || qobject_cast<QMenu*>(w);
            if (ours && w->isVisible()) {
                out.append(w);
            }
        }
        return out;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Qt asks with each class name of the object from the most derived upward, so the application
    // object gets this interface only at the "QApplication" step.
    if (object == qApp) {
        return className == QLatin1String("QApplication") ? new ApplicationAccessible : nullptr;
    }
    auto* w = qobject_cast<QWidget*>(object);
    // Widgets that are neither marked views nor marked windows get null, which leaves them to Qt's
    // own interfaces.
    if (!w || !(w->property(viewProperty).toBool() || w->property(windowRoleProperty).isValid())) {
        return nullptr;
    }
    if (className == QLatin1String("QLineEdit")) {
        return fieldAccessible(static_cast<QLineEdit*>(w));
    }
    // Scroll areas keep Qt's own interface (scrolling).
    if (className == QLatin1String("QWidget") || className == QLatin1String("QAbstractButton")
        || className == QLatin1String("QLabel")) {
        // Subclasses reach here when Qt's walk up the class names hits "QWidget",
        // "QAbstractButton" or "QLabel".
        return new ViewAccessible(w);
    }
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    // Qt drops its factories with the application object, so a later one needs ours again; asking twice
    // adds it once.
    QAccessible::installFactory(factory);
}

// Links each stop to the next: stops A, B, C give setTabOrder(A,B) and then setTabOrder(B,C). With
// fewer than two stops, nothing changes.
void Accessibility::orderTabStops(QWidget* root)
{
    QList<QWidget*> stops;
    collectTabStops(root, stops);
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
    }
}

void Accessibility::openMenuFromKeyboard(QWidget* w)
{
    // The filter is parented to w, so it is destroyed along with the widget.
    w->installEventFilter(new MenuKeys(w));
}

void Accessibility::markView(QWidget* w)
{
    w->setProperty(viewProperty, true);
}

void Accessibility::setHidden(QWidget* w, bool hidden)
{
    // Writes only on a change, so repeating a call does not set the property again.
    if (isHidden(w) != hidden) {
        w->setProperty(hiddenProperty, hidden);
    }
}

void Accessibility::setChildren(QWidget* w, Children children)
{
    const bool leaf = children == Children::leaf;
    if (w->property(leafProperty).toBool() != leaf) {
        w->setProperty(leafProperty, leaf);
    }
}

void Accessibility::markWindow(QWidget* window, const QString& name, WindowRole role)
{
    // Installed before any window is marked, so the factory is in place by the time a reader first
    // asks about the window.
    install();
    // Stored as an int; roleOf casts it back to WindowRole.
    window->setProperty(windowRoleProperty, static_cast<int>(role));
    window->setWindowTitle(name);
    window->setAccessibleName(name);
}

void Accessibility::setUpdatesFrequently(QWidget* w, bool frequent)
{
    if (w->property(frequentProperty).toBool() != frequent) {
        w->setProperty(frequentProperty, frequent);
    }
}

void Accessibility::setExpanded(QWidget* w, std::optional<bool> expanded)
{
    // nullopt becomes an invalid QVariant, which roleOf and state read as "neither". Two invalid
    // values compare equal, so clearing twice returns early.
    const QVariant now = expanded ? QVariant(*expanded) : QVariant();
    if (w->property(expandedProperty) == now) {
        return;
    }
    w->setProperty(expandedProperty, now);
    // Events are built only when an assistive client is listening.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // Both flags are marked as changed because any toggle flips expanded and collapsed
        // together.
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(w, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void Accessibility::setProgress(QWidget* w, std::optional<double> fraction)
{
    const QVariant now = fraction ? QVariant(*fraction) : QVariant();
    if (w->property(progressProperty) == now) {
        return;
    }
    w->setProperty(progressProperty, now);
    // Clearing the meter sends no value event. A fraction of 0.42 is announced as 42, matching
    // currentValue.
    if (QAccessible::isActive() && fraction) {
        QAccessibleValueChangeEvent event(w, *fraction * 100);
        QAccessible::updateAccessibility(&event);
    }
}

void Accessibility::setPicture(QWidget* w, bool picture)
{
    if (w->property(pictureProperty).toBool() != picture) {
        w->setProperty(pictureProperty, picture);
    }
}

void Accessibility::textChanged(QWidget* w)
{
    // Readers speak a notification when it shows and leave a changed text unread unless it has the
    // focus (there is no live region over AT-SPI): a new text is shown anew.
    if (w->property(frequentProperty).toBool() && w->isVisible() && QAccessible::isActive()) {
        QAccessibleEvent event(w, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace nocturo::ui
