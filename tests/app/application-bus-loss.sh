#!/usr/bin/env bash
# The application as a whole outlives its session bus: once the bus it started with goes away, it keeps
# polling the day (and so keeps serving it), where GLib's bus connection would end the process.
# Usage: application-bus-loss.sh <nocturo executable>   (under scripts/with-test-services)
set -euo pipefail

app="$1"
source "$(dirname "$0")/application-common.sh"

mkdir -p "$scratch/config"
serve_day pet 10

# A bus of its own, so that ending it leaves the test services' bus alone; it starts no services, so
# the application finds no keyring or notification daemon there and goes on without them.
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$scratch/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$scratch/bus.conf" --nofork --nopidfile --print-address=1 \
    >"$scratch/bus.address" 2>"$scratch/bus.log" &
bus_pid=$!
pids+=("$bus_pid")
within 10 test -s "$scratch/bus.address"

DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/bus" XDG_CONFIG_HOME="$scratch/config" "$app" &
app_pid=$!
pids+=("$app_pid")
within 20 read_since 0 || { echo "the application never polled" >&2; exit 1; }

# The desktop's settings (read through GSettings, which connects to the session bus) are read by now.
kill "$bus_pid"
wait "$bus_pid" 2>/dev/null || true
seen="$(day_reads)"
# Two more polls after the bus went (10 s apart while signed out).
within 30 read_since $((seen + 1)) || {
    kill -0 "$app_pid" 2>/dev/null && echo "the application stopped polling" >&2 \
        || echo "the application ended with its session bus" >&2
    exit 1
}
stop_app "$app_pid"
