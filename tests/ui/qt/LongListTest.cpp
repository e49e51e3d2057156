// A long list in a scroll view is made as it comes into view; a keyboard or reader user meets it whole.
#include "LongList.h"
#include "RingPixels.h"
#include "support/Poll.h"

namespace nocturo::ui::test {
namespace {

TEST_F(LongList, MakesTheRowsInViewAndTheRestWhenScrolledTo)
{
    // Only what is in view and half a page around it is made.
    EXPECT_LT(madeRows(view), 20);
    QLabel* first = nullptr;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        first = label->text() == "Row 0" ? label : first;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(inView(*area, first));

    // Scrolled to the end: the rows there are made before they are drawn, those passed over are not.
    bar()->setValue(bar()->maximum());
    QApplication::processEvents(); // the turn that paints it
    QAbstractButton* last = buttonNamed(view, "Remove 299");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(inView(*area, last));
    EXPECT_LT(madeRows(view), 40);
}

TEST_F(LongList, TabReachesEveryRowInOrderAndScrollsItIntoView)
{
    // Back from below the list: its last row, far from view and not made, takes the focus.
    QAbstractButton* after = buttonNamed(view, "After");
    after->setFocus(Qt::TabFocusReason);
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->accessibleName(), "Remove 299");
    EXPECT_TRUE(inView(*area, focus));
    // With its ring, as for any control the keyboard comes to.
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(ringPixels(shown, view, *focus), 0);
    QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Remove 298");

    // Forward from above it: every row in order, each in view as it is reached.
    bar()->setValue(0);
    buttonNamed(view, "Before")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < rows; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focus = QApplication::focusWidget();
        ASSERT_EQ(focus->accessibleName(), QStringLiteral("Remove %1").arg(i));
        ASSERT_TRUE(inView(*area, focus)) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "After");
}

TEST_F(LongList, AReaderThatComesMakesItWholeAndItScrollsAndDrawsTheSame)
{
    ASSERT_LT(madeRows(view), 20);
    QScrollBar* bar = this->bar();
    const int range = bar->maximum();
    const int page = bar->pageStep();
    bar->setValue(range / 2);
    QApplication::processEvents();
    const QImage middle = area->viewport()->grab().toImage();
    bar->setValue(range);
    QApplication::processEvents();
    const QImage end = area->viewport()->grab().toImage();

    QAccessible::setActive(true); // what Qt's bridge does when a reader turns it on
    ASSERT_TRUE(nocturo::test::spinUntil([&] { return madeRows(view) == rows; }));
    QApplication::processEvents();
    const QStringList buttons = buttonsRead(view);
    ASSERT_EQ(buttons.size(), rows + 2);
    EXPECT_EQ(buttons.at(1), "Remove 0");
    EXPECT_EQ(buttons.at(rows), QStringLiteral("Remove %1").arg(rows - 1));

    // The rows that stood in for the unmade ones had their height: the same range, the same pictures.
    EXPECT_EQ(bar->maximum(), range);
    EXPECT_EQ(bar->pageStep(), page);
    EXPECT_EQ(area->viewport()->grab().toImage(), end);
    bar->setValue(range / 2);
    QApplication::processEvents();
    EXPECT_EQ(area->viewport()->grab().toImage(), middle);
}

} // namespace
} // namespace nocturo::ui::test
