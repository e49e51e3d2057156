// Moves and clicks the pointer through KWin's fake-input protocol, as a real mouse would: the
// compositor decides which window gets the event.
//   nocturo-fake-input move X Y       the pointer to X,Y
//   nocturo-fake-input click X Y      the pointer to X,Y, then a left click there
//   nocturo-fake-input right-click X Y   the same with the right button
//   nocturo-fake-input hold X Y       the pointer to X,Y, kept there for 3 s (the headless session's
//                                     only pointer is this program's: it goes when the program ends)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "support/WaylandGlobals.h"

#include "fake-input-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "fake-input-protocol.c"
}
#pragma GCC diagnostic pop

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    // Absolute motion came with version 3.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) { }
const wl_registry_listener registryListener { &global, &globalRemove };

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc == 4 ? argv[1] : "";
    if (command != "move" && command != "click" && command != "right-click" && command != "hold") {
        std::fprintf(stderr, "usage: %s move|click|right-click|hold X Y\n", argv[0]);
        return 2;
    }
    wl_registry* registry = nullptr;
    wl_display* display = nocturo::test::connectReadingGlobals(registryListener, &registry);
    if (!display) {
        return 1;
    }
    if (!fakeInput) {
        std::fprintf(stderr, "the compositor offers no fake input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "nocturo tests", "drives the pointer");
    org_kde_kwin_fake_input_pointer_motion_absolute(
        fakeInput, wl_fixed_from_int(std::atoi(argv[2])), wl_fixed_from_int(std::atoi(argv[3])));
    if (command == "hold") {
        wl_display_roundtrip(display);
        sleep(3);
    } else if (command != "move") {
        // At a hand's pace, each step seen through before the next: KWin hands the pointer to the window
        // beneath a moment after the move, and a press sent at once reaches no window.
        for (const auto state : { WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED }) {
            wl_display_roundtrip(display);
            usleep(80'000);
            org_kde_kwin_fake_input_button(fakeInput, command == "click" ? BTN_LEFT : BTN_RIGHT, state);
        }
    }
    const bool done = wl_display_roundtrip(display) >= 0;
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return done ? 0 : 1;
}
