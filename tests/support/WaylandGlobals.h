#pragma once

#include <cstdio>

#include <wayland-client.h>

namespace nocturo::test {

// Connects to the session's compositor and hands its globals to `listener`; nullptr, after saying why
// on standard error, where there is no compositor.
inline wl_display* connectReadingGlobals(const wl_registry_listener& listener, wl_registry** registry)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return nullptr;
    }
    *registry = wl_display_get_registry(display);
    wl_registry_add_listener(*registry, &listener, nullptr);
    wl_display_roundtrip(display);
    return display;
}

} // namespace nocturo::test
