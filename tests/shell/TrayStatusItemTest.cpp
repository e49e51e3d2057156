// Runs on a real X display with a tray host (scripts/with-test-services); skips elsewhere, fails there.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/linux/LinuxSystemState.h"
#include "platform/linux/x11/X11.h"
#include "platform/linux/x11/XEmbedTrayIcon.h"
#include "shell/TrayStatusItem.h"
#include "support/Contrast.h"
#include "support/Poll.h"
#include "support/TestServices.h"
#include "support/XDisplayApplication.h"
#include "support/XInput.h"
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
    // The card (the window less its shadow) anchored under the icon.
    const QRect frame = item.popover().geometry() - TrayStatusItem::shadowMargins;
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

class Pressed : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Escape pressed on the keyboard: the server hands it to the window that has the X focus.
void pressEscape()
{
    test::xPressKey(9); // in the X server's default key map
}

// Whether the window manager keeps `window` out of task bars, as its state tells.
bool outOfTaskBars(WId window)
{
    xcb_connection_t* connection = platform::x11Connection();
    const auto reply = platform::x11Reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window),
            platform::x11Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr));
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(states, states + count, platform::x11Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"))
        != states + count;
}

// The popover takes the focus when it opens and closes when the user works elsewhere: at a click in
// another program's window, which that window still gets, at a click that moves the focus into another
// window, and at Escape from the keyboard. So it does whether it is put on screen past the window
// manager or managed by it (as on GNOME and Plasma, out of task bars), and either way it stands where it
// was put. A click on its shadow is a click in the window beneath.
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
        if (managed) {
            EXPECT_TRUE(test::spinUntil([&] { return outOfTaskBars(item.popover().winId()); }));
        }
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint asked
            = TrayStatusItem::anchor({}, item.popover().size().shrunkBy(TrayStatusItem::shadowMargins),
                  screen, QGuiApplication::primaryScreen()->geometry())
            - QPoint(TrayStatusItem::shadowMargins.left(), TrayStatusItem::shadowMargins.top());
        EXPECT_TRUE(test::spinUntil([&] { return item.popover().geometry().topLeft() == asked; }))
            << item.popover().x() << "," << item.popover().y();
        test::xClick(other.centre());
        EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); }))
            << "still open after a click elsewhere";
        EXPECT_TRUE(test::spinUntil([&] { return other.presses() == presses + 1; }))
            << "the click did not reach the window";

        item.openPopover();
        ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }));
        test::xClick(QPoint(400, 375));
        EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); }))
            << "still open with the focus gone";
        EXPECT_TRUE(test::spinUntil([&] { return mine.presses == (managed ? 2 : 1); }))
            << "the click did not reach the window";

        item.openPopover();
        ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }));
        pressEscape();
        EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); })) << "still open after Escape";

        if (!managed) {
            // Beneath the popover's shadow: a click there is a click in that window.
            const QRect whole = QGuiApplication::primaryScreen()->geometry();
            ForeignWindow beneath(QRect(whole.right() + 1 - 600, 0, 600, 600));
            ASSERT_TRUE(test::spinUntil([&] { return beneath.shown(); }));
            item.openPopover();
            ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }));
            const QRect card = item.popover().geometry() - TrayStatusItem::shadowMargins;
            test::xClick(QPoint(card.center().x(), card.bottom() + 12));
            EXPECT_TRUE(test::spinUntil([&] { return !item.isPopoverOpen(); }))
                << "still open after a click on its shadow";
            EXPECT_TRUE(test::spinUntil([&] { return beneath.presses() == 1; }))
                << "the shadow took the click";
        }
    }
}

// The X input focus as the server has it now, asked on a connection of its own.
xcb_window_t inputFocus()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    xcb_disconnect(connection);
    return focus;
}

// Closed and opened again before the application has heard where the focus went as it closed: that
// news is of the last showing, and the popover opened again keeps the focus and stays open.
TEST(TrayStatusItemOnDisplay, ThePopoverOpenedAgainAtOnceStaysOpen)
{
    test::XDisplayApplication app("nocturo_ui_tray_tests");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display with a tray host");
    }
    // The window the focus goes back to as the popover closes.
    Pressed mine;
    mine.setGeometry(300, 300, 200, 150);
    mine.show();
    ASSERT_TRUE(test::spinUntil([&] { return mine.isActiveWindow(); }));
    for (const bool managed : { false, true }) {
        SCOPED_TRACE(managed ? "managed by the window manager" : "put on screen past the window manager");
        TrayStatusItem item([] { return VStack({}, { Text("Popover content") }).padding(16); },
            { .installAttempts = 1, .managedPopover = managed });
        item.openPopover();
        ASSERT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }));
        item.closePopover();
        xcb_flush(platform::x11Connection());
        ASSERT_TRUE(test::pollUntil([&] { return inputFocus() == mine.winId(); }));
        item.openPopover();
        EXPECT_TRUE(test::spinUntil([&] { return item.popover().isActiveWindow(); }))
            << "the popover has no focus";
        // A close it decided on would have come by the time this runs out.
        bool waited = false;
        QTimer::singleShot(TrayStatusItem::closeDelayMs, [&] { waited = true; });
        ASSERT_TRUE(test::spinUntil([&] { return waited; }));
        EXPECT_TRUE(item.isPopoverOpen());
        EXPECT_TRUE(item.popover().isActiveWindow());
        item.closePopover();
        ASSERT_TRUE(test::spinUntil([&] { return mine.isActiveWindow(); }));
    }
}

