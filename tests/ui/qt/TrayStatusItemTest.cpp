// Runs on a real X display with a tray host (scripts/with-test-services); skips elsewhere, fails there.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/linux/LinuxSystemState.h"
#include "shell/TrayStatusItem.h"
#include "support/Poll.h"
#include "support/TestServices.h"
#include "support/XDisplayApplication.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {
namespace {

TEST(TrayStatusItemOnDisplay, IconAppearsAndOpensThePopoverWhichEscapeCloses)
{
    test::XDisplayApplication app("nocturo_ui_tray_tests");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display with a tray host");
    }
    if (!test::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) {
        NOCTURO_NEEDS_TEST_SERVICES("a system tray on the display");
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
    ASSERT_TRUE(test::spinUntil([&] {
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
    ASSERT_TRUE(test::spinUntil([&] { return item.popover().isVisible(); }));
    EXPECT_TRUE(item.isPopoverOpen());
    bool shown = false;
    for (auto* label : item.popover().findChildren<QLabel*>()) {
        shown = shown || (label->text() == "Popover content" && label->isVisible());
    }
    EXPECT_TRUE(shown);
    // With the keyboard on its first control, so a reader starts there.
    EXPECT_TRUE(test::spinUntil([&] {
        const QWidget* focus = item.popover().focusWidget();
        return focus && focus->accessibleName() == "Press";
    }));
    // No StatusNotifierItem host here: Qt docked the icon by the X tray protocol, which takes only clicks.
    EXPECT_FALSE(item.reachableByKeyboard());
    // Anchored under the icon.
    const QRect frame = item.popover().geometry();
    EXPECT_GE(frame.top(), icon.bottom());
    EXPECT_LE(frame.left(), icon.center().x());
    EXPECT_GE(frame.right(), icon.center().x());

    QTest::keyClick(&item.popover(), Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); }));

    // The icon opens it again.
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(test::spinUntil([&] { return item.isPopoverOpen(); }));
    item.closePopover();
    EXPECT_EQ(presses, 0);
}

// A window of another program: its own X connection, which tells of each press it gets.
class ForeignWindow {
public:
    explicit ForeignWindow(QRect place)
        : connection_(xcb_connect(nullptr, nullptr))
        , window_(xcb_generate_id(connection_))
        , place_(place)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        // Placed where it says and never focused by the window manager: only a click report tells of it.
        const std::uint32_t values[]
            = { screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE };
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(place.x()),
            std::int16_t(place.y()), std::uint16_t(place.width()), std::uint16_t(place.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~ForeignWindow() { xcb_disconnect(connection_); }

    // Reads what the server sent; true once the window was drawn on screen.
    bool shown() { return read(), exposed_; }
    int presses() { return read(), presses_; }
    QPoint centre() const { return place_.center(); }

private:
    void read()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto type = event->response_type & 0x7f;
            exposed_ = exposed_ || type == XCB_EXPOSE;
            presses_ += type == XCB_BUTTON_PRESS ? 1 : 0;
            std::free(event);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    QRect place_;
    bool exposed_ = false;
    int presses_ = 0;
};

// A left click at `at`, as if from a real mouse.
void click(QPoint at)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()),
        std::int16_t(at.y()), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

class Pressed : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Escape pressed on the keyboard: the server hands it to the window that has the X focus.
void pressEscape()
{
    constexpr std::uint8_t escape = 9; // in the X server's default key map
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_KEY_PRESS, escape, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, escape, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The popover takes the focus when it opens and closes when the user works elsewhere: at a click in
// another program's window, which that window still gets, at a click that moves the focus into another
// window, and at Escape from the keyboard. So it does whether it is put on screen past the window
// manager or managed by it (as on GNOME), and either way it stands where it was put.
TEST(TrayStatusItemOnDisplay, ThePopoverHasTheFocusAndClosesAtAClickElsewhereWhichReachesItsWindow)
{
    test::XDisplayApplication app("nocturo_ui_tray_tests");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display with a tray host");
    }
    platform::LinuxSystemState system;
    ForeignWindow other(QRect(40, 300, 200, 150));
    ASSERT_TRUE(test::spinUntil([&] { return other.shown(); }));
    Pressed mine;
    mine.setGeometry(300, 300, 200, 150);
    mine.show();
    ASSERT_TRUE(
        test::spinUntil([&] { return mine.isVisible() && QGuiApplication::topLevelAt(QPoint(400, 375)); }));
    for (const bool managed : { false, true }) {
        SCOPED_TRACE(managed ? "managed by the window manager" : "put on screen past the window manager");
        TrayStatusItem item([] { return VStack({}, { Text("Popover content") }).padding(16); },
            { .installAttempts = 1,
                .managedPopover = managed,
                .clicksElsewhere = [&system](std::function<void()> handler) {
                    return system.monitorMouseDowns(true, std::move(handler));
                } });
        const int presses = other.presses();
        item.openPopover();
        ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }))
            << "the popover has no focus";
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint asked = TrayStatusItem::anchor(
            {}, item.popover().size(), screen, QGuiApplication::primaryScreen()->geometry());
        EXPECT_TRUE(test::spinUntil([&] { return item.popover().geometry().topLeft() == asked; }))
            << item.popover().x() << "," << item.popover().y();
        click(other.centre());
        EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); }))
            << "still open after a click elsewhere";
        EXPECT_TRUE(test::spinUntil([&] { return other.presses() == presses + 1; }))
            << "the click did not reach the window";

        item.openPopover();
        ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }));
        click(QPoint(400, 375));
        EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); }))
            << "still open with the focus gone";
        EXPECT_TRUE(test::spinUntil([&] { return mine.presses == (managed ? 2 : 1); }))
            << "the click did not reach the window";

        item.openPopover();
        ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }));
        pressEscape();
        EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); })) << "still open after Escape";
    }
}

} // namespace
} // namespace nocturo::ui
