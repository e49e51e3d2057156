#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace nocturo::ui {

// The application's X connection, or none under any other platform (the offscreen one answers as X11
// too where DISPLAY is set, without a connection of its own).
inline xcb_connection_t* x11Connection()
{
    const auto* x11 = qGuiApp && QGuiApplication::platformName() == QStringLiteral("xcb")
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom named `name`, made if the server does not know it yet.
inline xcb_atom_t x11Atom(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

} // namespace nocturo::ui
