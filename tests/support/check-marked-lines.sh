#!/usr/bin/env bash
# A checker reports exactly the lines of its fixture (a file or a tree) marked with a comment, as file:line,
# and exits 1. Usage: check-marked-lines.sh <checker> <fixture> <marker>
set -euo pipefail
expected="$(grep -rHn -- "// $3" "$2" | cut -d: -f1,2 | sort)"
set +e
reported="$("$1" "$2" | cut -d: -f1,2 | sort)"
status=$?
set -e
if [ "$status" -ne 1 ] || [ "$reported" != "$expected" ]; then
    printf 'exit %s\nexpected:\n%s\nreported:\n%s\n' "$status" "$expected" "$reported" >&2
    exit 1
fi
