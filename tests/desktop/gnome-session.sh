#!/usr/bin/env bash
# The application as a whole in a GNOME Shell Wayland session (headless, real compositor, Xwayland):
# the tray icon, the mascot's panel and its bubble beside native Wayland windows, the effects' gates,
# the popover, the clipboard, and a launch on
# a GNOME without a tray. One shell start-up. Nothing touches the pointer until the idle check, so
# the session's own idle time (counted from the shell's start) serves it.
# Usage: gnome-session.sh <nocturo> <clipboard probe> <output folder>
#        (under NOCTURO_TEST_DESKTOP=gnome scripts/with-test-services)
set -Eeuo pipefail
trap 'echo "stopped by a failing command on line $LINENO" >&2' ERR

app="$1"
probe="$2"
here="$(dirname "$0")"
source "$here/../app/application-common.sh"
run_output "$3"
mkdir -p "$scratch/config" "$scratch/www/api"
# The desktop's settings are read where the shell keeps them; the application's own go elsewhere.
desktop_config="${XDG_CONFIG_HOME:-$HOME/.config}"
desktop() { XDG_CONFIG_HOME="$desktop_config" "$@"; }
export XDG_CONFIG_HOME="$scratch/config"
# But the desktop's settings database, which the application reads as in a user's session.
mkdir -p "$desktop_config/dconf"
ln -s "$desktop_config/dconf" "$XDG_CONFIG_HOME/dconf"

failures=0
check() { # DESCRIPTION COMMAND...
    local what="$1"
    shift
    if "$@"; then
        echo "ok - $what ($SECONDS s)"
    else
        echo "FAIL - $what; the pointer and the windows:" >&2
        answer PointerState >&2 || true
        answer Windows >&2 || true
        failures=$((failures + 1))
    fi
}
shell() {
    gdbus call --session --dest org.nocturo.TestShell --object-path /org/nocturo/TestShell \
        --method "org.nocturo.TestShell.$1" "${@:2}"
}
# The single string a shell call answers, unquoted.
answer() { shell "$@" | python3 -c 'import ast, sys; print(ast.literal_eval(sys.stdin.read())[0])'; }
idle_ms() {
    gdbus call --session --dest org.gnome.Mutter.IdleMonitor --object-path /org/gnome/Mutter/IdleMonitor/Core \
        --method org.gnome.Mutter.IdleMonitor.GetIdletime | sed -E 's/.*uint64 ([0-9]+).*/\1/'
}
screenshot() {
    gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
        --method org.gnome.Shell.Screenshot.Screenshot false false "$out/$1.png" >/dev/null
}
# Returns once the application has read the day at least once more than now (every 10 s).
next_read() {
    local before
    before="$(day_reads)"
    check "the application reads the day again" within 20 read_since "$before"
}
no_effect() { ! effect_shown; }

# Windows of the application, from the shell's list on stdin.
pick() { # PID SIZE FIELD...: the fields of the first such window (SIZE as in 480x570, or 340x*), if any
    python3 -c '
import fnmatch, json, sys
pid, size, fields = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
for w in json.load(sys.stdin):
    if w["pid"] == pid and fnmatch.fnmatch("%dx%d" % (w["w"], w["h"]), size):
        print(" ".join(str(w[f]) for f in fields))
        break' "$@"
}
# As the compositor has them now.
window() { answer Windows | pick "$@"; }
has_window() { [ -n "$(window "$1" "$2" x)" ]; }
no_window() { ! has_window "$@"; }

# The application runs from a copy laid out as installed (its resources beside it), which the test can
# upgrade while it runs.
installed="$scratch/installed"
mkdir -p "$installed/bin" "$installed/share"
ln -s "$(realpath "$(dirname "$app")/../../share/nocturo")" "$installed/share/nocturo"
cp "$app" "$installed/bin/nocturo"
app="$installed/bin/nocturo"

python3 -u -m http.server 3119 --bind 127.0.0.1 --directory "$scratch/www" >"$scratch/www.log" 2>&1 &
pids+=($!)
# Starts a copy of the application and waits until it has registered as the running copy.
launch() {
    logged app "$app" &
    nocturo=$!
    pids+=("$nocturo")
    check "the application starts" within 20 test -S "$XDG_RUNTIME_DIR/nocturo/copies/$nocturo.sock"
}
effect="1920x*" # the only window as wide as the screen
mascot="480x570"
# The popover: the application's X window of that role (the shell tells the role of managed windows
# only; Xwayland tells it of all).
popover_open() { popover_shown; }
popover_closed() { ! popover_open; }
# Read as it shows, with the shell's whole list then: an effect ends by itself after a few seconds, and
# on a busy machine the shell may list it late in its life.
effect_shown() {
    effect_windows="$(answer Windows)"
    effect_state="$(pick "$nocturo" "$effect" focused allWorkspaces x y h <<<"$effect_windows")"
    [ -n "$effect_state" ]
}

