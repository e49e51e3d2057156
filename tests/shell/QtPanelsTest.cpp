/*
 * Tests where QtPanels places a floating card and how the card's window behaves. placement takes
 * the icon's rectangle (empty when unknown), the card's size, the work area and, optionally, the
 * whole screen. The expected points show a 6-point gap from the icon or bar and a 16-point margin
 * from the right edge. The second test opens a card through showNearMenuBar and finds its window
 * among the application's visible top-level widgets to check its size and focus flags.
 */
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "shell/QtPanels.h"

namespace nocturo::ui {
namespace {

TEST(QtPanels, CardPlacement)
{
    const QRect area(0, 30, 1920, 1050); // under a 30-point top bar
    const QSize card(320, 96);
    // Under an icon, the card's right edge lines up with the icon's right edge, and its top sits 6
    // below the icon's bottom (3 + 24 + 6 = 33). Without an icon, it sits 16 in from the area's
    // right and 6 below the area's top (1920 - 16 - 320 = 1584, 30 + 6 = 36).
    const struct {
        QRect icon;
        QPoint expected;
        const char* what;
    } cases[] = {
        { QRect(), QPoint(1920 - 16 - 320, 36), "no icon: top right, 16 in and 6 down" },
        { QRect(1000, 3, 24, 24), QPoint(1024 - 320, 33), "under the icon, right edges aligned" },
        { QRect(1890, 3, 24, 24), QPoint(1920 - 16 - 320, 33), "kept 16 in from the right" },
        { QRect(100, 3, 24, 24), QPoint(0, 33), "kept on the screen at the left" },
        { QRect(1000, 1050, 24, 24), QPoint(704, 1050 - 6 - 96), "above a tray at the bottom" },
    };
    // Clamping traced: in the third case 1914 - 320 = 1594 passes 1584, so the card is held at
    // 1584. In the fourth, 124 - 320 = -196 becomes the area's left, 0. In the fifth, the icon is
    // at the bottom, so the card goes above it: 1050 - 6 - 96 = 948.
    for (const auto& c : cases) {
        EXPECT_EQ(QtPanels::placement(c.icon, card, area), c.expected) << c.what;
    }

    // No icon position: by the desktop's bar, as the popover.
    const QRect screen(0, 0, 1920, 1080);
    // With the screen given, the side of the bar comes from where the work area stops short of the
    // screen. An area ending at 1036 of 1080 means a bar at the bottom, so y = 1036 - 6 - 96 =
    // 934.
    const struct {
        QRect area;
        QPoint expected;
        const char* what;
    } bars[] = {
        { QRect(0, 0, 1920, 1036), QPoint(1920 - 16 - 320, 1036 - 6 - 96), "above a bar at the bottom" },
        { QRect(0, 30, 1920, 1050), QPoint(1920 - 16 - 320, 36), "below a bar at the top" },
        { QRect(0, 0, 1920, 1080), QPoint(1920 - 16 - 320, 6), "the top without a bar" },
    };
    for (const auto& b : bars) {
        EXPECT_EQ(QtPanels::placement(QRect(), card, b.area, screen), b.expected) << b.what;
    }
}

TEST(QtPanels, ACardFloatsWithoutFocusAndCloses)
{
    QtPanels panels;
    const auto card = panels.showNearMenuBar(Text("note"), 320, 96);
    EXPECT_TRUE(card->isOpen());
    QWidget* window = nullptr;
    // Keeps the last visible top-level widget, which is taken to be the card's window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            window = top;
        }
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(320, 96));
    // These flags, the attribute and a null active window together show that the card appeared on
    // top without taking the focus.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::activeWindow(), nullptr);

    card->close();
    EXPECT_FALSE(card->isOpen());
    card->close(); // a second close does nothing
}

} // namespace
} // namespace nocturo::ui
