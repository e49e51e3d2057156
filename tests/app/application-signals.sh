#!/usr/bin/env bash
# The application as a whole leaves through its event loop on SIGTERM, SIGINT and SIGHUP: status 0,
# its registration socket closed, its defaults kept. A hang-up it was started to ignore (nohup) stays
# ignored. A signal that comes while the application object is still being built (the process held at
# its display connection by a preloaded library) ends it the same way once its loop runs.
# Usage: application-signals.sh <nocturo executable> <hold library>   (under scripts/with-test-services)
set -euo pipefail

app="$1" hold="$2"
source "$(dirname "$0")/application-common.sh"

# Starts the application with the three signals at their defaults (a shell starts background jobs with
# SIGINT ignored), or with the ones named in $ignored ignored; its pid goes to $pid. Arguments, when
# given, are the command that runs it.
launch() {
    python3 -c '
import os, signal, sys
for s in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE):
    signal.signal(s, signal.SIG_IGN if s.name in os.environ["ignored"].split() else signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "${@:-$app}" &
    pid=$!
    pids+=("$pid")
}

# Waits until the copy at $pid has recorded its welcome and registered.
ready() {
    grep -qs '"welcomedMenuBar.v1": *true' "$XDG_CONFIG_HOME/nocturo/defaults.json" \
        && [ -S "$XDG_RUNTIME_DIR/nocturo/copies/$pid.sock" ]
}
wait_ready() {
    within 20 ready || {
        echo "the application did not start" >&2
        exit 1
    }
}

for signal in TERM INT HUP; do
    export XDG_CONFIG_HOME="$scratch/config-$signal"
    ignored="" launch
    wait_ready
    stop_app "$pid" "$signal"
    [ ! -e "$XDG_RUNTIME_DIR/nocturo/copies/$pid.sock" ] || {
        echo "SIG$signal left the registration socket behind" >&2
        exit 1
    }
    python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["welcomedMenuBar.v1"] is True' \
        "$XDG_CONFIG_HOME/nocturo/defaults.json" || {
        echo "SIG$signal lost the defaults; the folder holds:" >&2
        ls -la "$XDG_CONFIG_HOME/nocturo" >&2 || true
        exit 1
    }
done

export XDG_CONFIG_HOME="$scratch/config-nohup"
ignored="SIGHUP" launch
wait_ready
# Started and ready, it still has the hang-up ignored (bit 1 of the kernel's mask): the kernel drops
# the one sent now, and the application leaves only at the TERM after it.
sighup_ignored() { (( 0x$(awk '/^SigIgn:/ { print $2 }' "/proc/$pid/status") & 1 )); }
sighup_ignored || {
    echo "the application stopped ignoring SIGHUP" >&2
    exit 1
}
kill -s HUP "$pid"
stop_app "$pid" TERM || {
    echo "an ignored SIGHUP ended the application" >&2
    exit 1
}

# Held while the application object is being built: the signal waits for the loop, which then leaves
# with status 0 (a handler installed only after the building would have let SIGTERM end it: 143).
export XDG_CONFIG_HOME="$scratch/config-early"
mkdir -p "$scratch/hold"
# An ASan build wants its runtime first among the libraries; the preloaded one only holds a call.
ignored="" launch /usr/bin/env LD_PRELOAD="$hold" NOCTURO_TEST_HOLD="$scratch/hold" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$app"
within 20 test -e "$scratch/hold/held" || { echo "the application never reached its display" >&2; exit 1; }
kill -s TERM "$pid"
touch "$scratch/hold/go"
await_exit "$pid" 20
[ "$exit_status" -eq 0 ] || {
    echo "a SIGTERM while the application was being built ended it with status $exit_status" >&2
    exit 1
}
