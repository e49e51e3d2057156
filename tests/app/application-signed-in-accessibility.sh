#!/usr/bin/env bash
# The popover of a signed-in application as a screen reader meets it, read over AT-SPI from the desktop
# root: the real binary signed in against the tests' fake service (an account on the waitlist, or one
# with its day), its popover opened with a click on the tray icon and walked with Tab.
# Usage: application-signed-in-accessibility.sh <nocturo executable> <signed-in service> <waitlist|dashboard>
#        <host>...   (under scripts/with-test-services; the build's host names)
set -euo pipefail

# The host names and the trusted roots are changed in a mount namespace of this test's own, so the
# tests running beside it keep the real ones.
if [ -z "${NOCTURO_OWN_MOUNTS:-}" ]; then
    NOCTURO_OWN_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi

app="$1" service="$2" face="$3"
shift 3
here="$(dirname "$0")"
source "$here/application-common.sh"
walk() { /usr/bin/python3 "$here/atspi-walk.py" "$@"; }

mode=()
[ "$face" = waitlist ] && mode=(waitlist)
coproc fake { "$service" "$scratch/authority.pem" "${mode[@]}"; }
fake_pid=$fake_PID
fake_in=${fake[1]}
read -r ready <&"${fake[0]}"
[ "$ready" = ready ] || { echo "the fake service did not start" >&2; exit 1; }
# Closing its input stops the service, which then takes the saved sign-in out of the keyring again.
stop_fake() {
    exec {fake_in}>&-
    wait "$fake_pid" 2>/dev/null || true
    cleanup
}
trap stop_fake EXIT
/usr/bin/python3 "$here/../support/fake_service_hosts.py" "$scratch/authority.pem" "$@"

mkdir -p "$scratch/config"
# With its day, the keyring answers only after 4 s (within the store's own limit of 5 s), as one still
# starting with the session: the tray icon shows and the popover opens meanwhile, waiting for the sign-in
# rather than offering one.
keyring=""
if [ "$face" = dashboard ]; then
    keyring="$(gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets | grep -Eo '[0-9]+' | tail -n 1)"
    kill -STOP "$keyring"
    trap 'kill -CONT "$keyring"; stop_fake' EXIT
    (sleep 4; kill -CONT "$keyring") &
fi
# A browser that opens nothing: a sign-in started from the popover waits for it.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch" BROWSER=true "$app" &
pids+=($!)
walk open-popover
if [ -n "$keyring" ]; then
    walk popover-restoring
    grep -q '^State:.*stopped' "/proc/$keyring/status" ||
        { echo "the popover opened only after the keyring answered" >&2; exit 1; }
    echo "the tray icon and the popover came before the keyring answered"
fi
walk "popover-$face"
# Where the focus goes after each press, and what is spoken.
walk focus-after-press "$face"
