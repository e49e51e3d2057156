#!/usr/bin/env bash
# The application on a Plasma Wayland session (KWin, Xwayland, plasmashell), seen through KWin's own
# interfaces: its tray item registers with Plasma's watcher and opens and closes the popover, which has
# the keyboard while open (Escape closes it) and closes at a click inside a native Wayland window, which
# gets the click; the mascot sits at the work area's bottom-right corner (above Plasma's panel, laid out
# after the application started, and following the panel when it grows), kept above, on every desktop,
# out of the taskbar, never focused; a click on the mascot reaches it, not the native Wayland window
# beneath, turning to another native window closes its bubble, a click inside the active window leaves it
# open and every key typed meanwhile reaches that window, and a click beside the mascot reaches the
# native window beneath; a vampire effect is held back while a native Wayland window fills the screen and
# plays once it has gone, above Plasma's panel, and a click on it reaches the native window beneath and
# ends it (Nocturo's KWin effect), or, without that effect, goes through and the effect ends at its own
# time; the mascot stays in front of a dusk effect; the session's idle time is read from the compositor;
# a sunrise is held back while the screen is locked. Clicks go through KWin's fake input, as a mouse's
# would. A passing run's screenshots (from KWin) go to the output folder; a failing run keeps its files
# and logs in a folder of its own under it.
# Usage: application-kde.sh <nocturo> <fake input> <idle probe> <output folder>
#        (under NOCTURO_TEST_DESKTOP=kde scripts/with-test-services)
set -euo pipefail

app="$1" fake_input="$2" idle_probe="$3"
here="$(dirname "$0")"
source "$here/../../app/application-common.sh"
run_output "$4"
kwin() { /usr/bin/python3 "$here/kwin.py" "$@"; }
# The scripts loaded into KWin, as their names are given to it (Nocturo's is named at random).
dbus-monitor --session "type='method_call',interface='org.kde.kwin.Scripting',member='loadScript'" \
    >"$scratch/scripting.log" 2>&1 &
pids+=($!)

