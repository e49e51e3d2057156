#!/usr/bin/python3
# Asks a running sway what it shows, through its IPC (swaymsg) and its screencopy (grim):
#   sway.py windows            every window in sway's tree, as JSON lines (pid, rect, focus, full screen)
#   sway.py dark X Y W H       how many pixels in that rectangle of the screen are dark
#   sway.py save FILE          the screen, kept for `changed`
#   sway.py changed FILE X Y W H   how many pixels in that rectangle differ clearly from the saved screen
# Layer surfaces (panels such as the mascot's) are not in the tree: only the screen shows them.
import json
import subprocess
import sys


def windows():
    def walk(node):
        if node.get("pid") is not None and node["type"] in ("con", "floating_con"):
            r = node["rect"]
            yield {"pid": node["pid"], "name": node.get("name"), "app_id": node.get("app_id"),
                   "shell": node.get("shell"), "x": r["x"], "y": r["y"], "width": r["width"],
                   "height": r["height"], "focused": node["focused"],
                   "fullscreen": node.get("fullscreen_mode", 0) != 0}
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            yield from walk(child)

    tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], check=True,
                                     capture_output=True).stdout)
    return list(walk(tree))


def grab():
    """The screen as grim's binary PPM."""
    return subprocess.run(["grim", "-t", "ppm", "-"], check=True, capture_output=True).stdout


def capture(saved=None):
    """The screen (or a saved one) as (width, height, RGB bytes)."""
    if saved:
        with open(saved, "rb") as f:
            data = f.read()
    else:
        data = grab()
    fields, at = [], 0
    # Header: P6, width, height, maximum value, each after whitespace; then one whitespace byte.
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[at + 1:]


def dark(x, y, w, h):
    width, _, pixels = capture()
    count = 0
    for r in range(y, y + h):
        row = pixels[(r * width + x) * 3:(r * width + x + w) * 3]
        count += sum(1 for i in range(0, len(row), 3) if row[i] + row[i + 1] + row[i + 2] < 300)
    return count


def changed(saved, x, y, w, h):
    width, _, before = capture(saved)
    _, _, now = capture()
    count = 0
    for r in range(y, y + h):
        start, end = (r * width + x) * 3, (r * width + x + w) * 3
        a, b = before[start:end], now[start:end]
        count += sum(1 for i in range(0, len(a), 3) if abs(a[i] + a[i + 1] + a[i + 2] - b[i] - b[i + 1] - b[i + 2]) > 30)
    return count


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "windows":
        for window in windows():
            print(json.dumps(window))
    elif command == "dark":
        print(dark(*map(int, sys.argv[2:6])))
    elif command == "save":
        with open(sys.argv[2], "wb") as f:
            f.write(grab())
    elif command == "changed":
        print(changed(sys.argv[2], *map(int, sys.argv[3:7])))
    else:
        sys.exit("unknown command " + command)
