#!/usr/bin/env bash
# The application on a wlroots Wayland session (sway with Xwayland, headless): the mascot's panel (a
# layer surface, seen on the screen only) sits at the output's bottom-right corner above a native
# Wayland window filling the output; a click on the mascot opens and closes its bubble without
# reaching the window beneath, a click beside the mascot reaches it, and a click inside the window in
# front leaves the bubble open; an effect is held back while a native window is full screen and plays over
# one that is not, seen through and letting clicks through; the session's idle time is read from the
# compositor; with no tray, starting Nocturo again opens its popover, and a click inside another native
# window closes it and reaches that window. Clicks go through sway's own
# seat commands, to a pointer of the test's own (virtual devices: the headless session has none), as a
# mouse's would. A passing run's screenshots go to the output folder; a failing run keeps its files and
# logs in a folder of its own under it.
# Usage: application-sway.sh <nocturo> <virtual input> <idle probe> <output folder>
#        (under NOCTURO_TEST_DESKTOP=sway scripts/with-test-services)
set -euo pipefail

app="$1" virtual_input="$2" idle_probe="$3"
here="$(dirname "$0")"
source "$here/../../app/application-common.sh"
run_output "$4"
sway() { /usr/bin/python3 "$here/sway.py" "$@"; }
pointer() { swaymsg -q seat seat0 cursor set "$1" "$2"; }
click() { # X Y
    pointer "$1" "$2"
    swaymsg -q seat seat0 cursor press button1
    swaymsg -q seat seat0 cursor release button1
}
clicks() { grep -c clicked "$scratch/$1.log" || true; }
clicked_since() { [ "$(clicks "$1")" -gt "$2" ]; }

# The pointer and keyboard first: a client sees them only where the seat had them when it started.
"$virtual_input" >"$scratch/input.log" 2>&1 &
pids+=($!)
within 5 grep -q ready "$scratch/input.log"

serve_day sleepy 95
mkdir -p "$scratch/config"
logged app env XDG_CONFIG_HOME="$scratch/config" "$app" &
app_pid=$!
pids+=("$app_pid")

# --- The mascot above a native window that fills the output ------------------------------------------
# sway tiles a lone window over the whole output: light, where the mascot's art is dark.
gtk_window beneath wayland maximize
fills_output() { sway windows | grep '"name": "beneath"' | grep -q '"x": 0, "y": 0, "width": 1920, "height": 1080'; }
check "the native window fills the output" fills_output
# The panel's place: the output's bottom-right 480x570.
mx=1440 my=510
mascot_shows() { [ "$(sway dark $mx $my 480 570)" -gt 5000 ]; }
check "the mascot shows above the native window" within 20 mascot_shows
# The mascot's head reaches down to the output's edge; nothing of it shows left of the panel.
at_corner() {
    [ "$(sway dark $((mx + 110)) 1060 330 20)" -gt 3000 ] && [ "$(sway dark $((mx - 200)) $my 200 570)" -lt 100 ]
}
check "the mascot sits at the output's bottom-right corner" within 5 at_corner
grim "$out/sway-mascot.png"

# --- Clicks on the mascot and beside it --------------------------------------------------------------
# The space above the mascot, where its bubble opens; the bubbles are dark, the window beneath light.
bubble_area() { sway dark $((mx + 40)) $((my + 40)) 400 200; }
bubble_open() { [ "$(bubble_area)" -gt 5000 ]; }
bubble_closed() { [ "$(bubble_area)" -lt 100 ]; }
# The mascot takes the panel's lower 275 points, between 110 and 440 from its left edge.
before="$(clicks beneath)"
click $((mx + 275)) $((my + 570 - 100))
check "a click on the mascot opens its bubble" within 5 bubble_open
check "a click on the mascot does not reach the native window beneath" test "$(clicks beneath)" -eq "$before"
grim "$out/sway-bubble.png"
click $((mx + 275)) $((my + 570 - 100))
check "a second click on the mascot closes its bubble" within 5 bubble_closed
# Beside the mascot the panel lets clicks through: on its empty upper part, and beside its feet.
for spot in "$((mx + 60)) $((my + 120))" "$((mx + 40)) $((my + 570 - 60))"; do
    before="$(clicks beneath)"
    # shellcheck disable=SC2086
    click $spot
    check "a click beside the mascot ($spot) reaches the native window beneath" within 5 clicked_since beneath "$before"
