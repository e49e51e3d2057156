#!/usr/bin/env bash
# The co_await lambda check reports exactly the lines of the fixture marked "flagged", with file:line.
# Usage: check.sh <checker>
set -euo pipefail
fixture="$(dirname "$0")/shapes.fixture"
expected="$(grep -n '// flagged' "$fixture" | cut -d: -f1 | sed "s|^|$fixture:|")"
set +e
reported="$("$1" "$fixture" | cut -d: -f1,2)"
status=$?
set -e
if [ "$status" -ne 1 ] || [ "$reported" != "$expected" ]; then
    printf 'exit %s\nexpected:\n%s\nreported:\n%s\n' "$status" "$expected" "$reported" >&2
    exit 1
fi
