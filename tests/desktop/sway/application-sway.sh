#!/usr/bin/env bash
# The application on a wlroots Wayland session (sway with Xwayland, headless): the mascot's panel (a
# layer surface, seen on the screen only) sits at the output's bottom-right corner above a native
# Wayland window filling the output; a click on the mascot opens and closes its bubble without
# reaching the window beneath, a click beside the mascot reaches it; a vampire effect plays while an
# X11 window is in front. Clicks go through sway's own seat commands, to a pointer of the test's own
# (a virtual pointer: the headless session has none), as a mouse's would. Screenshots go to the
# output folder.
# Usage: application-sway.sh <nocturo> <virtual pointer> <output folder>
#        (under NOCTURO_TEST_DESKTOP=sway scripts/with-test-services)
set -euo pipefail

app="$1" virtual_pointer="$2" out="$(realpath -m "$3")"
here="$(dirname "$0")"
source "$here/../../app/application-common.sh"
sway() { /usr/bin/python3 "$here/sway.py" "$@"; }
mkdir -p "$out"
pointer() { swaymsg -q seat seat0 cursor set "$1" "$2"; }
click() { # X Y
    pointer "$1" "$2"
    swaymsg -q seat seat0 cursor press button1
    swaymsg -q seat seat0 cursor release button1
}
clicks() { grep -c clicked "$scratch/$1.log" || true; }
clicked_since() { [ "$(clicks "$1")" -gt "$2" ]; }

# The pointer first: a client sees one only where the seat had it when the client started.
"$virtual_pointer" >"$scratch/pointer.log" 2>&1 &
pids+=($!)
within 5 grep -q ready "$scratch/pointer.log"

serve_day sleepy 95
mkdir -p "$scratch/config"
XDG_CONFIG_HOME="$scratch/config" "$app" &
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
check "the mascot sits at the output's bottom-right corner" at_corner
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

# --- Effects ------------------------------------------------------------------------------------------
# An effect is a full-screen X window of the application's: Xwayland's own tree shows it.
effect_shown() {
    local id
    for id in $(xwininfo -root -tree | awk '/ 1920x1080\+0\+0 / { print $1 }'); do
        xprop -id "$id" _NET_WM_PID | grep -q "= $app_pid\$" &&
            xwininfo -id "$id" | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
# sway tiles the X window beside the native one, in the output's right half, and focuses it.
gtk_window front x11 small
front_pid="$gtk_pid"
focused_x11() { sway windows | grep '"focused": true' | grep -q '"shell": "xwayland"'; }
check "the X11 window is the focused one" within 5 focused_x11
# The loopback server serves the folder: the application's next read (every 10 s) finds the new day.
write_day vampire 130
# The user at the desk, over the window in front.
pointer 1400 300
check "the vampire effect plays while an X11 window is in front" within 25 effect_shown
shown_at="$SECONDS"
grim "$out/sway-vampire.png"
check "the vampire effect ends" within 15 eval '! effect_shown'
echo "note: the vampire effect showed for about $((SECONDS - shown_at)) s"

# Only native windows: whether the next effect plays is told, not checked (the application cannot yet
# tell here whether a native window fills the screen).
kill "$front_pid"
write_day pet 20
pointer 400 300
if within 14 effect_shown; then
    echo "note: the sunrise played while only native Wayland windows were open"
else
    echo "note: the sunrise was held back while only native Wayland windows were open"
    gtk_window front-again x11 small
    pointer 1400 300
    if within 14 effect_shown; then
        echo "note: it played once an X11 window was in front again"
    else
        echo "note: it did not play once an X11 window was in front again either"
    fi
fi

stop_app "$app_pid"
[ "$failures" -eq 0 ]