// A tray of the X tray protocol: its window, filled with `background`, on the screen or out of sight,
// with an icon's window inside, and, where `selection` is given, a host holding that selection of its
// own (the test desktop's tray keeps the real one) that asks for icons in `iconColour`, if any.
class FakeTray {
public:
    FakeTray(std::uint32_t background, bool onScreen, const char* selection = nullptr,
        std::optional<std::array<std::uint32_t, 3>> iconColour = std::nullopt)
        : connection_(xcb_connect(nullptr, nullptr))
        , tray_(xcb_generate_id(connection_))
        , icon_(xcb_generate_id(connection_))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::uint32_t values[] = { background, 1 };
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, tray_, screen->root, onScreen ? 0 : -300,
            std::int16_t(screen->height_in_pixels - 40), 120, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // The icon: as light as the bar is dark, and the other way round.
        const std::uint32_t iconValues[] = { ~background & 0xffffffu };
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, icon_, tray_, 40, 3, 24, 24, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, iconValues);
        if (iconColour) {
            // Normal, error, warning and success colours; the first is the icons' own.
            std::array<std::uint32_t, 12> colours {};
            std::copy(iconColour->begin(), iconColour->end(), colours.begin());
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, tray_, atom("_NET_SYSTEM_TRAY_COLORS"),
                XCB_ATOM_CARDINAL, 32, colours.size(), colours.data());
        }
        xcb_map_window(connection_, icon_);
        xcb_map_window(connection_, tray_);
        if (selection) {
            xcb_set_selection_owner(connection_, tray_, atom(selection), XCB_CURRENT_TIME);
        }
        // Done before the test asks.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~FakeTray() { xcb_disconnect(connection_); }

    WId icon() const { return icon_; }
    WId tray() const { return tray_; }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
    xcb_window_t tray_;
    xcb_window_t icon_;
};

// An X tray's own colours choose the moon: the icon colour its host asks for, else its bar around the
// icon as the screen shows it.
TEST(TrayStatusItemOnDisplay, AnXTrayTellsWhetherItsBarIsDark)
{
    test::XDisplayApplication app("nocturo_ui_tray_tests");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display");
    }
    constexpr std::uint32_t white = 0xffffff, black = 0, gtkGrey = 0xedeceb, breezeDark = 0x2a2e32;
    struct Case {
        const char* what;
        std::optional<std::array<std::uint32_t, 3>> iconColour;
        std::uint32_t background;
        bool onScreen;
        std::optional<bool> dark;
    };
    const Case cases[] = {
        { "light icons asked for, on a bar that shows light", { { 0xffff, 0xffff, 0xffff } }, white, true,
            true },
        { "dark icons asked for, on a bar that shows dark", { { 0x2e00, 0x3400, 0x3600 } }, black, true,
            false },
        { "GNOME Shell's light grey icons, its tray out of sight", { { 0xeeee, 0xeeee, 0xecec } }, white,
            false, true },
        { "no colour asked for: a black bar", std::nullopt, black, true, true },
        { "no colour asked for: a Breeze Dark bar", std::nullopt, breezeDark, true, true },
        { "no colour asked for: GTK's grey bar", std::nullopt, gtkGrey, true, false },
        { "no colour asked for, the tray out of sight", std::nullopt, white, false, std::nullopt },
    };
    int n = 0;
    for (const Case& c : cases) {
        // A selection of its own for each host, so none sees the one before.
        const std::string selection = "_NOCTURO_TEST_TRAY_S" + std::to_string(n++);
        FakeTray tray(c.background, c.onScreen, selection.c_str(), c.iconColour);
        EXPECT_EQ(XEmbedTrayIcon::trayBarIsDark(tray.icon(), selection.c_str()), c.dark) << c.what;
    }
    // No host at all: the bar around the icon still tells.
    FakeTray light(gtkGrey, true);
    EXPECT_EQ(XEmbedTrayIcon::trayBarIsDark(light.icon(), "_NOCTURO_TEST_TRAY_NONE"), false);
    // An icon no tray has taken in tells nothing.
    EXPECT_EQ(XEmbedTrayIcon::trayBarIsDark(light.tray(), "_NOCTURO_TEST_TRAY_NONE"), std::nullopt);
}

// In the test desktop's tray (trayer, GTK's light grey) the moon is drawn dark, and stands out from the
// bar around it on the screen.
TEST(TrayStatusItemOnDisplay, TheMoonStandsOutFromTheXTraysBarOnScreen)
{
    test::XDisplayApplication app("nocturo_ui_tray_tests");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display with a tray host");
    }
    bool placed = false;
    // The desktop's settings would say the bar is dark: the tray's own colours hold.
    TrayStatusItem item([] { return Text("x"); },
        { .placed = [&placed] { placed = true; }, .barIsDark = [] { return true; } });
    item.install();
    ASSERT_TRUE(test::spinUntil([&] { return placed && !item.iconGeometry().isEmpty(); }));
    EXPECT_FALSE(item.moonOnDarkBar());
    double measured = 0;
    const bool standsOut = test::spinUntil([&] {
        // The icon's place, the bar showing at its edges, as the screen shows it.
        const QRect box = item.iconGeometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, box.x(), box.y(), box.width(), box.height())
                                .toImage();
        measured = test::iconContrast(shot);
        return measured >= 3;
    });
    EXPECT_TRUE(standsOut) << "contrast " << measured << ":1";
    std::printf("the moon in the X tray: contrast %.2f:1\n", measured);
}

} // namespace
} // namespace nocturo::ui
