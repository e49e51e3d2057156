#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QRect>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace nocturo::platform {

// An xcb reply, which its caller owns and frees with the C library's free.
struct FreeX11Reply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using X11Reply = std::unique_ptr<T, FreeX11Reply>;
template <class T> X11Reply<T> x11Reply(T* reply)
{
    return X11Reply<T>(reply);
}

// The application's X connection, or none under any other platform (the offscreen one answers as X11
// too where DISPLAY is set, without a connection of its own).
inline xcb_connection_t* x11Connection()
{
    const auto* x11 = qGuiApp && QGuiApplication::platformName() == QStringLiteral("xcb")
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether looking up a name the server does not know yet makes an atom of it, or answers none.
enum class AtomLookup { make, knownOnly };

// The atom named `name`.
inline xcb_atom_t x11Atom(
    xcb_connection_t* connection, const char* name, AtomLookup lookup = AtomLookup::make)
{
    const auto reply = x11Reply(xcb_intern_atom_reply(connection,
        xcb_intern_atom(
            connection, lookup == AtomLookup::knownOnly, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

// Up to `count` 32-bit values of a window's property of this type; none when the property is missing, of
// another type or not made of 32-bit values, or the server does not answer.
inline std::vector<std::uint32_t> x11PropertyValues(xcb_connection_t* connection, xcb_window_t window,
    xcb_atom_t property, xcb_atom_t type, std::uint32_t count)
{
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    const auto reply = x11Reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return { values, values + xcb_get_property_value_length(reply.get()) / 4 };
}

// The window owning the selection `name` (none when nobody owns it or the server does not answer).
inline xcb_window_t x11SelectionOwner(xcb_connection_t* connection, const char* name)
{
    const xcb_atom_t selection = x11Atom(connection, name);
    if (selection == XCB_ATOM_NONE) {
        return XCB_NONE;
    }
    const auto reply = x11Reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t { XCB_NONE };
}

// Lets only `area` of `window` take input (none of it when `area` is empty); clicks elsewhere go to the
// windows beneath.
inline void x11InputRegion(xcb_connection_t* connection, xcb_window_t window, QRect area)
{
    const xcb_rectangle_t rectangle { std::int16_t(area.x()), std::int16_t(area.y()),
        std::uint16_t(area.width()), std::uint16_t(area.height()) };
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window,
        0, 0, area.isValid() ? 1 : 0, &rectangle);
}

// Asks the window manager for `message` about `window` with these values, as a client asks by EWMH: an
// event sent to the root window.
inline void askWindowManager(xcb_connection_t* connection, xcb_window_t window, const char* message,
    std::array<std::uint32_t, 3> values)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        return;
    }
    xcb_client_message_event_t request {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = x11Atom(connection, message);
    request.data.data32[0] = values[0];
    request.data.data32[1] = values[1];
    request.data.data32[2] = values[2];
    xcb_send_event(connection, 0, screen->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}

// Whether the X keyboard focus is on no window now (false when the server does not answer). A window
// manager that keeps the keyboard for a window it does not name (Xwayland's, while a native Wayland
// window has it) puts it there, also at once when a window it does not manage takes it.
inline bool x11FocusOnNoWindow(xcb_connection_t* connection)
{
    const auto focus
        = x11Reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return focus && focus->focus == XCB_NONE;
}

} // namespace nocturo::platform
