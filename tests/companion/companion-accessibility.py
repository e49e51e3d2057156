"""The popover's faces as a screen reader reads them, from the renderer's accessible tree (offscreen):
controls with their roles, names, states and actions, and every Tab stop in order, once round.

Usage: companion-accessibility.py <nocturo-companion-snapshot> <signin|waitlist|dashboard>
"""
import re
import subprocess
import sys

# (line start as printed: "role: name", states, actions) for the controls that must be there.
CONTROLS = {
    "signin": [
        ("button: Sign in with nocturo.app", "focusable", "Press, SetFocus"),
        ("button: Quit Nocturo", "focusable", "Press, SetFocus"),
    ],
    "waitlist": [
        ("text: You're #12 on the waitlist", None, None),
        ("field: Invite code or link", "focusable", "SetFocus"),
        ("button: Join", "focusable disabled", None),
        ("button: Sign out", "focusable", "Press, SetFocus"),
    ],
    "dashboard": [
        ("image: Nocturo with tiny vampire fangs, coding under the stars", None, None),
        # Before the first device list the header reads its title alone.
        ("button: Connected IDEs", "focusable", "Press, SetFocus"),
        ("progress: 100 percent of today's limit", None, None),
        ("checkbox: Nocturo peeks when you overdo it", "focusable checked", "Toggle, SetFocus"),
        ("checkbox: Screen effects", "focusable checked", "Toggle, SetFocus"),
        ("button: Check for updates", "focusable disabled", None),
    ],
}

# Read nowhere on the face: a switch's title is read once, on the switch itself.
NEVER = {
    "signin": [],
    "waitlist": [],
    "dashboard": ["text: Nocturo peeks when you overdo it", "text: Screen effects"],
}

TABS = {
    "signin": ["button: Sign in with nocturo.app", "button: Check for updates", "button: Quit Nocturo"],
    "waitlist": ["field: Invite code or link", "button: Sign out", "button: Update to 0.2.0", "button: Quit Nocturo"],
    "dashboard": ["button: Share", "button: 15 more minutes", "button: Account, signed in as pip@example.com",
                  "button: Connected IDEs", "button: Invites", "checkbox: Nocturo peeks when you overdo it",
                  "button: Preview", "checkbox: Screen effects", "button: Allow", "button: iPhone",
                  "button: Open dashboard", "button: Quit Nocturo"],
}

LINE = re.compile(r"^(?P<head>[^\[(]*?)\s*(?:\[(?P<states>[^\]]*)\])?\s*(?:\((?P<actions>[^)]*)\))?$")


def parse(line):
    m = LINE.match(line.strip())
    return m["head"].rstrip(), m["states"], m["actions"]


def main(tool, face):
    env = {"QT_QPA_PLATFORM": "offscreen", "TZ": "America/Sao_Paulo"}
    out = subprocess.run([tool, face, "-"], env=env, capture_output=True, text=True, check=True).stdout
    print(out)
    tree = [parse(l) for l in out.splitlines() if not l.startswith("tab: ")]
    tabs = [parse(l[len("tab: "):])[0] for l in out.splitlines() if l.startswith("tab: ")]
    failed = False
    for head, states, actions in CONTROLS[face]:
        found = [t for t in tree if t[0] == head]
        if not found:
            print(f"FAIL: no {head!r}", file=sys.stderr)
            failed = True
        elif (states is not None and found[0][1] != states) or (actions is not None and found[0][2] != actions):
            print(f"FAIL: {head!r} reads {found[0]}, expected [{states}] ({actions})", file=sys.stderr)
            failed = True
    for head in NEVER[face]:
        if any(t[0] == head for t in tree):
            print(f"FAIL: {head!r} is read", file=sys.stderr)
            failed = True
    if tabs != TABS[face]:
        print(f"FAIL: Tab stops {tabs}, expected {TABS[face]}", file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
