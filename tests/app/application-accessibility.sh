#!/usr/bin/env bash
# The application as a screen reader meets it: its accessible tree read over AT-SPI from the desktop
# root (roles, names, states, actions of the mascot, the hint card, the speech bubble, the share window
# and an effect), the mascot's menu opened through the Action interface and with real keys, and the
# bubble, the share window and the signed-out popover walked with Tab.
# Usage: application-accessibility.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
here="$(dirname "$0")"
source "$here/application-common.sh"
walk() { /usr/bin/python3 "$here/atspi-walk.py" "$@"; }

mkdir -p "$scratch/config"
serve_day sleepy 95
# Its own temporary folder, for the share card it exports.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch" "$app" &
pids+=($!)

walk startup
walk menu
walk keyboard
walk mascot-keys
walk share
# The next poll finds the day past its limit: the vampire effect plays.
write_day vampire 130
walk effect

# Opens the popover with a click on the tray icon (trayer's only icon).
# Its size, then its place on the screen (the window manager frames it, so not its place in the frame).
icon="$(xwininfo -root -tree | grep -E '"panel": \("panel" "trayer"\)' | head -n 1 |
    sed -E 's/.* ([0-9]+x[0-9]+)[-+][0-9-]+[-+][0-9-]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1+\2+\3/')"
/usr/bin/python3 - "$icon" <<'PY'
import ctypes, re, sys
w, h, x0, y0 = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", sys.argv[1]).groups())
x = ctypes.cdll.LoadLibrary("libX11.so.6"); t = ctypes.cdll.LoadLibrary("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XFlush.argtypes = [ctypes.c_void_p]
t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x.XOpenDisplay(None)
t.XTestFakeMotionEvent(d, -1, x0 + w // 2, y0 + h // 2, 0)
t.XTestFakeButtonEvent(d, 1, 1, 0)
t.XTestFakeButtonEvent(d, 1, 0, 0)
x.XFlush(d)
PY
walk popover-signed-out
