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

# The id of the stored pairing key, once there is one.
stored_key() { secret-tool lookup service com.duskward.local-link.v1 account mac >/dev/null 2>&1; }
stored_id() {
    within 20 stored_key || return 0
    python3 -c 'import json, sys; print(json.loads(sys.argv[1])["id"])' \
        "$(secret-tool lookup service com.duskward.local-link.v1 account mac)"
}

# Whether an instance called $1 is advertised (resolved) right now.
advertised() {
    avahi-browse -t -p -r _duskward._tcp 2>/dev/null | awk -F';' -v name="$1" '$1 == "=" && $4 == name { found = 1 } END { exit !found }'
}

not_advertised() { ! advertised "$1"; }

# One copy, until its link shows under the stored key's id; prints that id. It runs in a command
# substitution, so it stops its copy itself.
launch() {
    "$app" &
    local pid=$!
    pids+=("$pid")
    local id
    id="$(stored_id)"
    if [ -z "$id" ] || ! within 20 advertised "$id"; then
        echo "the link was not advertised under the stored key's id '$id'" >&2
        kill "$pid"
        exit 1
    fi
    stop_app "$pid" >&2 || exit 1
    within 20 not_advertised "$id" || { echo "the link stayed advertised after the application quit" >&2; exit 1; }
    echo "$id"
}

first="$(launch)"
if ! [[ "$first" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]]; then
    echo "the pairing key's id is not a lower-case UUID: '$first'" >&2
    exit 1
fi
second="$(launch)"
if [ "$second" != "$first" ]; then
    echo "the second launch used the key '$second' instead of '$first'" >&2
    exit 1
fi