done
check "the bubble stays closed" bubble_closed
# sway tells of no click inside the window in front: the bubble stays open until the mascot closes it,
# and the mascot never takes the keyboard.
click $((mx + 275)) $((my + 570 - 100))
check "a click on the mascot opens its bubble again" within 5 bubble_open
before="$(clicks beneath)"
click 300 300
check "a click inside the window in front reaches it" within 5 clicked_since beneath "$before"
check "the bubble stays open after that click" through_next_read eval '! bubble_closed'
click $((mx + 275)) $((my + 570 - 100))
check "a click on the mascot closes its bubble" within 5 bubble_closed

# --- Effects ------------------------------------------------------------------------------------------
# An effect is a layer surface over the whole output, as the mascot's panel is, with a window of the
# application's through Xwayland that draws it and is never shown: the effect is there while that
# window is; the screen shows whether it is seen.
effect_there() { xwininfo -root -tree | grep '"Nocturo"' | grep -q ' 1920x1080+0+0 '; }
# Over the native window's upper left, the tint changes most pixels; a black screen would darken them.
sway save "$scratch/calm.ppm"
effect_seen() { [ "$(sway changed "$scratch/calm.ppm" 100 100 600 300)" -gt 60000 ]; }
# sway tells whether the window in front is full screen: a full-screen native window holds an effect back.
gtk_window cover wayland fullscreen
cover_pid="$gtk_pid"
cover_full() { sway windows | grep '"name": "cover"' | grep -q '"focused": true.*"fullscreen": true'; }
check "the full-screen native window is the focused one" within 5 cover_full
# The loopback server serves the folder: the application's next read (every 10 s) finds the new day.
write_day vampire 130
# The user at the desk meanwhile: the pointer moves at every look.
present_without_effect() { pointer $((400 + RANDOM % 50)) 300; ! effect_there; }
# Through the read that finds the new day and the one after it, by which it has been handled.
check "the vampire effect is held back while a native window is full screen" through_reads 2 present_without_effect
# The lone native window left fills the output tiled, not full screen: the effect plays over it.
kill "$cover_pid"
check "the vampire effect plays beside a native window that is not full screen" within 25 effect_there
check "the effect shows over the windows, the native window still seen through its tint" within 5 effect_seen
# Its bats may fly there, but most of it stays light; a black screen would leave nothing light.
check "the screen beneath the effect is not black" test "$(sway dark 100 100 600 300)" -lt 60000
grim "$out/sway-vampire.png"
# Clicks go through it to the window beneath.
before="$(clicks beneath)"
click 300 300
check "a click on the effect reaches the native window beneath" within 5 clicked_since beneath "$before"
check "the vampire effect ends" within 15 eval '! effect_there'

# --- The session's idle time ---------------------------------------------------------------------------
idle="$("$idle_probe" 2500)"
check "the idle time after a quiet while is not 0 (read $idle s)" \
    /usr/bin/python3 -c 'import sys; sys.exit(float(sys.argv[1]) < 1.0)' "$idle"

# --- No tray here: starting Nocturo again opens its popover -------------------------------------------
# The popover is an X11 popup sway does not manage, found by its role. Beside the window that has the
# keyboard (sway tiles the two side by side), another native window.
gtk_window other wayland small
before="$(clicks beneath)"
click 300 300
check "the first native window takes the keyboard back" within 5 clicked_since beneath "$before"
XDG_CONFIG_HOME="$scratch/config" "$app" >"$scratch/second.log" 2>&1 || true
check "without a tray, starting Nocturo again opens its popover" within 10 popover_shown
grim "$out/sway-popover.png"
# sway keeps the keyboard for the native window and takes the focus back from the popover at once: the
# popover stays open all the same, until the user works elsewhere. (sway tells of no click inside the
# window that has the keyboard.)
check "the popover stays open while nobody works elsewhere" through_next_read popover_shown
# A click inside the other native window closes it at once, and reaches that window.
before="$(clicks other)"
click 1400 700
check "a click inside another native window closes the popover within 1 s" within_ms 1000 eval '! popover_shown'
check "that click reaches the native window" within 5 clicked_since other "$before"

stop_app "$app_pid"
[ "$failures" -eq 0 ]
