#!/usr/bin/env bash
# The installed application: `cmake --install` of a build into a fresh prefix (one with a space in it)
# gives the application, the sign-in forwarder, their desktop entries naming the installed programs
# (Nocturo in the applications menu with its icon, the forwarder's entry hidden), the icon, the art,
# the movies and the desktop integration files. Started from there, the application loads its movies
# from the installed tree, never from the build.
# Usage: application-installed.sh <build folder>   (under scripts/with-test-services)
set -euo pipefail

build="$(realpath "$1")"
source "$(dirname "$0")/application-common.sh"

prefix="$scratch/a prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

apps="$prefix/share/applications"
check "the application is installed" test -x "$prefix/bin/nocturo"
check "the forwarder is installed" test -x "$prefix/libexec/nocturo/nocturo-callback"
check "Nocturo's desktop entry is valid" desktop-file-validate "$apps/nocturo.desktop"
check "the callback's desktop entry is valid" desktop-file-validate "$apps/nocturo-callback.desktop"
check "Nocturo's entry starts the installed application" grep -qxF "Exec=\"$prefix/bin/nocturo\"" "$apps/nocturo.desktop"
check "Nocturo's entry names its icon" grep -qx "Icon=nocturo" "$apps/nocturo.desktop"
check "Nocturo's entry is shown in the menu" eval '! grep -q "^NoDisplay=" "$apps/nocturo.desktop"'
check "the callback's entry starts the installed forwarder" \
    grep -qxF "Exec=\"$prefix/libexec/nocturo/nocturo-callback\" %u" "$apps/nocturo-callback.desktop"
check "the callback's entry is hidden from the menu" grep -qx "NoDisplay=true" "$apps/nocturo-callback.desktop"
check "the callback's entry handles duskward: links" \
    grep -qx "MimeType=x-scheme-handler/duskward;" "$apps/nocturo-callback.desktop"
check "the icon is installed" test -s "$prefix/share/icons/hicolor/scalable/apps/nocturo.svg"
for file in pip-sleepy.webp pip-vampire.webp effect-dusk.webp effect-vampire.webp effect-sunrise.webp \
    pip-sleepy.svg tray-moon.svg nocturo-light.svg gnome-shell/nocturo@nocturo.org/extension.js \
    kwin/nocturo-clicks/contents/code/main.js; do
    check "$file is installed" test -s "$prefix/share/nocturo/$file"
done

# A sleepy day: the mascot peeks up, playing its movie.
serve_day sleepy 95
mkdir -p "$scratch/config"
XDG_CONFIG_HOME="$scratch/config" strace -f -qq -e trace=openat,open -o "$scratch/opens" \
    "$prefix/bin/nocturo" &
tracer=$!
pids+=("$tracer")
opened() { grep -qF "\"$prefix/share/nocturo/$1\"" "$scratch/opens"; }
check "the application plays the mascot's movie from the installed tree" within 30 opened pip-sleepy.webp
check "the application reads nothing of the build's resources" eval '! grep -qF "$build/resources/" "$scratch/opens"'
# strace leaves with the status of the application it started.
kill -TERM "$(cat "/proc/$tracer/task/$tracer/children")"
status=0
wait "$tracer" || status=$?
check "the installed application leaves on SIGTERM with status 0" [ "$status" = 0 ]

[ "$failures" -eq 0 ]
