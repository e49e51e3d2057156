#!/usr/bin/env bash
# The application as a whole, twice: the first copy registers and welcomes the user once; a second
# copy of the same build tells it to show itself and quits at once, and the first keeps running.
# Usage: application-single-copy.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
source "$(dirname "$0")/application-common.sh"
export XDG_CONFIG_HOME="$scratch/config"

"$app" &
first=$!
pids+=("$first")
within 20 grep -qs '"welcomedMenuBar.v1": *true' "$XDG_CONFIG_HOME/nocturo/defaults.json" || {
    echo "the first launch did not record its welcome" >&2
    exit 1
}
[ -S "$XDG_RUNTIME_DIR/nocturo/copies/$first.sock" ] || {
    echo "the first copy is not registered" >&2
    exit 1
}

if ! timeout 10 "$app"; then
    echo "the second copy did not leave by itself" >&2
    exit 1
fi
kill -0 "$first" 2>/dev/null || {
    echo "the first copy did not keep running" >&2
    exit 1
}
stop_app "$first"
