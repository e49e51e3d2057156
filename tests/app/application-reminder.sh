#!/usr/bin/env bash
# The application as a whole: signed out, with a "vampire" day on the loopback endpoint, it posts the
# daily reminder to the desktop's notification daemon once and records the day; and, having settled,
# it has not loaded the libraries only other features need: crypto (a sign-in, a signed-in start, the
# phone link), Avahi (the phone link), the QR encoder (the phone link, the share card) and, with no
# sign-in saved, the keyring's client.
# Usage: application-reminder.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
source "$(dirname "$0")/application-common.sh"

mkdir -p "$scratch/config"
serve_day vampire 130

reminders() {
    dunstctl close-all
    dunstctl history | python3 -c '
import json, sys
shown = json.load(sys.stdin)["data"][0]
print(sum(1 for s in shown if s["summary"]["data"] == "Nocturo is growing tiny fangs"
          and s["body"]["data"] == "Today'"'"'s reported coding reached your limit. A little fresh air?"))'
}
before="$(reminders)"

XDG_CONFIG_HOME="$scratch/config" "$app" &
app_pid=$!
pids+=("$app_pid")

posted() { [ "$(reminders)" -gt "$before" ]; }
within 20 posted || { echo "no reminder was posted" >&2; exit 1; }
# The next read of the same day (10 s on) must not post again. The application handles a read before
# it waits for the next one, so once the read after that has come, the first is settled. Each read is
# given the shared allowance of 20 s: they come 10 s apart at rest, and a loaded machine stretches that.
through_reads 2 true || exit 1
if loaded="$(grep -oE 'lib(crypto|avahi-client|qrencode|secret-1)\.so[.0-9]*' "/proc/$app_pid/maps")"; then
    echo "signed out with the phone link off, the application loaded: $(sort -u <<<"$loaded" | xargs)" >&2
    exit 1
fi
after="$(reminders)"
if [ "$after" -ne $((before + 1)) ]; then
    echo "expected one reminder, saw $((after - before))" >&2
    exit 1
fi
grep -q '"notifiedDay"' "$scratch/config/nocturo/defaults.json" || {
    echo "notifiedDay was not recorded" >&2
    exit 1
}
stop_app "$app_pid"
