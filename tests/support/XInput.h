#pragma once

#include <cstdint>
#include <cstdlib>

#include <QPoint>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

// Input as if from a real mouse and keyboard, through the X server's test extension: it reaches
// whichever window the server would hand it to. Link xcb and xcb-xtest.
namespace nocturo::test {

namespace detail {
// A round trip, so the server has taken the input before the connection goes.
inline void settleAndClose(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}
} // namespace detail

// A press and release of `button` at (x, y) on the screen.
inline void xClick(int x, int y, std::uint8_t button = 1)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(
        connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    detail::settleAndClose(connection);
}
inline void xClick(QPoint at, std::uint8_t button = 1)
{
    xClick(at.x(), at.y(), button);
}

// A press and release of the key `keycode` (in the X server's default key map): the server hands it to
// the window that has the X focus.
inline void xPressKey(std::uint8_t keycode)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_test_fake_input(connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    detail::settleAndClose(connection);
}

} // namespace nocturo::test
