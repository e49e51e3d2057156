#!/usr/bin/env bash
# What the two commands leave in a user's home. In a clean home, installing for the user (what
# scripts/run does once it has built) leaves the application, its two desktop entries, the icon and the
# resources, and nothing in the desktop's shell or window manager settings; it says in one line what the
# desktop's part would add. scripts/desktop-integration then turns that part on (GNOME: the extension
# listed in the shell's enabled extensions; Plasma: the KWin effect turned on), and --remove leaves the
# home file for file, and setting for setting, as it was.
# Usage: application-user-install.sh <build folder>   (under scripts/with-test-services)
set -euo pipefail

build="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
scripts="$(cd "$here/../../scripts" && pwd)"

# Each desktop in a clean home and a session bus of its own (the settings service keeps its files in
# the home it starts with): this script again, inside.
if [ -z "${NOCTURO_TEST_HOME_DESKTOP:-}" ]; then
    source "$here/application-common.sh"
    for desktop in GNOME KDE; do
        echo "--- $desktop"
        mkdir -p "$scratch/$desktop/home"
        env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$scratch/$desktop/home" \
            XDG_CURRENT_DESKTOP="$desktop" NOCTURO_TEST_HOME_DESKTOP="$desktop" \
            dbus-run-session -- "$0" "$build" || failures=$((failures + 1))
    done
    [ "$failures" -eq 0 ]
    exit
fi

source "$here/application-common.sh"
desktop="$NOCTURO_TEST_HOME_DESKTOP"
# Every file of the home with its contents' digest, and the settings in dconf's database (a binary file
# whose bytes may differ for the same settings) as text.
tree() {
    (cd "$HOME" && find . -path ./.config/dconf -prune -o \( -type f -o -type l \) -print0 | sort -z |
        xargs -0 -r sha256sum)
    echo "--- settings"
    dconf dump /
}

said="$("$scripts/install-for-user" "$build")"
apps="$HOME/.local/share/applications"
check "the application is installed for the user" test -x "$HOME/.local/bin/nocturo"
check "Nocturo is in the applications menu" grep -qxF "Exec=$HOME/.local/bin/nocturo" "$apps/nocturo.desktop"
check "the sign-in link handler is registered" \
    grep -qx "x-scheme-handler/duskward=nocturo-callback.desktop" "$HOME/.config/mimeapps.list"
check "its entry is hidden" grep -qx "NoDisplay=true" "$apps/nocturo-callback.desktop"
check "the icon is installed" test -s "$HOME/.local/share/icons/hicolor/scalable/apps/nocturo.svg"
check "nothing in the shell's settings" [ -z "$(dconf dump /)" ]
check "nothing in the window manager's settings" test ! -e "$HOME/.config/kwinrc"
check "nothing of the desktop's part is installed" \
    test ! -e "$HOME/.local/share/gnome-shell" -a ! -e "$HOME/.local/share/kwin"
check "it says in one line how to add the desktop's part ($said)" \
    eval '[ "$(wc -l <<<"$said")" = 1 ] && grep -q scripts/desktop-integration <<<"$said"'

# A home with settings of the user's own.
gsettings set org.gnome.desktop.interface clock-format 12h
kwriteconfig5 --file kwinrc --group Windows --key FocusPolicy FocusFollowsMouse
before="$(tree)"
said="$("$scripts/desktop-integration")"
check "the integration says it takes effect at the next login ($said)" grep -q "next login" <<<"$said"
if [ "$desktop" = GNOME ]; then
    check "the extension is listed in the shell's enabled extensions" \
        eval 'gsettings get org.gnome.shell enabled-extensions | grep -qF "nocturo@nocturo.org"'
    check "the extension is installed" \
        test -s "$HOME/.local/share/gnome-shell/extensions/nocturo@nocturo.org/extension.js"
else
    check "the KWin effect is turned on" \
        [ "$(kreadconfig5 --file kwinrc --group Plugins --key nocturo-clicksEnabled)" = true ]
    check "the KWin effect is installed" \
        test -s "$HOME/.local/share/kwin/effects/nocturo-clicks/contents/code/main.js"
fi
check "no hint once the desktop's part is there" [ -z "$("$scripts/install-for-user" "$build")" ]
said="$("$scripts/desktop-integration" --remove)"
check "the removal says what it did ($said)" grep -q "^Removed" <<<"$said"
after="$(tree)"
check "the home is as it was" diff <(echo "$before") <(echo "$after")
[ "$failures" -eq 0 ]
