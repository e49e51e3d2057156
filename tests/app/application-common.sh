# Sourced by the application tests: a scratch folder, and the background processes a test starts
# (add each to `pids`), both cleaned up on exit.
scratch="$(mktemp -d)"
pids=()
shared_out=""
cleanup() {
    local status=$?
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$shared_out" ] || hand_over "$status" || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# run_output FOLDER: gives the run an output folder of its own, `out`, inside the scratch folder, so two
# runs from one build folder never read each other's screenshots. At the end a passing run's files go to
# FOLDER; a failing run keeps what explains it in a new folder under FOLDER/failed, and says where.
run_output() {
    shared_out="$(realpath -m "$1")"
    out="$scratch/output"
    mkdir -p "$out"
}
# copy_small FROM TO: the regular files under FROM, as laid out there, but none of the large ones (the
# copy of the application a session runs from).
copy_small() {
    mkdir -p "$2" && (cd "$1" && find . -type f -size -4M -exec cp --parents -t "$2" {} +)
}
# What a failing run keeps: its scratch files (the output, the application's log, what the test's own
# windows and servers wrote) and the test services' logs, the compositor's among them.
hand_over() {
    local kept
    if [ "$1" -eq 0 ]; then
        mkdir -p "$shared_out" && find "$out" -maxdepth 1 -type f -exec cp -f -t "$shared_out" {} +
        return
    fi
    mkdir -p "$shared_out/failed"
    kept="$(mktemp -d "$shared_out/failed/$(date +%m%d-%H%M%S).XXXXXX")"
    copy_small "$scratch" "$kept/scratch"
    [ -z "${NOCTURO_TEST_SERVICES_LOGS:-}" ] || copy_small "$NOCTURO_TEST_SERVICES_LOGS" "$kept/services"
    echo "this run's files are kept in $kept" >&2
}

# logged NAME COMMAND...: runs COMMAND in its place (started with `&`, its pid is $!) with what it
# writes both in the test's output and in $scratch/NAME.log, which a failing run keeps.
logged() {
    local name="$1"
    shift
    exec "$@" > >(tee -a "$scratch/$name.log") 2>&1
}

# The day record of the given stage and minutes that the loopback endpoint serves from now on.
write_day() {
    mkdir -p "$scratch/www/api"
    printf '{"minutes":%s,"limit":120,"stage":"%s","clients":[],"enabled":true}' "$2" "$1" >"$scratch/www/api/activity.new"
    mv "$scratch/www/api/activity.new" "$scratch/www/api/activity"
}

# check DESCRIPTION COMMAND...: runs one check of a test that goes on after a failure, says how it went
# and counts the failures in `failures`.
failures=0
check() {
    local what="$1"
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

# popups [WIDTH]: how many of the application's X11 popups (override-redirect, shown) Xwayland's own tree
# holds, leaving out those WIDTH wide; a Wayland compositor does not manage them, so only X tells.
popups() {
    local count=0 id
    for id in $(xwininfo -root -tree | awk -v width="${1:-}" '/"Nocturo"/ && (width == "" || index($0, " " width "x") == 0) { print $1 }'); do
        xwininfo -id "$id" | grep -q 'Override Redirect State: yes' &&
            xwininfo -id "$id" | grep -q 'Map State: IsViewable' && count=$((count + 1))
    done
    echo "$count"
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/poll.sh"

# popover_window: "X Y WIDTH HEIGHT" of the application's popover (an X window of the role "popover")
# while it shows; fails while it does not. Its card lies inside, with the shadow's band around it.
popover_window() {
    local id
    for id in $(xwininfo -root -tree | awk '/"Nocturo"/ { print $1 }'); do
        xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"popover"' || continue
        xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
            /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State: IsViewable/ { shown = 1 }
            END { if (shown) print x, y, w, h; exit !shown }' && return 0
    done
    return 1
}
popover_shown() { popover_window >/dev/null; }
# The band of the popover's shadow inside its window under a bar at the top: left, top, right, bottom.
# Above a bar at the bottom the top and bottom bands change places.
popover_shadow=(16 6 16 24)
# contrast_at_least RATIO VALUE: whether a measured contrast reaches the ratio.
contrast_at_least() { python3 -c 'import sys; sys.exit(float(sys.argv[2]) < float(sys.argv[1]))' "$1" "$2"; }

# Serves one day record of the given stage and minutes on the loopback activity endpoint; each read
# of it is a line of $scratch/www.log.
serve_day() {
    write_day "$1" "$2"
    python3 -u -m http.server 3119 --bind 127.0.0.1 --directory "$scratch/www" >"$scratch/www.log" 2>&1 &
    pids+=($!)
    # Listening before the application starts, so its first poll already finds the day.
    listening() { (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null; }
    within 20 listening || { echo "the loopback day did not come up" >&2; return 1; }
}

# day_reads: how often the application has read the loopback day so far.
day_reads() { grep -c 'GET /api/activity' "$scratch/www.log" 2>/dev/null || true; }
# read_since COUNT: whether it has read the day more than COUNT times.
read_since() { [ "$(day_reads)" -gt "$1" ]; }
# through_reads COUNT COMMAND...: succeeds when COMMAND holds from now until the application has read
# the day COUNT times more (every 10 s). By the last of those reads it has long handled what reached it
# before (a day read earlier, a report of a click or of the focus), one turn of its loop after another:
# a check that something did not happen waits for that, never for a fixed time.
through_reads() {
    local count="$1" before deadline=$((SECONDS + 20 * $1))
    shift
    before="$(day_reads)"
    until read_since $((before + count - 1)); do
        "$@" || return 1
        [ "$SECONDS" -lt "$deadline" ] || { echo "the application stopped reading the day" >&2; return 1; }
        sleep 0.2
    done
    "$@"
}
# through_next_read COMMAND...: COMMAND holds from now until the application's next read of the day.
through_next_read() { through_reads 1 "$@"; }

# ended PID: whether the child PID has ended (a zombie not yet collected counts as ended).
ended() {
    local stat
    # Braced: a redirection that fails is reported before the command's own 2>/dev/null applies.
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
    stat="${stat##*) }"
    [ "${stat%% *}" = Z ]
}

# await_exit PID SECONDS: waits until the child PID has left and collects its status into
# `exit_status`; past SECONDS it is killed (status 137). A bash subshell as watchdog would not do: one
# killed before it has dropped the EXIT trap it was forked with runs that trap, i.e. `cleanup`.
await_exit() {
    within "$2" ended "$1" || kill -s KILL "$1" 2>/dev/null || true
    exit_status=0
    wait "$1" || exit_status=$?
}

# Stops a copy of the application as a session's logout does (SIGTERM, or the signal given) and fails
# unless it leaves by itself within 10 s with status 0 (under the asan preset: also without a leak).
stop_app() {
    local pid="$1" signal="${2:-TERM}"
    kill -s "$signal" "$pid"
    await_exit "$pid" 10
    if [ "$exit_status" -ne 0 ]; then
        echo "the application left on SIG$signal with status $exit_status" >&2
        return 1
    fi
}

# gtk_window NAME BACKEND MODE: another program's window (GTK 3 through gjs) titled NAME, over X
# (BACKEND x11) or native Wayland (wayland), maximized, full screen or small where the desktop places
# it (MODE maximize|fullscreen|small). It
# writes "mapped" once shown and "clicked X Y" for each click it gets to $scratch/NAME.log; its pid is
# left in gtk_pid. Returns once it shows.
gtk_window() {
    GDK_BACKEND="$2" gjs -c '
imports.gi.versions.Gtk = "3.0";
const { Gtk } = imports.gi;
Gtk.init(null);
const w = new Gtk.Window({ title: ARGV[0] });
w.connect("button-press-event", (_w, event) => {
    const [, x, y] = event.get_root_coords();
    print(`clicked ${Math.round(x)} ${Math.round(y)}`);
    return false;
});
w.connect("map-event", () => { print("mapped"); return false; });
if (ARGV[1] === "fullscreen") w.fullscreen();
else if (ARGV[1] === "maximize") w.maximize();
else w.set_default_size(320, 200);
w.show_all();
Gtk.main();' "$1" "$3" >"$scratch/$1.log" 2>&1 &
    gtk_pid=$!
    pids+=("$gtk_pid")
    within 20 grep -qs mapped "$scratch/$1.log"
}
