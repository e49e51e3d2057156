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