# --- Clipboard ---------------------------------------------------------------------------------------
# The application counts a copy as done once made: it must be on the clipboard every program pastes
# from (the compositor's), with no window of the copier focused.
shell SetClipboard "before" >/dev/null
coproc copier { "$probe" "nocturo-pairing-123456"; }
read -r said <&"${copier[0]}"
check "the application reports the copy as made" [ "$said" = copied ]
# The compositor takes the copy over from Xwayland a moment later.
on_clipboard() { [ "$(answer Clipboard)" = "$1" ]; }
check "a copy is on the desktop's clipboard" within 15 on_clipboard "nocturo-pairing-123456"
exec {copier[1]}>&-
wait "$copier_PID" || true

# --- Tray and mascot ------------------------------------------------------------------------------
# The crash seen once: the notification authorization with no notification service on the bus. GNOME's
# comes from a helper of the shell's, stopped here before this copy's reminder.
bus() { gdbus call --session --dest org.freedesktop.DBus --object-path / --method "org.freedesktop.DBus.$1" "$2"; }
notifier="$(bus GetNameOwner org.freedesktop.Notifications | grep -o ':[0-9.]*')"
kill "$(bus GetConnectionUnixProcessID "$notifier" | sed -E 's/.*uint32 ([0-9]+).*/\1/')"
no_notifications() { bus NameHasOwner org.freedesktop.Notifications | grep -q false; }
check "no notification service runs" within 5 no_notifications
write_day sleepy 95
launch
indicator() { answer Indicators | python3 -c '
import json, sys
for name, r in json.load(sys.stdin).items():
    if name.startswith("appindicator-") and r["w"] > 0:
        print(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
        break'; }
indicator_shown() { [ -n "$(indicator)" ]; }
check "the tray icon shows in the top bar" within 20 indicator_shown
# The moon against the bar around it, measured on the screen.
indicator_box() { answer Indicators | python3 -c '
import json, sys
for name, r in json.load(sys.stdin).items():
    if name.startswith("appindicator-") and r["w"] > 0:
        print(r["x"], r["y"], r["w"], r["h"])
        break'; }
# The bar makes room for the icon before it draws it.
moon_stands_out() {
    screenshot tray
    # shellcheck disable=SC2046
    moon_contrast="$(python3 "$here/../support/contrast.py" "$out/tray.png" $(indicator_box))"
    contrast_at_least 3 "$moon_contrast"
}
within 20 moon_stands_out || true
check "the moon stands out from the top bar (contrast $moon_contrast:1)" contrast_at_least 3 "$moon_contrast"

check "the mascot's panel shows" within 20 has_window "$nocturo" "$mascot"
placed() { [ "$(window "$nocturo" "$mascot" x y)" = "1440 510" ]; }
check "the mascot's panel sits at the screen's bottom-right corner" within 5 placed
read -r above sticky skip focused <<<"$(window "$nocturo" "$mascot" above allWorkspaces skipTaskbar focused)"
check "the mascot's panel is kept above" [ "$above" = True ]
check "the mascot's panel is on every workspace" [ "$sticky" = True ]
check "the mascot's panel is out of the taskbar" [ "$skip" = True ]
check "the mascot's panel is not focused" [ "$focused" = False ]

# A window of another program under the mascot (opening it is no input): the mascot stays above it.
below() { gtk_window "below-$1" "$1" maximize; } # BACKEND
clicked() { grep -q "clicked $2 $3" "$scratch/below-$1.log"; }
stacked_over_below() {
    answer Windows | python3 -c '
import json, sys
windows = [(w["title"], w["w"], w["h"]) for w in json.load(sys.stdin)]
below = max(i for i, w in enumerate(windows) if w[0] == "below-x11")
mascot = max(i for i, w in enumerate(windows) if w[1:] == (480, 570))
sys.exit(0 if mascot > below else 1)'
}
check "a window of another program opens under the mascot" below x11
check "the mascot stays above a newly focused window" stacked_over_below
screenshot mascot

# --- Effects: held back while idle, then while locked; played after both; dismissed by a click ------
# The top bar as it shows without an effect (empty stretches left and right of the clock), and a place
# in the window beneath that an effect's tint changes.
bar() { echo "$(answer Colour 400 16) / $(answer Colour 1300 6)"; }
bar_before="$(bar)"
tint_spot_before="$(answer Colour 700 300)"
# Nothing has touched the pointer since the shell started.
idle_enough() { [ "$(idle_ms)" -ge 31000 ]; }
check "the session counts the user as idle" within 40 idle_enough
write_day vampire 130
next_read
check "an effect is held back while the session is idle" through_next_read no_effect

gdbus call --session --dest org.gnome.ScreenSaver --object-path /org/gnome/ScreenSaver \
    --method org.gnome.ScreenSaver.Lock >/dev/null
locked() { shell Locked | grep -q true; }
check "the screen locks" within 5 locked
# Input now: only the lock holds the effect back, over more than one retry (every 5 s; a read is 10 s).
shell Pointer 700 400 0 >/dev/null
check "an effect is held back while the screen is locked" through_next_read no_effect
shell Unlock >/dev/null
shell Pointer 710 410 0 >/dev/null
check "the held-back effect plays once the screen is unlocked and the user is back" within 12 effect_shown
read -r focused sticky effect_x effect_y effect_h <<<"$effect_state"
check "the effect covers the screen below the top bar ($effect_x,$effect_y, $effect_h high)" \
    [ "$effect_x,$effect_y,$((effect_y + effect_h))" = "0,32,1080" ]
check "the effect takes no focus" [ "$focused" = False ]
check "the effect is on every workspace" [ "$sticky" = True ]
tinted() { [ "$(answer Colour 700 300)" != "$tint_spot_before" ]; }
check "the effect's tint shows" within 5 tinted
# As the menu bar stays over an effect: the desktop's bar is not hidden, nor drawn under the tint.
check "the top bar shows over the effect, unchanged ($bar_before, now $(bar))" [ "$(bar)" = "$bar_before" ]
screenshot effect
shell Pointer 700 400 1 >/dev/null
check "a click dismisses the effect" within 5 no_window "$nocturo" "$effect"

# A native Wayland window, clicked to the front (whatever GNOME made of a window opened without a user's
# action); kept in view while the X window beneath takes the front.
gtk_window native wayland small
# The shell lists a window before it places it, at 0,0 without a size: a click at that centre is a
# click on the screen's corner, which opens the overview, and the clicks after it reach the overview
# instead of the windows.
native_at() { answer Windows | python3 -c '
import json, sys
for w in json.load(sys.stdin):
    if w["title"] == "native" and w["w"] > 0 and w["h"] > 0 and w["showing"]:
        print(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)' ; }
native_shown() { read -r native_x native_y <<<"$(native_at)"; [ -n "$native_y" ]; }
check "a native window shows, placed" within 20 native_shown
shell Pointer "$native_x" "$native_y" 1 >/dev/null
desktop gsettings set org.gnome.desktop.wm.preferences raise-on-click false

# --- Clicks through the mascot, its bubble, popover ----------------------------------------------------
# The space above the mascot, where its bubble opens.
bubble_area() { answer DarkPixels 1480 550 400 200; }
# The bubbles are dark; what shows there without them is the light window beneath.
bubble_open() { [ "$(bubble_area)" -gt 5000 ]; }
bubble_closed() { [ "$(bubble_area)" -lt 100 ]; }
# The panel's top-left corner is empty; the mascot is drawn at its bottom centre.
shell Pointer 1450 520 1 >/dev/null
check "a click on the panel outside the mascot reaches the X window beneath" within 5 clicked x11 1450 520
read -r focused <<<"$(window "$nocturo" "$mascot" focused)"
check "a click never focuses the mascot's panel" [ "$focused" = False ]
# A native Wayland window under the whole panel, the mascot moving above it: the compositor itself
# routes these clicks, by the input region the panel must keep through every frame it draws.
gtk_window native-below wayland maximize
raised_below() {
    shell Activate native-below >/dev/null
    answer Windows | python3 -c '
import json, sys
titles = [w["title"] for w in json.load(sys.stdin)]
sys.exit(0 if "native-below" in titles and titles.index("native-below") > titles.index("below-x11") else 1)'
}
check "a native window opens under the mascot" within 30 raised_below
native_below_clicks() { grep -c clicked "$scratch/native-below.log" || true; }
clicked_below_since() { [ "$(native_below_clicks)" -gt "$1" ]; }
# A click on the X window just before may still raise it a moment later on a busy machine.
sleep 1
within 30 raised_below
# Every frame, not only the first after the panel changed its region.
picked="$(answer WindowsAtOverFrames 1460 530 60)"
check "beside the mascot, frame after frame, a click would reach the native window ($picked)" \
    [ "$picked" = '{"native-below":60}' ]
for spot in "1460 530" "1900 700" "1460 1000" "1600 600"; do
    within 30 raised_below
    before="$(native_below_clicks)"
    shell Pointer ${spot% *} ${spot#* } 1 >/dev/null
    check "a click beside the mascot ($spot) reaches the native window beneath" within 5 clicked_below_since "$before"
    sleep 0.5
done
before="$(native_below_clicks)"
shell Pointer 1715 980 1 >/dev/null
check "a click on the mascot over a native window opens its bubble" within 5 bubble_open
check "a click on the mascot does not reach the native window beneath" [ "$(native_below_clicks)" = "$before" ]
shell Pointer 1715 980 1 >/dev/null
check "a second click on the mascot closes its bubble" within 5 bubble_closed
kill "$gtk_pid"
no_native_below() { ! answer Windows | grep -q '"native-below"'; }
within 5 no_native_below
# The X window in front, the native one still in view.
shell Activate native >/dev/null
shell Pointer 900 600 1 >/dev/null
shell Pointer 1715 980 0 >/dev/null
sleep 1
shell Pointer 1715 980 1 >/dev/null
check "a click on the mascot opens its bubble" within 5 bubble_open
check "a click on the mascot does not reach the window beneath" eval '! clicked x11 1715 980'
# X hears nothing of a click in a native Wayland window, but sees the X window in front lose that place.
native_clicks() { grep -c clicked "$scratch/native.log" || true; }
clicks_before="$(native_clicks)"
shell Pointer "$native_x" "$native_y" 1 >/dev/null
clicked_again() { [ "$(native_clicks)" -gt "$clicks_before" ]; }
check "the native window gets the click" within 5 clicked_again
check "turning to a native Wayland window closes the bubble" within 5 bubble_closed

# A click inside the native window already in front: only Nocturo's extension tells of it, from the
# raise that such a click brings (the desktop's default). With "raise on click" off there is none: the
# bubble stays open until the mascot closes it, and the mascot never takes the focus.
focused_title() { answer Windows | python3 -c 'import json, sys
print(next((w["title"] for w in json.load(sys.stdin) if w["focused"]), ""))'; }
mascot_focused() { [ "$(window "$nocturo" "$mascot" focused)" = True ]; }
unheard_click_in_front() { # WHEN
    shell Activate native >/dev/null
    shell Pointer 1715 980 1 >/dev/null
    check "$1, a click on the mascot opens its bubble" within 5 bubble_open
    clicks_before="$(native_clicks)"
    shell Pointer "$native_x" "$native_y" 1 >/dev/null
    check "$1, a click inside the native window in front reaches it" within 5 clicked_again
    check "$1, the bubble stays open after that click" through_next_read bubble_open
    check "$1, the mascot never takes the focus" eval '! mascot_focused'
    check "$1, the native window keeps the focus ($(focused_title))" [ "$(focused_title)" = native ]
    shell Pointer 1715 980 1 >/dev/null
    check "$1, a click on the mascot closes the bubble" within 5 bubble_closed
}
desktop gsettings set org.gnome.desktop.wm.preferences raise-on-click false
unheard_click_in_front "with raise on click off"
desktop gsettings set org.gnome.desktop.wm.preferences raise-on-click true
shell Pointer 1715 980 1 >/dev/null
check "a click on the mascot opens its bubble beside the native window in front" within 5 bubble_open
check "the mascot leaves the focus where it was" eval '! mascot_focused'
clicks_before="$(native_clicks)"
shell Pointer "$native_x" "$native_y" 1 >/dev/null
check "the native window in front gets the click" within 5 clicked_again
check "a click inside the native window in front closes the bubble" within 5 bubble_closed

# Without Nocturo's extension GNOME tells nothing of clicks in native windows nor of their size.
# GNOME turns the extensions loaded after it off and on again with it: the tests' own one too.
test_shell_back() {
    gdbus introspect --session --dest org.nocturo.TestShell --object-path /org/nocturo/TestShell >/dev/null 2>&1
}
owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetNameOwner "$1" 2>/dev/null
}
# The command only writes the setting; the extension's interface on the shell's own connection comes
# and goes as the shell acts on it.
own_extension_on() {
    local shell_connection
    shell_connection="$(owner org.gnome.Shell | grep -o ':[0-9.]*')"
    gdbus introspect --session --dest "$shell_connection" --object-path /org/nocturo/Shell 2>/dev/null |
        grep -q 'interface org.nocturo.Shell'
}
own_extension() { # enable|disable
    desktop gnome-extensions "$1" nocturo@nocturo.org
    if [ "$1" = enable ]; then
        check "the shell turns Nocturo's extension on" within 20 own_extension_on
    else
        check "the shell turns Nocturo's extension off" within 20 eval '! own_extension_on'
    fi
    within 20 test_shell_back
}
own_extension disable
unheard_click_in_front "without the extension"
# The empty part of the panel closes the bubble too.
shell Pointer 1715 980 1 >/dev/null
check "the bubble opens once more" within 5 bubble_open
shell Pointer 1450 520 1 >/dev/null
check "a click on the empty panel area closes it" within 5 bubble_closed
# A native window in front whose size nobody tells counts as no full-screen application.
shell Activate native >/dev/null
write_day pet 20
next_read
check "without the extension, an effect plays while a native Wayland window is in front" within 12 effect_shown
# Clicks go through the effect to the native window beneath, unheard: the effect ends at its own time.
clicks_before="$(native_clicks)"
shell Pointer "$native_x" "$native_y" 1 >/dev/null
check "without the extension, a click on the effect reaches the native window beneath" within 5 clicked_again
check "without the extension, the effect stays after that click" effect_shown
check "without the extension, the effect ends at the end of its timeline" within 12 no_window "$nocturo" "$effect"

# With the extension back, the shell tells: a native window filling the screen holds an effect back,
# a small one in front lets it play. Its bus name comes to it from another program that held it
# meanwhile, and Nocturo, upgraded on disk while it ran, still asks it for reports.
cp "$app" "$app.new"
mv -f "$app.new" "$app"
/usr/bin/python3 -c '
from gi.repository import Gio, GLib
Gio.bus_own_name(Gio.BusType.SESSION, "org.nocturo.Shell", Gio.BusNameOwnerFlags.NONE, None, None, None)
GLib.MainLoop().run()' &
squatter=$!
pids+=("$squatter")
within 10 owner org.nocturo.Shell >/dev/null
own_extension enable
kill "$squatter"
shell_owns_name() { [ -n "$(owner org.nocturo.Shell)" ] && [ "$(owner org.nocturo.Shell)" = "$(owner org.gnome.Shell)" ]; }
check "the extension's name passes to the shell" within 10 shell_owns_name
check "another program's Watch is refused" eval '! gdbus call --session --dest org.nocturo.Shell \
    --object-path /org/nocturo/Shell --method org.nocturo.Shell.Watch >/dev/null 2>&1'
gtk_window native-full wayland fullscreen
full_pid="$gtk_pid"
shell Activate native-full >/dev/null
# In front and filling the screen as the shell has it (what its extension then tells the application)
# before the day changes.
full_in_front() { [ "$(answer Windows | python3 -c 'import json, sys
print(" ".join("%dx%d" % (w["w"], w["h"]) for w in json.load(sys.stdin)
               if w["title"] == "native-full" and w["focused"]))')" = 1920x1080 ]; }
check "a native window fills the screen in front" within 20 full_in_front
write_day sleepy 95
next_read
check "an effect is held back while a native Wayland window fills the screen" through_next_read no_effect
# Beside the mascot's place, before the dusk below.
tint_beside_before="$(answer Colour 1300 1000)"
shell Activate native >/dev/null
check "the effect plays once a small native Wayland window is in front" within 12 effect_shown
# That effect is the dusk of a day turning sleepy: the mascot, back with the sleepy day, stays in front
# of its tint, from the moment the shell shows it. Once the tint is in, deep enough to tell (its lower
# part, where the mascot is, is an orange at most a fifth strong), the window beside the mascot has
# turned; the mascot's head has not.
mascot_in_front() {
    python3 -c '
import json, sys
pid = int(sys.argv[1])
widths = [w["w"] for w in json.load(sys.stdin) if w["pid"] == pid]
sys.exit(0 if 480 in widths and 1920 in widths and widths.index(480) > widths.index(1920) else 1)' "$nocturo" \
        <<<"$effect_windows"
}
check "the mascot is stacked in front of the dusk effect" mascot_in_front
# The largest difference of two colours in one channel.
distance() { python3 -c 'import sys; a, b = (map(int, c.split()) for c in sys.argv[1:]); print(max(abs(x - y) for x, y in zip(a, b)))' "$@"; }
deeply_tinted() { [ "$(distance "$tint_beside_before" "$(answer Colour 1300 1000)")" -gt 15 ]; }
check "the dusk's tint shows beside the mascot" within 5 deeply_tinted
mascot_during_dusk="$(answer Colour 1695 1000)"
screenshot dusk
# Clicks go through the effect, to native windows too, as on X, and the first ends it.
clicks_before="$(native_clicks)"
shell Pointer "$native_x" "$native_y" 1 >/dev/null
check "a click on the effect reaches the native window beneath" within 5 clicked_again
check "that click ends the effect" within 5 no_window "$nocturo" "$effect"
mascot_after="$(answer Colour 1695 1000)"
check "the mascot was drawn untinted in front of the dusk ($mascot_during_dusk, then $mascot_after)" \
    [ "$(distance "$mascot_during_dusk" "$mascot_after")" -le 10 ]
kill "$full_pid"

read -r ix iy <<<"$(indicator)"
# One click on the moon opens the popover, the second time as the first. A click inside the native
# Wayland window in front, which has the keyboard, closes it at once and reaches that window.
for time in first second; do
    shell Pointer "$ix" "$iy" 1 >/dev/null
    check "a click on the tray icon opens the popover (the $time time)" within 8 popover_open
    [ "$time" = second ] || screenshot popover
    clicks_before="$(native_clicks)"
    shell Pointer "$native_x" "$native_y" 1 >/dev/null
    check "a click inside a native window closes the popover within 1 s (the $time time)" within_ms 1000 popover_closed
    check "that click reaches the native window" within 5 clicked_again
done
# The open popover has the keyboard, as GNOME gives it to the windows it manages only, and stays where
# the application put it: 16 points in from the screen's right edge, 6 below the top bar.
shell Pointer "$ix" "$iy" 1 >/dev/null
check "a click on the tray icon opens the popover once more" within 8 popover_open
# Its window holds the card (340 wide) with the band of its shadow around: 16 on the sides, 6 on top.
popover_focused() { [ "$(window "$nocturo" "372x*" focused)" = True ]; }
check "the open popover has the keyboard focus" within 5 popover_focused
popover_at="$(window "$nocturo" "372x*" x y)"
check "the popover stands under the top bar's right end ($popover_at)" [ "$popover_at" = "1548 32" ]
if popover_open; then
    shell Key Escape >/dev/null
    check "Escape closes the popover" within 5 popover_closed
else
    check "the popover stays open until Escape" false
fi
check "the application survived the notification check without a notification service" kill -0 "$nocturo"
# A report refused late (as the application refuses them while it asks anew) ends only the watch it
# was sent under, never one asked for since: a watcher that runs as the application does hears of the
# next window in front.
late="$scratch/late-refusal"
mkdir -p "$late"
cp "$(readlink -f /usr/bin/python3)" "$late/nocturo"
"$late/nocturo" -u "$here/gnome/late-refusal.py" >"$late/reports.log" 2>&1 &
late_pid=$!
pids+=("$late_pid")
front_reports() { grep -c '^front$' "$late/reports.log" || true; }
late_ready() { grep -q '^ready$' "$late/reports.log" && [ "$(front_reports)" -ge 1 ]; }
check "a watcher refuses a report late, after watching again" within 20 late_ready
reports_before="$(front_reports)"
if [ "$(focused_title)" = below-x11 ]; then shell Activate native; else shell Activate below-x11; fi >/dev/null
check "that watcher still hears of the next window in front" \
    within 10 eval '[ "$(front_reports)" -gt "$reports_before" ]'
kill "$late_pid"
stop_app "$nocturo"

# --- No tray: a second launch opens the popover ----------------------------------------------------
desktop gnome-extensions disable ubuntu-appindicators@ubuntu.com
watcher_gone() {
    ! gdbus introspect --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        >/dev/null 2>&1
}
within 5 watcher_gone
launch
timeout 20 "$app" || true
check "without a tray, a second launch opens the popover" within 20 popover_open
stop_app "$nocturo"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed; the shell's log ends:" >&2
    tail -n 30 "${NOCTURO_TEST_GNOME_LOG:-/dev/null}" >&2
    exit 1
fi
