/*
 * Reads and edits a QLineEdit for assistive technologies through a Qt interface that also serves
 * the text and editable-text interfaces. Every read of content goes through shown(), so any echo
 * mode other than Normal exposes only the displayed, masked text. Every edit goes through select()
 * and then the line edit's own insert or del, so read-only fields and out-of-range spans are
 * rejected in one place. fieldAccessible builds the interface for the Accessibility factory, and
 * the parent comes from the same readable tree the views use.
 */
#include "ui/qt/AccessibleField.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>

#include "ui/qt/AccessibleTree.h"

namespace nocturo::ui::accessible {

namespace {

// A text field read as Qt reads one (its text, caret, selection, editing), but with no more than its
// own hint as the description: Qt's own interface falls back to the placeholder there, which is also
// the field's name, so a reader said it twice.
class FieldAccessible final : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    // The role is fixed as EditableText, whatever the field's state.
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
            // Only the explicit accessible name is used, with no fallback to the placeholder.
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
        // A new value replaces the whole text: selecting all and inserting goes through the same
        // editing path as typing.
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
        // NoEcho, Password and PasswordEchoOnEdit all count as password fields.
        s.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        s.selectableText = true;
        return s;
    }

    // Selection and caret.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // Only one selection exists, with index 0; any other index, or no selected text, reports
        // the span (0,0).
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    // Adding a selection replaces the single existing one.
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
            // Converts a start and end into QLineEdit's start and length: (2,5) becomes
            // setSelection(2,3).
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
        // An offset outside the shown text gives an empty rectangle.
        if (offset < 0 || offset >= t.size()) {
            return {};
        }
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics = edit()->fontMetrics();
        // Offsets are measured from the caret. With the caret at 3 and caret.x()=40 in a font 8
        // pixels wide, offset 5 gives 40 + 40 - 24 = 56.
        const int x = caret.x() + metrics.horizontalAdvance(t.left(offset))
            - metrics.horizontalAdvance(t.left(edit()->cursorPosition()));
        const QRect local(x, caret.y(), metrics.horizontalAdvance(t.mid(offset, 1)), caret.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // Converts the global point into the field's coordinates before asking QLineEdit for the
        // caret position at that point.
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override
    {
        // Moving the caret to the end and then to the start brings the range into view and leaves
        // the caret at its start.
        edit()->setCursorPosition(end);
        edit()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        (void)offset;
        *start = 0;
        *end = characterCount();
        // One attribute-free run always spans the whole text, whatever the offset.
        return QString();
    }

    // Editing goes through the field's own edit commands, so the view's binding hears it as typing.
    void deleteText(int start, int end) override
    {
        if (select(start, end)) {
            edit()->del();
        }
    }
    // An insert is a replace over an empty range: select() only places the caret, and insert types
    // there.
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
        // Bounds are checked against the real text; a read-only field, a negative start, an end
        // before start, or an end past the text all leave the field unchanged.
        if (edit()->isReadOnly() || start < 0 || end < start || end > size) {
            return false;
        }
        // The caret is placed first, so an empty range still sets where inserted text goes; (2,5)
        // then selects three characters.
        edit()->setCursorPosition(start);
        if (end > start) {
            edit()->setSelection(start, end - start);
        }
        return true;
    }
};

} // namespace

// Qt's accessibility cache takes ownership of interfaces returned through a factory.
QAccessibleInterface* fieldAccessible(QLineEdit* edit)
{
    return new FieldAccessible(edit);
}

} // namespace nocturo::ui::accessible
