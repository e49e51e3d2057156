# Sourced by the application tests: a scratch folder, and the background processes a test starts
# (add each to `pids`), both cleaned up on exit.
scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Serves one day record of the given stage and minutes on the loopback activity endpoint.
serve_day() {
    mkdir -p "$scratch/www/api"
    printf '{"minutes":%s,"limit":120,"stage":"%s","clients":[],"enabled":true}' "$2" "$1" >"$scratch/www/api/activity"
    python3 -m http.server 3119 --bind 127.0.0.1 --directory "$scratch/www" >/dev/null 2>&1 &
    pids+=($!)
}

# Stops a copy of the application as a session's logout does (SIGTERM, or the signal given) and fails
# unless it leaves by itself within 10 s with status 0 (under the asan preset: also without a leak).
stop_app() {
    local pid="$1" signal="${2:-TERM}" status=0
    kill -s "$signal" "$pid"
    (sleep 10 && kill -s KILL "$pid" 2>/dev/null) &
    local watchdog=$!
    wait "$pid" || status=$?
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        echo "the application left on SIG$signal with status $status" >&2
        return 1
    fi
}
