#!/usr/bin/env bash
# The format check, shown a folder of its own: it must pass on a formatted file and name the one file
# that is not formatted.
# Usage: check-format-finds.sh CHECK-FORMAT
set -euo pipefail
check="$1"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
printf 'int answer()\n{\n    return 42;\n}\n' >"$folder/Formatted.cpp"
"$check" "$folder" || { echo "FAIL - a formatted file was reported"; exit 1; }
printf 'int  answer( ) {return 42;}\n' >"$folder/Unformatted.cpp"
if out="$("$check" "$folder")"; then
    echo "FAIL - an unformatted file passed"
    exit 1
fi
case "$out" in
*Unformatted.cpp*) ;;
*) echo "FAIL - the unformatted file is not named: $out"; exit 1 ;;
esac
case "$out" in
*Formatted.cpp*Formatted.cpp* | *" $folder/Formatted.cpp"*) echo "FAIL - the formatted file is named too: $out"; exit 1 ;;
esac
echo "ok - the check names exactly the unformatted file"
