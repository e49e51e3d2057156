#include <cmath>
#include <filesystem>
#include <fstream>

#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/TrayStatusItem.h"
#include "support/Contrast.h"
#include "support/Poll.h"
#include "support/ScratchFolder.h"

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
    const Case cases[] = {
        { QRect(1000, 0, 24, 24), QPoint(1012 - 170, 30), "centred under the icon" },
        { QRect(1890, 0, 24, 24), QPoint(1901 + 12 - 340, 30), "near the right edge, still under the icon" },
        { QRect(4, 0, 24, 24), QPoint(15 - 12, 30), "near the left edge, still under the icon" },
        { QRect(1880, 0, 24, 24), QPoint(1920 - 16 - 340, 30), "kept clear of the screen's right edge" },
        { QRect(1000, 1056, 24, 24), QPoint(842, 1056 - 6 - 640), "above a tray at the bottom" },
        { QRect(), QPoint(1920 - 16 - 340, 6), "top-right corner without icon geometry" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrayStatusItem::anchor(c.icon, popover, screen), c.expected) << c.what;
    }
    EXPECT_EQ(TrayStatusItem::anchor(QRect(), popover, QRect(1920, 30, 1280, 1000)), QPoint(2860 - 16, 36));

    // A tray host that tells no icon geometry: the bar's edge of the screen, from the work area.
    const struct {
        QRect area;
        QPoint expected;
        const char* what;
    } bars[] = {
        { QRect(0, 0, 1920, 1036), QPoint(1920 - 16 - 340, 1036 - 6 - 640), "above a bar at the bottom" },
        { QRect(0, 30, 1920, 1050), QPoint(1920 - 16 - 340, 36), "below a bar at the top" },
        { QRect(0, 0, 1920, 1080), QPoint(1920 - 16 - 340, 6), "the top without a bar" },
        { QRect(0, 30, 1920, 1030), QPoint(1920 - 16 - 340, 36), "by the taller of two bars" },
    };
    for (const auto& b : bars) {
        EXPECT_EQ(TrayStatusItem::anchor(QRect(), popover, b.area, screen), b.expected) << b.what;
    }
}

TEST(TrayStatusItem, WithoutATrayInstallAsksAFewTimesThenGivesUp)
{
    // The offscreen platform has no tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    bool gaveUp = false;
    TrayStatusItem item([] { return Text("x"); },
        { .installAttempts = 3, .gaveUp = [&] { gaveUp = true; }, .retryIntervalMs = 5 });
    item.install();
    ASSERT_TRUE(test::spinUntil([&] { return gaveUp; }));
    // A fourth attempt would be due an interval after the third: a timer started now runs out after it.
    bool waited = false;
    QTimer::singleShot(5, [&] { waited = true; });
    ASSERT_TRUE(test::spinUntil([&] { return waited; }));
    EXPECT_EQ(item.installAttempts(), 3);
    EXPECT_FALSE(item.isInstalled());
}

TEST(TrayStatusItem, MoonIconHasPixels)
{
    const QImage image = TrayStatusItem::moonIcon().pixmap(32, 32).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            opaque += qAlpha(image.pixel(x, y)) > 128;
        }
    }
    EXPECT_GT(opaque, 100);
}

// The moon drawn for each bar of the test desktops stands out from it at least 3:1: its most opaque
// pixel laid on the bar's colour.
TEST(TrayStatusItem, TheMoonStandsOutFromEveryTestDesktopsBar)
{
    struct Bar {
        const char* what;
        QColor colour;
        bool dark;
    };
    const Bar bars[] = {
        { "GNOME Shell's top bar", QColor(0, 0, 0), true },
        { "Plasma's default (Breeze) panel", QColor(239, 240, 241), false },
        { "the X11 test desktop's tray (GTK's default grey)", QColor(237, 236, 235), false },
        { "a Breeze Dark panel", QColor(42, 46, 50), true },
    };
    for (const Bar& bar : bars) {
        const QImage moon = TrayStatusItem::moonIcon(bar.dark).pixmap(32, 32).toImage();
        QColor ink;
        for (int y = 0; y < moon.height(); ++y) {
            for (int x = 0; x < moon.width(); ++x) {
                if (qAlpha(moon.pixel(x, y)) == 255) {
                    ink = QColor(moon.pixel(x, y));
                }
            }
        }
        ASSERT_TRUE(ink.isValid()) << bar.what;
        EXPECT_GE(test::contrast(ink, bar.colour), 3.0) << bar.what;
    }
}

// The moon follows the bar when the user picks another theme while it runs.
TEST(TrayStatusItem, TheMoonFollowsAChangeOfTheBarsColours)
{
    test::ScratchFolder themes("tray-theme");
    const std::string setting = themes.path() + "/scheme";
    std::ofstream(setting) << "light";
    const auto dark = [&setting] {
        std::string scheme;
        std::ifstream(setting) >> scheme;
        return scheme == "dark";
    };
    TrayStatusItem item([] { return Text("x"); },
        { .installAttempts = 1, .barIsDark = dark, .themeFolders = { themes.path() } });
    EXPECT_FALSE(item.moonOnDarkBar());
    // Written as settings programs do: a new file put in the old one's place.
    std::ofstream(setting + ".new") << "dark";
    std::filesystem::rename(setting + ".new", setting);
    EXPECT_TRUE(test::spinUntil([&item] { return item.moonOnDarkBar(); }));
}

} // namespace
} // namespace nocturo::ui
