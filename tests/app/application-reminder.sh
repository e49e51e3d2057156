#!/usr/bin/env bash
# The application as a whole: signed out, with a "vampire" day on the loopback endpoint, it posts the
# daily reminder to the desktop's notification daemon once and records the day.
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

for _ in $(seq 1 100); do
    [ "$(reminders)" -gt "$before" ] && break
    sleep 0.1
done
# The next read of the same day (10 s on) must not post again.
sleep 11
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
