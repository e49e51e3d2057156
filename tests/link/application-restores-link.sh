#!/usr/bin/env bash
# The application with sharing left on: it makes and keeps a pairing key, advertises the link under the
# key's id, and a second launch comes back under the same id, so paired phones find it again.
# Usage: application-restores-link.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
source "$(dirname "$0")/../app/application-common.sh"
export XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME/nocturo"
echo '{"duskward.link.enabled": true}' >"$XDG_CONFIG_HOME/nocturo/defaults.json"
secret-tool clear service com.duskward.local-link.v1 account mac 2>/dev/null || true

# The instance name of the one advertised link, once it shows (empty when it never does).
advertised() {
    for _ in $(seq 1 40); do
        name="$(avahi-browse -t -p -r _duskward._tcp 2>/dev/null | awk -F';' '$1 == "=" { print $4; exit }')"
        if [ -n "$name" ]; then
            echo "$name"
            return
        fi
        sleep 0.25
    done
}

# Runs one copy until its link is advertised, then stops it and waits for the service to go.
launch() {
    "$app" &
    local pid=$!
    pids+=("$pid")
    local name
    name="$(advertised)"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 1 40); do
        [ -z "$(avahi-browse -t -p _duskward._tcp 2>/dev/null | grep '^+')" ] && break
        sleep 0.25
    done
    echo "$name"
}

first="$(launch)"
if ! [[ "$first" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]]; then
    echo "the first launch did not advertise the link under a lower-case UUID: '$first'" >&2
    exit 1
fi
second="$(launch)"
if [ "$second" != "$first" ]; then
    echo "the second launch advertised '$second' instead of '$first'" >&2
    exit 1
fi
