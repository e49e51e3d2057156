// Runs on the test services' X display (scripts/with-test-services); skips elsewhere.
// Before Qt, whose keyword macros would clash with its field names.
#include <gio/gio.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include "async/NotificationCenter.h"
#include "platform/linux/X11SystemState.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtScreens.h"
#include "ui/qt/QtScreenPanels.h"

namespace nocturo {
namespace {

bool waitFor(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QTest::qWait(20);
    }
    return done();
}

// A press and release of `button` at (x, y), as if from a real mouse.
void click(int x, int y, std::uint8_t button)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    // A round trip, so the server has taken the input before the connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

TEST(X11Desktop, ScreensPanelsIdleTimeAndClicksAnywhere)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X display (run under scripts/with-test-services)";
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "nocturo_desktop_display_tests";
    char* argv[] = { name, nullptr };
    QApplication app(argc, argv);
    platform::QtExecutor executor;
    async::ExecutorScope scope(executor);
    async::NotificationCenter center(&executor);

    platform::QtScreens screens(center);
    const auto frames = screens.frames();
    ASSERT_FALSE(frames.empty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(frames.front(), (platform::Rect { 0, 0, double(primary.width()), double(primary.height()) }));

    ui::QtScreenPanels panels;
    const platform::Rect place { frames.front().maxX() - 480, frames.front().maxY() - 570, 480, 570 };
    auto panel
        = panels.show([] { return ui::Text("Pip"); }, {}, place, ui::ScreenPanels::Level::floating, true);
    ASSERT_TRUE(waitFor([&] { return panel->isOpen(); }));
    EXPECT_EQ(panel->frame(), place);
    EXPECT_TRUE(panel->ignoresMouse());
    panel->setIgnoresMouse(false);
    EXPECT_FALSE(panel->ignoresMouse());

    platform::X11SystemState system;
    EXPECT_GE(system.secondsSinceInput(), 0);
    int global = 0;
    int local = 0;
    auto outside = system.monitorMouseDowns(true, [&] { ++global; });
    auto inside = system.monitorMouseDowns(false, [&] { ++local; });
    ASSERT_TRUE(outside) << "raw input events are available on this display";
    ASSERT_TRUE(inside);

    // Far from the panel: another application's click. On the panel, now taking clicks: this one's.
    click(5, 5, 1);
    EXPECT_TRUE(waitFor([&] { return global == 1; }));
    EXPECT_EQ(local, 0);
    EXPECT_LT(system.secondsSinceInput(), 2);
    click(int(place.x + 240), int(place.y + 300), 3);
    EXPECT_TRUE(waitFor([&] { return local == 1; }));
    EXPECT_EQ(system.pointer(), (platform::Point { std::round(place.x + 240), std::round(place.y + 300) }));
    EXPECT_EQ(global, 1);

    // A dropped monitor hears nothing more; a fade closes the panel and then reports.
    outside.reset();
    click(5, 5, 1);
    QTest::qWait(200);
    EXPECT_EQ(global, 1);
    bool faded = false;
    panel->fadeOut(0.1, [&] { faded = true; });
    EXPECT_TRUE(waitFor([&] { return faded; }));
    EXPECT_FALSE(panel->isOpen());
}

TEST(X11Desktop, ReduceMotionFollowsTheDesktopsAnimationsSwitch)
{
    // Settings held in this process only.
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema
        = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) {
        GTEST_SKIP() << "the desktop's interface settings are not installed";
    }
    g_settings_schema_unref(schema);
    platform::X11SystemState system;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(system.reduceMotion());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(system.reduceMotion());
    g_object_unref(settings);
}

} // namespace
} // namespace nocturo
