#!/usr/bin/env python3
"""Fails when a text of the application names something only macOS has (a folder, a setting, a key).

Usage: linux-words.py <src folder>. Reads every string literal of the C++ sources; identifiers shared with
other programs (notification names, store items) are no text the user reads and are left alone."""
import pathlib
import re
import sys

MAC_ONLY = re.compile(
    r"\bApplications\b|Local Network|System Settings|System Preferences|\bKeychain\b|\bFinder\b|"
    r"\bAirDrop\b|\bthis Mac\b|\bMac\b|\bmacOS\b|\bDock\b|\u2318|\bCmd\b|\bCommand-|\bOption-"
)
# The phone app's own menu item, named as the phone app names it.
PHONE_APP = "Connect your Mac."
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def offending(root):
    for path in sorted(pathlib.Path(root).rglob("*")):
        if path.suffix not in (".cpp", ".h", ".in"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if line.lstrip().startswith(("#include", "//")):
                continue
            for text in LITERAL.findall(line):
                if MAC_ONLY.search(text.replace(PHONE_APP, "")):
                    yield f"{path}:{number}: {text}"


def main():
    found = list(offending(sys.argv[1]))
    for where in found:
        print(where)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
