#!/usr/bin/env bash
# The layer check reports exactly the lines of the fixture tree marked "breach", with file:line.
# Usage: check.sh <checker>
set -euo pipefail
tree="$(dirname "$0")/src"
expected="$(grep -rn '// breach' "$tree" | cut -d: -f1,2 | sort)"
set +e
reported="$("$1" "$tree" | cut -d: -f1,2 | sort)"
status=$?
set -e
if [ "$status" -ne 1 ] || [ "$reported" != "$expected" ]; then
    printf 'exit %s\nexpected:\n%s\nreported:\n%s\n' "$status" "$expected" "$reported" >&2
    exit 1
fi
