#!/usr/bin/env bash
# The application as a whole: signed out, with a "sleepy" day on the loopback endpoint, the mascot
# peeks up in a 480 by 570 panel at the bottom-right corner of the screen; with the mascot switched
# off it does not.
# Usage: application-mascot.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
source "$(dirname "$0")/../app/application-common.sh"

mkdir -p "$scratch/config/nocturo"
serve_day sleepy 95

# The geometry of the mascot's panel, if one is on screen.
mascot() {
    xwininfo -root -tree 2>/dev/null | grep -Eo '480x570\+[0-9-]+\+[0-9-]+' | head -n 1 || true
}
screen="$(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
expected="480x570+$(( ${screen%x*} - 480 ))+$(( ${screen#*x} - 570 ))"

placed() { [ "$(mascot)" = "$expected" ]; }
# Starts the application, waits until COMMAND holds (a busy machine may map the panel before it is
# placed, or start slowly), then reports where the panel is, if anywhere.
run() {
    XDG_CONFIG_HOME="$scratch/config" "$app" &
    local pid=$!
    pids+=($pid)
    within 30 "$@" || true
    shown="$(mascot)"
    stop_app "$pid"
}

run placed
if [ "$shown" != "$expected" ]; then
    echo "expected the mascot at $expected, saw '${shown}'" >&2
    exit 1
fi

# Switched off: by the second read of the day the application has long settled what the first showed.
printf '%s' '{"desktopPipEnabled":false}' >"$scratch/config/nocturo/defaults.json"
first="$(day_reads)"
run read_since $((first + 1))
if [ -n "$shown" ]; then
    echo "the mascot showed although it is switched off: $shown" >&2
    exit 1
fi