# The windows of one process, one JSON object a line.
windows_of() { kwin windows | /usr/bin/python3 -c 'import json, sys
for line in sys.stdin:
    w = json.loads(line)
    if w["pid"] == int(sys.argv[1]): print(line, end="")' "$1"; }
active_is() { kwin windows | grep '"active": true' | grep -q "\"caption\": \"$1\""; }
# field JSON NAME: one field of a window.
field() { /usr/bin/python3 -c 'import json, sys; print(json.dumps(json.loads(sys.argv[1])[sys.argv[2]]))' "$1" "$2"; }
# A native window with a text field, which writes "text" and what it holds to $scratch/NAME.log at every
# change; returns once it shows.
entry_window() {
    GDK_BACKEND=wayland gjs -c '
imports.gi.versions.Gtk = "3.0";
const { Gtk } = imports.gi;
Gtk.init(null);
const w = new Gtk.Window({ title: ARGV[0] });
const entry = new Gtk.Entry();
entry.connect("changed", () => print(`text ${entry.get_text()}`));
w.connect("map-event", () => { print("mapped"); return false; });
w.add(entry);
w.set_default_size(320, 60);
w.show_all();
Gtk.main();' "$1" >"$scratch/$1.log" 2>&1 &
    pids+=($!)
    within 10 grep -q mapped "$scratch/$1.log"
}
start_app() {
    rm -rf "$scratch/config"
    mkdir -p "$scratch/config"
    logged app env XDG_CONFIG_HOME="$scratch/config" "$app" &
    app_pid=$!
    pids+=("$app_pid")
}

# --- A sleepy day: the tray item, the popover, the mascot --------------------------------------------
serve_day sleepy 95
start_app
# A first launch's welcome card goes by the panel as the popover does: above it, at the right. An X11
# window KWin does not manage, read from Xwayland's tree.
card_by_panel() {
    read -r area_x area_y area_w area_h < <(kwin workarea)
    xwininfo -root -tree | grep '"Nocturo"' | grep -Eo '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+ ' |
        awk -F'[x+ ]' -v r=$((area_x + area_w - 16)) -v b=$((area_y + area_h - 6)) \
            '$1 == 320 && $1 + $3 == r && $2 + $4 == b { found = 1 } END { exit !found }'
}
check "the welcome card sits above the panel at the right" within 10 card_by_panel

mascot=""
find_mascot() {
    mascot="$(windows_of "$app_pid" | grep '"width": 480, "height": 570' | head -n 1)"
    # The panel's space is taken from the work area once plasmashell has laid it out, which may well
    # be after the application placed the mascot.
    read -r area_x area_y area_w area_h < <(kwin workarea)
    [ -n "$mascot" ] && [ "$(field "$mascot" x),$(field "$mascot" y)" = "$((area_x + area_w - 480)),$((area_y + area_h - 570))" ]
}
panel_laid_out() { read -r area_x area_y area_w area_h < <(kwin workarea); [ "$area_h" -lt 1080 ]; }
check "Plasma's panel takes its space from the work area" within 30 panel_laid_out
within 30 find_mascot || true

item_of_app() {
    local items
    items="$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems | grep -o '"[^"]*"' | tr -d '"')"
    for item in $items; do
        local service="${item%%/*}"
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$service" 2>/dev/null |
            grep -q "uint32 $app_pid\$" && { echo "$service"; return 0; }
    done
    return 1
}
within 10 item_of_app >/dev/null || true
item="$(item_of_app || true)"
check "the tray item registers with Plasma's watcher" test -n "$item"

# The moon against the panel around it, measured on the screen. Plasma tells nobody where the icon is:
# on Plasma's light panel it is where the popover's deep blue (the dark moon's ink) is.
if [ -n "$item" ]; then
    panel_y=$((area_y + area_h))
    moon_measured() {
        kwin screenshot "$out/kde-tray.png"
        moon_contrast="$(python3 "$here/../../support/contrast.py" "$out/kde-tray.png" \
            0 "$panel_y" 1920 $((1080 - panel_y)) '#0d2a3e')"
    }
    # Once Plasma shows the icon.
    within 20 moon_measured || true
    check "the moon stands out from Plasma's panel (contrast ${moon_contrast:-not measured}:1)" \
        contrast_at_least 3 "${moon_contrast:-0}"
fi

# Opening and closing as the tray does: Activate on the item, at the icon's place. The popover is an
# X11 window KWin manages, out of the taskbar, found by its role.
popover_open() { popover_shown; }
popover_closed() { ! popover_open; }
popover_active() { windows_of "$app_pid" | grep '"active": true' | grep -q '"skipTaskbar": true'; }
activate() {
    dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
        int32:$((area_x + area_w - 100)) int32:$((area_y + area_h + 20)) >/dev/null
}
if [ -n "$item" ]; then
    activate
    check "the popover opens from the tray item" within 20 popover_open
    # With no window active before it: KWin clears the active window as it hands the focus on, and
    # that is no turn to another window.
    check "the open popover is KWin's active window, out of the taskbar" within 5 popover_active
    check "the popover stays open" through_next_read popover_open
    # Plasma's tray tells no icon position: the popover goes by the panel, at the bottom right, clear of
    # the panel and the screen's edge.
    # Its card: the window less its shadow's band, the narrow one towards the panel below.
    popover_above_panel() {
        local x y w h
        read -r x y w h < <(popover_window)
        local left=$((x + popover_shadow[0])) right=$((x + w - popover_shadow[2])) bottom=$((y + h - popover_shadow[1]))
        echo "popover's card: $left to $right, bottom $bottom"
        [ $((right - left)) = 340 ] && [ "$right" = $((area_x + area_w - 16)) ] && [ "$bottom" = $((area_y + area_h - 6)) ]
    }
    check "the popover sits above the panel at the right" popover_above_panel
    kwin screenshot "$out/kde-popover.png"
    activate
    check "the popover closes from the tray item" within 10 eval '! popover_open'

    # A click inside the native window in front, which had the keyboard before the popover took it:
    # the popover closes at once, and the window gets the click.
    gtk_window native wayland small
    native_pid="$gtk_pid"
    native="$(kwin windows | grep '"caption": "native"' | head -n 1)"
    nx=$(($(field "$native" x) + $(field "$native" width) / 2)) ny=$(($(field "$native" y) + $(field "$native" height) / 2))
    for time in first second; do
        activate
        check "the popover opens over a native window ($time time)" within 20 popover_open
        check "the popover has the keyboard ($time time)" within 5 popover_active
        clicks="$(grep -c clicked "$scratch/native.log" || true)"
        "$fake_input" click "$nx" "$ny"
        check "a click inside the native window in front closes the popover within 1 s ($time time)" \
            within_ms 1000 popover_closed
        check "that click reaches the native window" \
            within 5 eval '[ "$(grep -c clicked "$scratch/native.log")" -gt "$clicks" ]'
    done
    # Its keys are the popover's while it is open.
    activate
    check "the popover opens once more" within 20 popover_open
    within 5 popover_active || true
    "$fake_input" escape
    check "Escape closes the popover" within 5 popover_closed
    within 5 popover_closed || activate
    kill "$native_pid"
    native_gone() { ! kwin windows | grep -q '"caption": "native"'; }
    within 10 native_gone || true
fi

check "the mascot shows" test -n "$mascot"
if [ -n "$mascot" ]; then
    mx="$(field "$mascot" x)" my="$(field "$mascot" y)"
    echo "mascot at ${mx},${my}; work area ${area_x},${area_y} ${area_w}x${area_h}"
    check "the mascot sits at the work area's bottom-right corner" \
        test "$mx,$my" = "$((area_x + area_w - 480)),$((area_y + area_h - 570))"
    # Plasma's panel grows (as a panel laid out after the application does): the mascot keeps clear of it.
    area_before="$area_h"
    dbus-send --session --print-reply --dest=org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript \
        'string:panels().forEach(function (panel) { panel.height += 20 })' >/dev/null
    panel_grown() { read -r area_x area_y area_w area_h < <(kwin workarea); [ "$area_h" -lt "$area_before" ]; }
    check "Plasma's panel grows" within 10 panel_grown
    check "the mascot follows the work area's bottom-right corner" within 10 find_mascot
    mx="$(field "$mascot" x)" my="$(field "$mascot" y)"
    echo "mascot at ${mx},${my}; work area ${area_x},${area_y} ${area_w}x${area_h}"
    # KWin's layers: 2 holds ordinary windows, 3 docks above them (below a full-screen one).
    check "the mascot is kept above ordinary windows" test "$(field "$mascot" layer)" -gt 2
    for state in onAllDesktops skipTaskbar; do
        check "the mascot's $state is set" test "$(field "$mascot" "$state")" = true
    done
    check "the mascot is not focused" test "$(field "$mascot" active)" = false
    kwin screenshot "$out/kde-mascot.png"

    # --- Native Wayland windows and the mascot's bubble ------------------------------------------------
    # A maximized window under the mascot and a small one in front of it, both native.
    gtk_window beneath wayland maximize
    gtk_window front wayland small
    # The space above the mascot, where its bubble opens.
    bubble_area() { kwin dark $((mx + 40)) $((my + 40)) 400 200; }
    # The bubbles are dark; what shows there without them is the light window beneath.
    bubble_open() { [ "$(bubble_area)" -gt 5000 ]; }
    # The welcome card sits by the tray, over the mascot's corner, and takes the clicks there until it
    # closes by itself.
    card_gone() { ! xwininfo -root -tree | grep '"Nocturo"' | grep -q ' 320x'; }
    within 20 card_gone || true
    # The mascot lifts its head while the pointer rests on it: X does not see the pointer there, the
    # panel's own surface does. Its dark head then fills the band above where it rests.
    head_band() { kwin dark $((mx + 110)) $((my + 404)) 330 22; }
    resting="$(head_band)"
    head_lifted() { lifted="$(head_band)"; [ "$lifted" -gt $((resting + 300)) ]; }
    # The pointer rests there until the head is seen lifted (or long enough that it never will).
    "$fake_input" hold $((mx + 275)) $((my + 570 - 100)) &
    holder=$!
    pids+=("$holder")
    within 10 head_lifted || true
    check "the mascot lifts its head under the pointer (dark pixels above it: $resting, then $lifted)" \
        test "$lifted" -gt $((resting + 300))
    kill "$holder" 2>/dev/null || true
    wait "$holder" || true
    "$fake_input" move 200 700
    # The mascot takes the panel's lower 275 points, between 110 and 440 from its left edge: the
    # panel's input region there, so the very first click is the mascot's.
    "$fake_input" click $((mx + 275)) $((my + 570 - 100))
    check "a click on the mascot opens its bubble" within 5 bubble_open
    check "a click on the mascot does not reach the window beneath" eval '! grep -q clicked "$scratch/beneath.log"'
    kwin screenshot "$out/kde-bubble.png"
    # A native window the user turns to: X hears nothing of the click itself, KWin tells of the activation.
    "$fake_input" click 200 700
    check "the native window beneath gets the click" within 5 grep -q clicked "$scratch/beneath.log"
    bubble_closed() { [ "$(bubble_area)" -lt 100 ]; }
    check "turning to another native window closes the bubble" within 5 bubble_closed
    # Beside the mascot the panel lets clicks through to the native window beneath: on its empty upper
    # part, and beside the mascot's feet.
    for spot in "$((mx + 60)) $((my + 120))" "$((mx + 40)) $((my + 570 - 60))"; do
        clicks="$(grep -c clicked "$scratch/beneath.log")"
        # shellcheck disable=SC2086
        "$fake_input" click $spot
        check "a click beside the mascot ($spot) reaches the native window beneath" \
            within 5 eval '[ "$(grep -c clicked "$scratch/beneath.log")" -gt "$clicks" ]'
    done
    check "the bubble stays closed" bubble_closed
    # The bubble opened over the window the user types in: KWin tells nothing of a click inside the
    # window already active, so the bubble stays open until the mascot closes it, and the mascot never
    # takes the keyboard: every key typed meanwhile reaches the text field.
    mascot_active() { windows_of "$app_pid" | grep '"width": 480, "height": 570' | grep -q '"active": true'; }
    entry_window typing
    typing="$(kwin windows | grep '"caption": "typing"' | head -n 1)"
    tx=$(( $(field "$typing" x) + $(field "$typing" width) / 2 ))
    ty=$(( $(field "$typing" y) + $(field "$typing" height) / 2 ))
    "$fake_input" click "$tx" "$ty"
    check "the window with the text field is the active one" within 5 active_is typing
    "$fake_input" click $((mx + 275)) $((my + 570 - 100))
    check "a click on the mascot opens its bubble again" within 5 bubble_open
    check "the mascot does not take the focus" through_next_read eval '! mascot_active'
    "$fake_input" type abc
    check "every key typed while the bubble is open reaches the text field" within 5 grep -q '^text abc$' "$scratch/typing.log"
    "$fake_input" click "$tx" "$ty"
    check "a click inside the window that was active leaves the bubble open" through_next_read eval '! bubble_closed'
    check "that window keeps the focus" active_is typing
    "$fake_input" type de
    check "it still gets every key" within 5 grep -q '^text abcde$' "$scratch/typing.log"
    "$fake_input" click $((mx + 275)) $((my + 570 - 100))
    check "a click on the mascot closes its bubble" within 5 bubble_closed
    check "the window with the text field keeps the focus" active_is typing
    # The mascot's menu opens on a right click and closes on a click in a native window.
    menus_before="$(popups)"
    menu_open() { [ "$(popups)" -gt "$menus_before" ]; }
    "$fake_input" right-click $((mx + 275)) $((my + 570 - 100))
    check "a right click on the mascot opens its menu" within 10 menu_open
    kwin screenshot "$out/kde-mascot-menu.png"
    "$fake_input" click 200 700
    check "a click in a native window closes the mascot's menu" within 5 eval '! menu_open'
    # Its first item, "Talk to Nocturo", reached through the menu's X window.
    menu_place() {
        local id
        for id in $(xwininfo -root -tree | awk '/"Nocturo"/ { print $1 }'); do
            xwininfo -id "$id" | grep -q 'Override Redirect State: yes' &&
                xwininfo -id "$id" | grep -q 'Map State: IsViewable' &&
                xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                    END { print x, y }' && return 0
        done
        return 1
    }
    "$fake_input" right-click $((mx + 275)) $((my + 570 - 100))
    if within 10 menu_open; then
        read -r menu_x menu_y < <(menu_place)
        "$fake_input" click $((menu_x + 40)) $((menu_y + 12))
        check "the menu's Talk item opens the bubble" within 5 bubble_open
        check "the menu closes once an item is chosen" within 5 eval '! menu_open'
    else
        check "the mascot's menu opens again" false
    fi
fi

# --- A vampire day: the effect plays while the user is at the desk --------------------------------------
# The loopback server serves the folder: the application's next read (every 10 s) finds the new day.
effect_shown() { windows_of "$app_pid" | grep -q "\"width\": $area_w, \"height\": $((area_y + area_h))\|\"width\": 1920, \"height\": 1080"; }
# The user at the desk meanwhile: the pointer moves at every look.
present_until_effect() { "$fake_input" move $((300 + RANDOM % 50)) 300; effect_shown; }
# The window the user works in, beneath the effect.
gtk_window work wayland maximize
# Where the window is light and nothing else of the desktop or the effect's art shows; its pixels add
# up to some 735, the vampire tint fully in takes them to some 550.
tint_in() { [ "$(kwin dark 100 100 400 300 620)" -gt 110000 ]; }
check "the window the user works in is not tinted before the effect" eval '! tint_in'
gtk_window cover wayland fullscreen
write_day vampire 130
"$fake_input" move 300 300
# Longer than a report of KWin's lasts (30 s) unless Nocturo's script renews it: through the read that
# finds the new day and four more (40 s), by when an unrenewed report would have lapsed before the last
# look at the held-back effect (every 5 s).
check "the vampire effect is held back while a native Wayland window fills the screen" \
    through_reads 5 eval '! present_until_effect'
kill "$gtk_pid"
check "the vampire effect plays" within 25 present_until_effect
effect_window="$(windows_of "$app_pid" | grep '"width": 1920, "height": 1080' | head -n 1 || true)"
dock="$(kwin windows | grep '"dock": true' | head -n 1 || true)"
if [ -n "$effect_window" ] && [ -n "$dock" ]; then
    check "the vampire effect is above Plasma's panel (KWin's layers $(field "$effect_window" layer) and $(field "$dock" layer))" \
        test "$(field "$effect_window" layer)" -gt "$(field "$dock" layer)"
else
    check "the vampire effect and Plasma's panel are in KWin's list" false
fi
check "the vampire tint comes over the window beneath" within 5 tint_in
kwin screenshot "$out/kde-vampire.png"
# A click inside the window already active: KWin tells of no activation; Nocturo's KWin effect closes
# the effect, and the click goes on to the window.
check "the window beneath the effect is the active one" within 5 active_is work
"$fake_input" click 200 700
check "a click on the effect reaches the native window beneath" within 5 grep -q clicked "$scratch/work.log"
# Long before its own end (over 7 s).
check "that click ends the effect" within 2 eval '! effect_shown'

# --- Dusk: a good day turning sleepy; the mascot stays in front of its tint ------------------------------
# From a fresh start on a good day: the way back to one would play a sunrise first.
stop_app "$app_pid"
write_day pet 20
reads_before="$(day_reads)"
start_app
# The good day is read first (however long the start takes), then the day turns.
check "the application reads the good day" within 30 read_since "$reads_before"
write_day sleepy 95
check "the dusk effect plays" within 25 present_until_effect
# The mascot comes back with the sleepy day, as the effect starts.
mascot_in_front() {
    local dusk_window mascot_window
    dusk_window="$(windows_of "$app_pid" | grep '"width": 1920, "height": 1080' | head -n 1 || true)"
    mascot_window="$(windows_of "$app_pid" | grep '"width": 480, "height": 570' | head -n 1 || true)"
    [ -n "$dusk_window" ] && [ -n "$mascot_window" ] &&
        [ "$(field "$mascot_window" stackingOrder)" -gt "$(field "$dusk_window" stackingOrder)" ]
}
check "the mascot stays in front of the dusk effect" within 3 mascot_in_front
"$fake_input" click 200 700
check "a click ends the dusk effect" within 2 eval '! effect_shown'

# --- Without Nocturo's KWin effect: clicks go through an effect, which ends at its own time -------------
stop_app "$app_pid"
dbus-send --session --print-reply --dest=org.kde.KWin /Effects org.kde.kwin.Effects.unloadEffect \
    string:nocturo-clicks >/dev/null
effect_unloaded() { dbus-send --session --print-reply --dest=org.kde.KWin /Effects \
    org.kde.kwin.Effects.isEffectLoaded string:nocturo-clicks | grep -q 'boolean false'; }
check "Nocturo's KWin effect is unloaded" within 5 effect_unloaded
write_day sleepy 95
reads_before="$(day_reads)"
start_app
# The sleepy day is read first (however long the start takes), then the day turns.
check "the application reads the sleepy day" within 30 read_since "$reads_before"
write_day vampire 130
check "without the KWin effect, the vampire effect plays" within 25 present_until_effect
check "the window beneath the effect is the active one" within 5 active_is work
clicks="$(grep -c clicked "$scratch/work.log")"
"$fake_input" click 200 700
check "without the KWin effect, a click on the effect reaches the native window beneath" \
    within 5 eval '[ "$(grep -c clicked "$scratch/work.log")" -gt "$clicks" ]'
check "without the KWin effect, the effect stays after that click" effect_shown
check "without the KWin effect, the effect ends at the end of its timeline" within 12 eval '! effect_shown'

# --- Another program unloads Nocturo's KWin script: it comes back -----------------------------------------
script_name() { grep -o 'string "nocturo-front-[^"]*"' "$scratch/scripting.log" | tail -n 1 | cut -d'"' -f2; }
script_loaded() {
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.isScriptLoaded \
        string:"$1" | grep -q 'boolean true'
}
script="$(script_name)"
check "Nocturo's KWin script has a name nobody can guess ($script)" \
    eval '[[ "$script" =~ ^nocturo-front-[0-9a-f]{32}$ ]]'
check "the script's file, which holds its token, is gone once it runs" \
    eval '! ls "$XDG_RUNTIME_DIR"/nocturo/nocturo-front-*.js 2>/dev/null'
# Any KWin script calls from KWin's connection: one that is not Nocturo's has its reports refused.
forged="$(kwin forge "$app_pid" || true)"
check "another KWin script's reports are refused (taken: $forged)" test "$forged" = "[]"
dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript \
    string:"$script" >/dev/null
check "the script is unloaded" eval '! script_loaded "$script"'
check "Nocturo loads its KWin script again" within 40 script_loaded "$script"

# --- The session's idle time --------------------------------------------------------------------------
idle="$("$idle_probe" 2500)"
check "the idle time after a quiet while is not 0 (read $idle s)" \
    /usr/bin/python3 -c 'import sys; sys.exit(float(sys.argv[1]) < 1.0)' "$idle"
# While the pointer keeps moving the user is at the desk.
"$idle_probe" 2500 >"$scratch/idle" &
probe=$!
# At a hand's pace, through the probe's whole 2.5 s: a move at every quarter second.
for i in $(seq 1 14); do "$fake_input" move $((100 + i)) 100; sleep 0.25; done
wait "$probe"
check "the idle time after input is 0 (read $(cat "$scratch/idle") s)" test "$(cat "$scratch/idle")" = 0.0

# --- Back to a pet day behind a locked screen: the sunrise is held back ---------------------------------
dbus-send --session --print-reply --dest=org.freedesktop.ScreenSaver /ScreenSaver org.freedesktop.ScreenSaver.Lock >/dev/null
locked() { dbus-send --session --print-reply --dest=org.freedesktop.ScreenSaver /ScreenSaver \
    org.freedesktop.ScreenSaver.GetActive | grep -q 'boolean true'; }
check "the screen locks" within 10 locked
write_day pet 20
"$fake_input" move 200 200
check "the sunrise is held back while the screen is locked" through_reads 2 eval '! present_until_effect'
stop_app "$app_pid"

[ "$failures" -eq 0 ]
