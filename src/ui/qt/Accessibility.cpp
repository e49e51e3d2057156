#include "ui/qt/Accessibility.h"

#include <algorithm>
#include <limits>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ui/qt/FocusKeeper.h"
#include "ui/qt/MovieWidget.h"
#include "ui/qt/Widgets.h"

namespace nocturo::ui {

namespace {

constexpr const char* viewProperty = "nocturoView";
constexpr const char* hiddenProperty = "nocturoA11yHidden";
constexpr const char* leafProperty = "nocturoA11yLeaf";
constexpr const char* windowRoleProperty = "nocturoA11yWindowRole";
constexpr const char* frequentProperty = "nocturoA11yUpdatesFrequently";
constexpr const char* expandedProperty = "nocturoA11yExpanded";
constexpr const char* progressProperty = "nocturoA11yProgress";
constexpr const char* pictureProperty = "nocturoA11yPicture";

bool isHidden(const QWidget* w)
{
    return w->property(hiddenProperty).toBool();
}

// A picture: an image or movie, or a named view made of nothing but pictures and drawn shapes (the
// scene, the QR code in its frame). Read as one image, its parts not again.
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

QList<QWidget*> readableChildren(const QWidget* w);

// The buttons inside a combined element: its texts are read as one, its buttons stay buttons of their
// own (children of the element), so a reader finds and presses each where it is.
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

// The widgets a reader sees under `w`: child widgets that are not windows, hidden or clutter, with the
// views of a layout-only box in its place.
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

// The node a reader finds `w` under: its nearest ancestor that is in the tree.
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

// Opens a focused view's context menu from the keyboard (the Menu key or Shift+F10), where a mouse
// user right-clicks.
class MenuKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu
            || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        auto* w = qobject_cast<QWidget*>(watched);
        if (!menuKey || !w || w->contextMenuPolicy() != Qt::CustomContextMenu || !w->isEnabled()) {
            return false;
        }
        Q_EMIT w->customContextMenuRequested(w->rect().center());
        return true;
    }
};

// The mascot and the cards never take focus on their own; a window takes it only when the user
// moves into it (a reader's focus command), and gives the right up again once left.
class FocusOnRequest final : public QObject {
public:
    using QObject::QObject;

    static void focus(QWidget* w)
    {
        QWidget* window = w->window();
        QWindow* handle = window->windowHandle();
        if (handle && (handle->flags() & Qt::WindowDoesNotAcceptFocus)) {
            handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
            window->installEventFilter(new FocusOnRequest(window));
        }
        window->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowDeactivate) {
            if (QWindow* handle = static_cast<QWidget*>(watched)->windowHandle()) {
                handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
            }
            deleteLater();
        }
        return false;
    }
};

// Where the keyboard focus goes when a reader moves onto `w`.
QWidget* focusTarget(QWidget* w)
{
    return w->isEnabled() && w->focusPolicy() != Qt::NoFocus ? w : nullptr;
}

class ViewAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ViewAccessible(QWidget* w)
        : QAccessibleWidget(w, roleOf(w))
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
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

    QAccessible::Role role() const override { return roleOf(widget()); }

    QString text(QAccessible::Text t) const override
    {
        const QWidget* w = widget();
        switch (t) {
        case QAccessible::Name:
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
            return tip == name || tip.startsWith(name + QStringLiteral(" (")) ? QString() : tip;
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* b = qobject_cast<const QAbstractButton*>(widget())) {
            s.checkable = b->isCheckable();
            s.checked = b->isChecked();
            s.pressed = b->isDown();
        }
        if (const QWidget* target = focusTarget(widget())) {
            s.focusable = true;
            s.focused = target->hasFocus();
        }
        if (FocusKeeper::isInert(widget())) {
            s.disabled = true; // busy: it keeps the focus, but does nothing
        }
        if (const QVariant expanded = widget()->property(expandedProperty); expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }

    QAccessibleInterface* parent() const override { return readableParent(widget()); }
    int childCount() const override { return static_cast<int>(readableChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = readableChildren(widget());
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object()) {
            return -1;
        }
        return static_cast<int>(readableChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QStringList actionNames() const override
    {
        QStringList names;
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
        if (b && !b->shortcut().isEmpty() && (name == pressAction() || name == toggleAction())) {
            return { b->shortcut().toString() };
        }
        return {};
    }

    void doAction(const QString& name) override
    {
        QWidget* w = widget();
        if (!w->isEnabled()) {
            return;
        }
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
            QTimer::singleShot(0, w, [target] {
                if (target) {
                    Q_EMIT target->customContextMenuRequested(target->rect().center());
                }
            });
        }
    }

private:
    static QAccessible::Role roleOf(const QWidget* w)
    {
        const QVariant windowRole = w->property(windowRoleProperty);
        if (windowRole.isValid()) {
            return static_cast<Accessibility::WindowRole>(windowRole.toInt())
                    == Accessibility::WindowRole::notification
                ? QAccessible::Notification
                : QAccessible::Window;
        }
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
        return w->accessibleName().isEmpty() ? QAccessible::Client : QAccessible::Grouping;
    }
};

// A text field read as Qt reads one (its text, caret, selection, editing), but with no more than its
// own hint as the description: Qt's own interface falls back to the placeholder there, which is also
// the field's name, so a reader said it twice.
class FieldAccessible final : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    explicit FieldAccessible(QLineEdit* e)
        : QAccessibleWidget(e, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (t == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessibleInterface* parent() const override { return readableParent(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return edit()->accessibleName();
        case QAccessible::Description:
            return edit()->accessibleDescription();
        case QAccessible::Value:
            return shown();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value && !edit()->isReadOnly()) {
            edit()->selectAll();
            edit()->insert(text);
        } else {
            QAccessibleWidget::setText(t, text);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = edit()->isReadOnly();
        s.editable = !s.readOnly;
        s.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        s.selectableText = true;
        return s;
    }

    // Selection and caret.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0) {
            edit()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0) {
            edit()->setSelection(start, end - start);
        }
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

    // Text and geometry. A password field gives its masked text only.
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    QRect characterRect(int offset) const override
    {
        // Measured from the caret's rectangle, the one geometry a line edit tells in public.
        const QString t = shown();
        if (offset < 0 || offset >= t.size()) {
            return {};
        }
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics = edit()->fontMetrics();
        const int x = caret.x() + metrics.horizontalAdvance(t.left(offset))
            - metrics.horizontalAdvance(t.left(edit()->cursorPosition()));
        const QRect local(x, caret.y(), metrics.horizontalAdvance(t.mid(offset, 1)), caret.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override
    {
        edit()->setCursorPosition(end);
        edit()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        (void)offset;
        *start = 0;
        *end = characterCount();
        return QString();
    }

    // Editing goes through the field's own edit commands, so the view's binding hears it as typing.
    void deleteText(int start, int end) override
    {
        if (select(start, end)) {
            edit()->del();
        }
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        if (select(start, end)) {
            edit()->insert(text);
        }
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
    QString shown() const
    {
        return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : edit()->displayText();
    }
    bool select(int start, int end) const
    {
        const int size = static_cast<int>(edit()->text().size());
        if (edit()->isReadOnly() || start < 0 || end < start || end > size) {
            return false;
        }
        edit()->setCursorPosition(start);
        if (end > start) {
            edit()->setSelection(start, end - start);
        }
        return true;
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
    QAccessibleInterface* focusChild() const override
    {
        QWidget* w = QApplication::focusWidget();
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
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
    if (object == qApp) {
        return className == QLatin1String("QApplication") ? new ApplicationAccessible : nullptr;
    }
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || !(w->property(viewProperty).toBool() || w->property(windowRoleProperty).isValid())) {
        return nullptr;
    }
    if (className == QLatin1String("QLineEdit")) {
        return new FieldAccessible(static_cast<QLineEdit*>(w));
    }
    // Scroll areas keep Qt's own interface (scrolling).
    if (className == QLatin1String("QWidget") || className == QLatin1String("QAbstractButton")
        || className == QLatin1String("QLabel")) {
        return new ViewAccessible(w);
    }
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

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
    w->installEventFilter(new MenuKeys(w));
}

void Accessibility::markView(QWidget* w)
{
    w->setProperty(viewProperty, true);
}

void Accessibility::setHidden(QWidget* w, bool hidden)
{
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
    install();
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
    const QVariant now = expanded ? QVariant(*expanded) : QVariant();
    if (w->property(expandedProperty) == now) {
        return;
    }
    w->setProperty(expandedProperty, now);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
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
