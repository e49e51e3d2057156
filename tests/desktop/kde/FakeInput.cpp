// Moves and clicks the pointer through KWin's fake-input protocol, as a real mouse would: the
// compositor decides which window gets the event.
//   nocturo-fake-input move X Y       the pointer to X,Y
//   nocturo-fake-input click X Y      the pointer to X,Y, then a left click there
//   nocturo-fake-input right-click X Y   the same with the right button
//   nocturo-fake-input hold X Y       the pointer to X,Y, kept there until the program is stopped (the
//                                     headless session's only pointer is this program's: it goes when
//                                     the program ends)
//   nocturo-fake-input type WORD      the keys of WORD (lower-case letters) pressed and released in turn
//   nocturo-fake-input escape         the Escape key pressed and released
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
std::uint32_t fakeInputVersion = 0;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    // Absolute motion came with version 3, keys with version 4.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        fakeInputVersion = std::min(version, 4u);
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fakeInputVersion));
    }
}

// The evdev code of a lower-case letter.
int letterKey(char letter)
{
    static const int keys[]
        = { KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M, KEY_N,
              KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z };
    return letter >= 'a' && letter <= 'z' ? keys[letter - 'a'] : -1;
}
void globalRemove(void*, wl_registry*, std::uint32_t) { }
const wl_registry_listener registryListener { &global, &globalRemove };

} // namespace

int main(int argc, char** argv)
{
    const bool keys = (argc == 3 && std::strcmp(argv[1], "type") == 0)
        || (argc == 2 && std::strcmp(argv[1], "escape") == 0);
    const std::string command = argc == 4 || keys ? argv[1] : "";
    if (command != "move" && command != "click" && command != "right-click" && command != "hold" && !keys) {
        std::fprintf(stderr, "usage: %s move|click|right-click|hold X Y, type WORD, or escape\n", argv[0]);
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
    if (keys && fakeInputVersion < 4) {
        std::fprintf(stderr, "the compositor's fake input has no keys\n");
        return 1;
    }
    if (keys) {
        std::vector<int> pressed;
        if (command == "escape") {
            pressed.push_back(KEY_ESC);
        } else {
            for (const char* letter = argv[2]; *letter; ++letter) {
                pressed.push_back(letterKey(*letter));
            }
        }
        for (const int key : pressed) {
            for (const auto state : { WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED }) {
                if (key >= 0) {
                    org_kde_kwin_fake_input_keyboard_key(fakeInput, std::uint32_t(key), state);
                }
                wl_display_roundtrip(display);
                usleep(30'000);
            }
        }
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(
            fakeInput, wl_fixed_from_int(std::atoi(argv[2])), wl_fixed_from_int(std::atoi(argv[3])));
    }
    if (command == "hold") {
        wl_display_roundtrip(display);
        // Until a signal ends the program: the test lets go once it has seen what the pointer does.
        for (;;) {
            pause();
        }
    } else if (command == "click" || command == "right-click") {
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
