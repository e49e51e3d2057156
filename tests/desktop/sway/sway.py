#!/usr/bin/python3
# Asks a running sway what it shows, through its IPC (swaymsg) and its screencopy (grim):
#   sway.py windows            every window in sway's tree, as JSON lines (pid, rect, focus, full screen)
#   sway.py dark X Y W H       how many pixels in that rectangle of the screen are dark
#   sway.py save FILE          the screen, kept for `changed`
#   sway.py changed FILE X Y W H   how many pixels in that rectangle differ clearly from the saved screen
# Layer surfaces (panels such as the mascot's) are not in the tree: only the screen shows them.
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import ppm  # noqa: E402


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
    return ppm.read_ppm(data)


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
