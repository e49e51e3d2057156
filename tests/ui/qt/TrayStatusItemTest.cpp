// Runs on a real X display with a tray host (scripts/with-test-services); skips elsewhere.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include "support/XDisplayApplication.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/TrayStatusItem.h"

namespace nocturo::ui {
namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

TEST(TrayStatusItemOnDisplay, IconAppearsAndOpensThePopoverWhichEscapeCloses)
{
    test::XDisplayApplication app("nocturo_ui_tray_tests");
    if (!app) {
        GTEST_SKIP() << "needs an X display with a tray host (run under scripts/with-test-services)";
    }
    if (!waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) {
        GTEST_SKIP() << "no system tray on this display";
    }
    int presses = 0;
    TrayStatusItem item([&] {
        return VStack({}, { Text("Popover content"), Button("Press", [&] { ++presses; }) }).padding(16);
    });
    item.install();
    // The tray host lays its icons out again whenever another client docks (tests run side by side), and
    // an icon can sit past the screen's edge for a moment: wait until it has settled on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect icon;
    int steady = 0;
    ASSERT_TRUE(waitFor([&] {
        const QRect now = item.isInstalled() ? item.iconGeometry() : QRect();
        steady = (!now.isEmpty() && screen.contains(now) && now == icon) ? steady + 1 : 0;
        icon = now;
        return steady >= 20;
    }));
    // In the tray host, which the test desktop keeps at the top right of the screen.
    EXPECT_GT(icon.center().x(), screen.center().x());
    EXPECT_LT(icon.center().y(), screen.center().y());

    // What a click on the icon reports.
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(waitFor([&] { return item.popover().isVisible(); }));
    EXPECT_TRUE(item.isPopoverOpen());
    bool shown = false;
    for (auto* label : item.popover().findChildren<QLabel*>()) {
        shown = shown || (label->text() == "Popover content" && label->isVisible());
    }
    EXPECT_TRUE(shown);
    // Anchored under the icon.
    const QRect frame = item.popover().geometry();
    EXPECT_GE(frame.top(), icon.bottom());
    EXPECT_LE(frame.left(), icon.center().x());
    EXPECT_GE(frame.right(), icon.center().x());

    QTest::keyClick(&item.popover(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !item.isPopoverOpen(); }));

    // The icon opens it again.
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(waitFor([&] { return item.isPopoverOpen(); }));
    item.closePopover();
    EXPECT_EQ(presses, 0);
}

} // namespace
} // namespace nocturo::ui
