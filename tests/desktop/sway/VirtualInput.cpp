// Plugs a pointer and a keyboard into a wlroots compositor's seat and keeps them there while this
// program runs, as a desk's mouse and keyboard: a headless session has no input devices, so its seat
// offers clients neither, presses made through the compositor's own commands (swaymsg seat ... cursor)
// reach no window, and no surface ever has the keyboard focus. Prints "ready" once the compositor has
// the devices.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "support/WaylandGlobals.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "virtual-keyboard-unstable-v1-protocol.c"
#include "wlr-virtual-pointer-unstable-v1-protocol.c"
}
#pragma GCC diagnostic pop

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* pointers = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (!seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!pointers && std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (!keyboards && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) { }
const wl_registry_listener registryListener { &global, &globalRemove };

// A keyboard needs a layout: the text form, which the compositor completes from its own layout files.
constexpr char keymap[]
    = "xkb_keymap { xkb_keycodes { include \"evdev\" }; xkb_types { include \"complete\" };"
      " xkb_compatibility { include \"complete\" }; xkb_symbols { include \"pc+us\" }; };";

bool giveKeymap(zwp_virtual_keyboard_v1* keyboard)
{
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, keymap, sizeof keymap) == ssize_t(sizeof keymap);
    if (written) {
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof keymap);
    }
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

} // namespace

int main()
{
    wl_registry* registry = nullptr;
    wl_display* display = nocturo::test::connectReadingGlobals(registryListener, &registry);
    if (!display) {
        return 1;
    }
    if (!seat || !pointers || !keyboards) {
        std::fprintf(stderr, "the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
    if (!giveKeymap(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat))
        || wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "the compositor refused the devices\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // The device goes with the connection, when this program is stopped.
    while (wl_display_dispatch(display) >= 0) { }
    return 0;
}
