// Runs on the test services' X display (scripts/with-test-services); skips elsewhere.
#include <chrono>
#include <thread>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/qt/QtPasteboard.h"
#include "support/Poll.h"
#include "support/TestServices.h"
#include "support/XDisplayApplication.h"

namespace nocturo::platform {
namespace {

// Another program on the display, with a window to own the clipboard by.
struct OtherClient {
    OtherClient()
        : connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "CLIPBOARD";
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        clipboard = reply->atom;
        free(reply);
    }
    ~OtherClient() { xcb_disconnect(connection); }

    // Takes the clipboard at the server's current time.
    void copy() { xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME); }
    xcb_window_t owner() const
    {
        auto* reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, clipboard), nullptr);
        const xcb_window_t found = reply ? reply->owner : XCB_NONE;
        free(reply);
        return found;
    }

    xcb_connection_t* connection;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0;
};

TEST(QtPasteboardOnX11, ACopyTheServerIgnoresIsReportedAsNotMade)
{
    test::XDisplayApplication app("nocturo_x11_pasteboard_test");
    if (!app) {
        NOCTURO_NEEDS_TEST_SERVICES("an X display");
    }
    QtPasteboard pasteboard;
    OtherClient other;

    pasteboard.clear();
    EXPECT_TRUE(pasteboard.setText("first"));
    EXPECT_NE(other.owner(), XCB_NONE);
    EXPECT_NE(other.owner(), other.window);

    // Another program copies after the last event the application has seen. X dates the
    // application's next claim by that event, before the other copy, and ignores it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other.copy();
    ASSERT_EQ(other.owner(), other.window);
    EXPECT_FALSE(pasteboard.setText("second"));
    EXPECT_EQ(other.owner(), other.window) << "the other program's copy stays";

    // Once the application has heard of the other copy, its own claim is newer and taken.
    ASSERT_TRUE(test::spinUntil([&] { return pasteboard.setText("third"); }));
    EXPECT_NE(other.owner(), other.window);
}

} // namespace
} // namespace nocturo::platform
