/*
 * Checks TrayStatusItem's static placement of the popover against icon positions, screen edges and
 * work areas, that install stops retrying when no tray exists, and that the moon icon draws
 * visible pixels.
 */
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/qt/TrayStatusItem.h"

namespace nocturo::ui {
namespace {

TEST(TrayStatusItem, PopoverAnchor)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize popover(340, 640);
    struct Case {
        QRect icon;
        QPoint expected;
        const char* what;
    };
    // An icon at x 1000 to 1024 centres at 1012, so a 340-wide popover starts at 1012 - 170 = 842,
    // 4 below the icon's bottom edge 24; near an edge it is clamped to 0 or 1920 - 340 = 1580.
    const Case cases[] = {
        { QRect(1000, 0, 24, 24), QPoint(1012 - 170, 28), "centred under the icon" },
        { QRect(1890, 0, 24, 24), QPoint(1920 - 340, 28), "kept on the screen at the right" },
        { QRect(4, 0, 24, 24), QPoint(0, 28), "kept on the screen at the left" },
        { QRect(1000, 1056, 24, 24), QPoint(842, 1056 - 4 - 640), "above a tray at the bottom" },
        { QRect(), QPoint(1920 - 340, 0), "top-right corner without icon geometry" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrayStatusItem::anchor(c.icon, popover, screen), c.expected) << c.what;
    }
    // On a second screen at x 1920, width 1280, the right edge is 3200, so the corner is 3200 -
    // 340 = 2860 at the screen's top, 30.
    EXPECT_EQ(TrayStatusItem::anchor(QRect(), popover, QRect(1920, 30, 1280, 1000)), QPoint(2860, 30));

    // A tray host that tells no icon geometry: the bar's edge of the screen, from the work area.
    const struct {
        QRect area;
        QPoint expected;
        const char* what;
    } bars[] = {
        { QRect(0, 0, 1920, 1036), QPoint(1920 - 340, 1036 - 640), "above a bar at the bottom" },
        { QRect(0, 30, 1920, 1050), QPoint(1920 - 340, 30), "below a bar at the top" },
        { QRect(0, 0, 1920, 1080), QPoint(1920 - 340, 0), "the top without a bar" },
        { QRect(0, 30, 1920, 1030), QPoint(1920 - 340, 30), "by the taller of two bars" },
    };
    // Area 0,30 to 1060 has a 30-pixel top bar and a 20-pixel bottom one, and the expectation puts
    // the popover below the top bar.
    for (const auto& b : bars) {
        EXPECT_EQ(TrayStatusItem::anchor(QRect(), popover, b.area, screen), b.expected) << b.what;
    }
}

TEST(TrayStatusItem, WithoutATrayInstallAsksAFewTimesThenGivesUp)
{
    // The offscreen platform has no tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TrayStatusItem item([] { return Text("x"); }, { .installAttempts = 3, .retryIntervalMs = 5 });
    item.install();
    // Generous for a loaded machine; then a while longer, in which no fourth attempt may come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.installAttempts() >= 3; }, 5000));
    // At 5 ms per retry, 100 ms leaves room for many more attempts if install did not stop at
    // three.
    QTest::qWait(100);
    EXPECT_EQ(item.installAttempts(), 3);
    EXPECT_FALSE(item.isInstalled());
}

TEST(TrayStatusItem, MoonIconHasPixels)
{
    const QImage image = TrayStatusItem::moonIcon().pixmap(32, 32).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels more than half opaque count as drawn.
            opaque += qAlpha(image.pixel(x, y)) > 128;
        }
    }
    EXPECT_GT(opaque, 100);
}

} // namespace
} // namespace nocturo::ui
