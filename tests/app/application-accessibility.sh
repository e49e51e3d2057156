#!/usr/bin/env bash
# The application as a screen reader meets it: its accessible tree read over AT-SPI from the desktop
# root (roles, names, states, actions of the mascot, the hint card, the speech bubble, the share window
# and an effect), the mascot's menu opened through the Action interface and with real keys, and the
# bubble, the share window and the signed-out popover walked with Tab; what appears is spoken; a second
# launch opens the popover for the keyboard.
# Usage: application-accessibility.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
here="$(dirname "$0")"
source "$here/application-common.sh"
walk() { /usr/bin/python3 "$here/atspi-walk.py" "$@"; }

mkdir -p "$scratch/config"
serve_day sleepy 95
# Its own temporary folder, for the share card it exports; a web page the share window opens goes
# nowhere.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch" BROWSER=true "$app" &
pids+=($!)

# The hint card closes by itself 14 s after the start: one walk reads it and gives its keys, with no
# second start of a reader in between.
walk startup+keyboard
walk menu
walk mascot-keys
walk share
# The next poll finds the day past its limit (the walk writes it once it listens): the vampire effect
# plays and its caption is spoken.
walk effect "$scratch/www/api/activity"

walk open-popover
walk popover-signed-out
walk close-popover
# The test tray docks the moon by the X tray protocol, which a keyboard cannot reach: starting Nocturo
# again opens the popover, and keys alone go round it and close it.
"$app"
walk second-launch
