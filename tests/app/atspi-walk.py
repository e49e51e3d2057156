"""Reads the application's accessible tree from the AT-SPI desktop root, as a screen reader does.

Usage: atspi-walk.py <check>   with check one of: startup, menu, keyboard, mascot-keys, share,
effect <day file>, open-popover, popover-signed-out, popover-restoring, popover-waitlist, popover-dashboard,
second-launch, focus-after-press <waitlist|dashboard>; checks joined by "+" run in that order in one run
(e.g. startup+keyboard).
Prints what it found and exits non-zero on the first expectation that fails.
"""
import ctypes
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)

APP = "Nocturo"
# How long any wait for the application lasts before the check fails: one limit for every wait, generous
# for a loaded machine, reached only when the check fails.
LIMIT = 20


def poll(ask, until=bool, timeout=LIMIT, every=0.05):
    """Asks `ask` every `every` seconds until its answer meets `until` or `timeout` seconds have passed,
    and returns the last answer. A read that fails because a window closed meanwhile answers None."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            answer = ask()
        except GLib.GError:
            answer = None
        if until(answer) or time.monotonic() >= deadline:
            return answer
        time.sleep(every)


def fail(message, node=None):
    print("FAIL:", message, file=sys.stderr)
    if node is not None:
        dump(node, sys.stderr)
    sys.exit(1)


def actions(node):
    n = Atspi.Action.get_n_actions(node) if node.get_action_iface() else 0
    return [Atspi.Action.get_action_name(node, i) for i in range(n)]


def states(node):
    s = node.get_state_set()
    return {t for t in ("focusable", "focused", "enabled", "checkable", "checked", "showing", "expandable",
                        "expanded")
            if s.contains(getattr(Atspi.StateType, t.upper()))}


def children(node):
    # A child that goes away between the count and the read comes back as None.
    found = (node.get_child_at_index(i) for i in range(node.get_child_count()))
    return [c for c in found if c is not None]


def menu_open(app):
    # A window that closes while it is being read is gone from the tree as well.
    try:
        return any(w.get_role_name() in ("popup menu", "menu") for w in children(app))
    except GLib.GError:
        return False


def dump(node, out=sys.stdout, depth=0):
    print("  " * depth + f"[{node.get_role_name()}] {node.get_name()!r} {node.get_description()!r} "
          f"{sorted(states(node))} {actions(node)}", file=out)
    for c in children(node):
        dump(c, out, depth + 1)


def walk(node):
    yield node
    try:
        kids = children(node)
    except GLib.GError:
        return  # went away while read, with all under it
    for c in kids:
        yield from walk(c)


def application(timeout=LIMIT):
    app = poll(lambda: next((a for a in children(Atspi.get_desktop(0)) if a and a.get_name() == APP), None),
               timeout=timeout, every=0.1)
    if app is None:
        fail("the application is not on the desktop root")
    return app


def window(app, role, name=APP, timeout=LIMIT):
    found = poll(lambda: next((w for w in children(app) if w.get_role_name() == role and w.get_name() == name),
                              None), timeout=timeout, every=0.1)
    if found is None:
        fail(f"no {role} named {name!r} under the application", app)
    return found


def check_structure(app):
    """Every node sits at its index in its parent and names that parent; no unnamed filler (a box that
    only lays out) stands between a window and its controls."""
    # A window that closes while the tree is read (an effect ending, a menu) takes its nodes with it, or
    # moves its siblings' indices between two questions: read the whole tree again. Only a mismatch
    # that stays is a fault.
    moved = None

    def read():
        nonlocal moved
        try:
            check_structure_once(app)
            return True
        except Moved as change:
            moved = change
            return False

    if poll(read, every=0.2):
        return
    if moved:
        fail(*moved.args)
    fail("the tree kept changing while it was read")


class Moved(Exception):
    """A node not at the index it gives."""


def check_structure_once(app):
    nodes, fillers = 0, 0
    for node in walk(app):
        nodes += 1
        for i, c in enumerate(children(node)):
            if c.get_index_in_parent() != i or c.get_parent() != node:
                raise Moved(f"{c.get_role_name()} {c.get_name()!r} says index {c.get_index_in_parent()}, is {i}", node)
            if c.get_role_name() == "filler" and not c.get_name():
                fillers += 1
        name, description = node.get_name(), node.get_description()
        if name and description and (description == name or description.startswith(name + " (")):
            fail(f"the description of {name!r} repeats its name", node)
    print(f"tree: {nodes} nodes, {fillers} unnamed fillers")
    if fillers:
        fail(f"{fillers} unnamed fillers are in the tree", app)


class Shown:
    """What a reader hears without moving its focus: the notifications the application shows, from
    AT-SPI's showing events. (A label's new text or name reaches AT-SPI too, but readers leave it
    unread unless it has the focus.)"""

    def __init__(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:state-changed:showing")
        # The application sends only the events someone listens to: let it learn of this listener.
        self.pump(0.5)

    def on_event(self, event):
        try:
            if event.detail1:
                self.heard.append((event.source.get_role_name(), event.source.get_name()))
        except GLib.GError:
            pass  # gone again before it was read

    @staticmethod
    def pump(seconds):
        context, deadline = GLib.MainContext.default(), time.time() + seconds
        while time.time() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def wait(self, name, timeout=LIMIT):
        """Waits until a notification named `name` showed since the last wait."""
        if not poll(lambda: self.pump(0.05) or ("notification", name) in self.heard, timeout=timeout, every=0):
            fail(f"no notification {name!r} was shown; heard {self.heard}")
        self.heard.clear()


def find(root, role, name, start=False):
    # The tree changes as the application's views come and go (a poll's answer comes in): a node that goes
    # away while read is passed over, and a walk that met one is made again before the node sought counts
    # as missing.
    deadline = time.monotonic() + LIMIT
    while True:
        changed = False
        for node in walk(root):
            try:
                n = node.get_name() or ""
                if node.get_role_name() == role and (n.startswith(name) if start else n == name):
                    return node
            except GLib.GError:
                changed = True
        if not changed or time.monotonic() >= deadline:
            fail(f"no {role} {name!r}", root)


# (window role, window name, node role, node name or its start, states that must be set, actions)
STARTUP = [
    ("frame", APP, "push button", "Nocturo", {"enabled", "showing", "focusable"}, ["Press", "ShowMenu", "SetFocus"]),
    # The card's note is read as one; its OK is a button of its own.
    ("notification", APP, "panel", "Nocturo lives in your tray.", {"enabled"}, []),
    ("notification", APP, "push button", "OK", {"enabled", "focusable"}, ["Press", "SetFocus"]),
]
# What the keys do with the mascot, by whether its bubbles are open: never the mouse alone.
MASCOT_HELP = {
    False: "Press Space or click to talk. Press the Menu key or right-click for more, including Quit.",
    True: "Press Space or click to close the bubbles. Press the Menu key or right-click for more, including Quit.",
}


def mascot_button(app):
    return find(window(app, "frame", APP), "push button", APP)


def check_mascot_help(app, talking):
    node = mascot_button(app)
    if node.get_description() != MASCOT_HELP[talking]:
        fail(f"the mascot is described as {node.get_description()!r}", node)


def find_in_windows(app, wrole, wname, role, name, timeout=LIMIT):
    """The node in any window of that role and name (the mascot and the popover share the app's name)."""
    def ask():
        for w in children(app):
            if w.get_role_name() == wrole and w.get_name() == wname:
                for node in walk(w):
                    if node.get_role_name() == role and (node.get_name() or "").startswith(name):
                        return node
        return None

    # A window that closes while it is read (an effect ending) is read again.
    node = poll(ask, timeout=timeout, every=0.1)
    if node is None:
        fail(f"no {role} {name!r} in a {wrole} {wname!r}", app)
    return node


def check_table(app, table, timeout=LIMIT):
    """Each row's node, its states and actions; a row may leave the actions open (None), and a last
    field True asks that the control be disabled."""
    for wrole, wname, role, name, must, acts, *disabled in table:
        node = find_in_windows(app, wrole, wname, role, name, timeout)
        if not must <= states(node):
            fail(f"{name!r} lacks states {must - states(node)}", node)
        if disabled and disabled[0] and "enabled" in states(node):
            fail(f"{name!r} is enabled", node)
        if acts is not None and actions(node) != acts:
            fail(f"{name!r} offers {actions(node)}, expected {acts}", node)


def startup():
    app = application()
    check_table(app, STARTUP)
    card = window(app, "notification", APP)
    # The card's note is read once: the combined element, not again by its parts.
    texts = [n for n in walk(card) if "lives in your tray" in (n.get_name() or "")]
    if len(texts) != 1 or [c.get_name() for c in children(texts[0])] != ["OK"]:
        fail("the hint card's note is read more than once, or its OK is not its own button", card)
    # The test tray's moon takes only clicks: the welcome says how the keyboard gets in.
    if not texts[0].get_name().endswith("or start Nocturo again to open it from the keyboard."):
        fail(f"the welcome reads {texts[0].get_name()!r}", card)
    check_mascot_help(app, False)
    check_structure(app)
    print("startup: ok")


MENU = ["Talk to Nocturo", "Open my dashboard", "Nap for an hour", "Hide Nocturo from the desktop", "Quit Nocturo"]


def menu():
    app = application()
    mascot = mascot_button(app)
    Atspi.Action.do_action(mascot, actions(mascot).index("ShowMenu"))
    menus, items = [], []

    def read():
        nonlocal menus, items
        menus = [w for w in children(application()) if w.get_role_name() in ("popup menu", "menu")]
        items = [i.get_name() for m in menus for i in children(m) if i.get_role_name() == "menu item"]
        return items

    poll(read, until=lambda read_items: read_items == MENU, every=0.1)
    if items != MENU:
        fail(f"the mascot's menu reads {items}", application())
    quit_item = next(i for m in menus for i in children(m) if i.get_name() == "Quit Nocturo")
    if "Press" not in actions(quit_item) and "Execute" not in actions(quit_item):
        fail(f"Quit offers {actions(quit_item)}", quit_item)
    press_key(ESCAPE)
    poll(lambda: not menu_open(app))
    print("menu: ok")


def move_focus(target):
    """Moves the keyboard focus onto `target` (a node, or a function that finds it) as a reader's focus
    command does, once, and waits for it."""
    locate = target if callable(target) else lambda: target
    node = locate()
    name = node.get_name()
    if not Atspi.Component.grab_focus(node):
        fail(f"{name!r} refused the focus", node)

    def focused():
        nonlocal node
        node = locate()
        return "focused" in states(node)

    if not poll(focused):
        fail(f"{name!r} did not take the focus ({x_focus()})", node)


def keyboard():
    """A reader's focus command reaches the mascot and the hint card, whose windows never take the focus
    on their own."""
    app = application()
    move_focus(mascot_button(app))
    # The card's OK takes the focus, and a real Space press presses it.
    move_focus(lambda: find(window(app, "notification", APP), "push button", "OK"))
    press_key(SPACE)
    wait_until(lambda: not any(w.get_role_name() == "notification" for w in children(app)),
               "Space did not close the card")
    print("keyboard: ok")


def focused_item(app):
    """The name of the item of an open menu that has the keyboard, if any."""
    try:
        for m in children(app):
            if m.get_role_name() in ("popup menu", "menu"):
                for item in children(m):
                    if "focused" in states(item):
                        return item.get_name()
    except GLib.GError:
        pass
    return None


def wait_until(done, what, timeout=LIMIT):
    # A window that closes while it is read (the one waited for, often) is asked again.
    if not poll(done, timeout=timeout):
        fail(f"{what} ({x_focus()})", application())


def x_focus():
    """Where the X server's keyboard focus is, for a failure's report: the window and its name."""
    import subprocess
    window, _ = keyboard_focus()
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    first = next((line for line in info.splitlines() if "xwininfo: Window id" in line), "")
    return f"the keyboard focus is on window {window:#x}: {first.strip()}"


def keyboard_focus():
    """The window that holds the X server's keyboard focus, and the process it belongs to (its own or an
    ancestor's _NET_WM_PID; None for the window manager's own window, the root or nobody)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    c = ctypes
    x.XOpenDisplay.restype = c.c_void_p
    x.XGetInputFocus.argtypes = [c.c_void_p, c.POINTER(c.c_ulong), c.POINTER(c.c_int)]
    x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
    x.XInternAtom.restype = c.c_ulong
    x.XGetWindowProperty.argtypes = [c.c_void_p, c.c_ulong, c.c_ulong, c.c_long, c.c_long, c.c_int, c.c_ulong,
                                     c.POINTER(c.c_ulong), c.POINTER(c.c_int), c.POINTER(c.c_ulong),
                                     c.POINTER(c.c_ulong), c.POINTER(c.c_void_p)]
    x.XQueryTree.argtypes = [c.c_void_p, c.c_ulong, c.POINTER(c.c_ulong), c.POINTER(c.c_ulong),
                             c.POINTER(c.c_void_p), c.POINTER(c.c_uint)]
    x.XFree.argtypes = [c.c_void_p]
    x.XCloseDisplay.argtypes = [c.c_void_p]
    d = x.XOpenDisplay(None)
    try:
        focus, revert = c.c_ulong(), c.c_int()
        x.XGetInputFocus(d, c.byref(focus), c.byref(revert))
        pid_atom, cardinal = x.XInternAtom(d, b"_NET_WM_PID", 0), 6
        window = focus.value
        while window > 1:  # 0 is nobody, 1 the window under the pointer
            kind, size, count, left, data = c.c_ulong(), c.c_int(), c.c_ulong(), c.c_ulong(), c.c_void_p()
            if x.XGetWindowProperty(d, window, pid_atom, 0, 1, 0, cardinal, c.byref(kind), c.byref(size),
                                    c.byref(count), c.byref(left), c.byref(data)) == 0 and data.value:
                pid = c.cast(data, c.POINTER(c.c_ulong))[0] if count.value == 1 else None
                x.XFree(data)
                if pid is not None:
                    return focus.value, pid
            root, parent, kids, n = c.c_ulong(), c.c_ulong(), c.c_void_p(), c.c_uint()
            if not x.XQueryTree(d, window, c.byref(root), c.byref(parent), c.byref(kids), c.byref(n)):
                break
            if kids.value:
                x.XFree(kids)
            window = parent.value if parent.value != root.value else 0
        return focus.value, None
    finally:
        x.XCloseDisplay(d)


def mascot_keys():
    """A keyboard user who moved onto the mascot reaches every item of its menu with real key presses
    (the Menu key, the arrows, Escape, Shift+F10, Return), opens the bubbles, walks them with Tab and
    shares the day from the keyboard."""
    app = application()
    mascot = mascot_button(app)
    move_focus(mascot)
    press_key(MENU_KEY)
    wait_until(lambda: menu_open(app), "the Menu key did not open the mascot's menu")
    items = []
    for _ in MENU:
        press_key(DOWN)
        wait_until(lambda: focused_item(app) not in (None, *items[-1:]), f"Down stopped after {items}")
        items.append(focused_item(app))
    if items != MENU:
        fail(f"the arrows walked the menu as {items}")
    press_key(ESCAPE)
    wait_until(lambda: not menu_open(app), "Escape did not close the menu")
    wait_until(lambda: "focused" in states(mascot), "the focus did not come back to the mascot")
    press_key(F10, shift=True)
    wait_until(lambda: menu_open(app), "Shift+F10 did not open the mascot's menu")
    press_key(DOWN)
    wait_until(lambda: focused_item(app) == "Talk to Nocturo", "Down did not reach Talk to Nocturo")
    shown = Shown()
    press_key(RETURN)
    # What the mascot says is spoken as it appears.
    shown.wait(BUBBLE[0][3])
    check_table(app, BUBBLE)
    check_mascot_help(app, True)
    check_structure(app)
    tab_walk(app, BUBBLE_TABS)
    # Escape closes the bubbles; Space on the mascot opens them again.
    press_key(ESCAPE)
    wait_until(lambda: not find_any(app, "push button", "Share my day"), "Escape did not close the bubbles")
    move_focus(mascot)
    press_key(SPACE)
    find_in_windows(app, "frame", APP, "push button", "Share my day")
    # From the mascot, Tab goes round to the first stop; Share my day is the next.
    for stop in BUBBLE_TABS[:2]:
        press_key(TAB)
        wait_until(lambda: (focused(app) and focused(app).get_name()) == stop.split(": ", 1)[1],
                   f"Tab did not reach {stop}")
    press_key(SPACE)
    window(app, "frame", "Share your day")
    print("mascot keys: ok")


# The speech bubble and its replies, open on a day of 95 minutes at the sleepy stage.
BUBBLE = [
    ("frame", APP, "notification", "*yawn* 1h 35m today. Good moment to land it and commit.", {"enabled"}, []),
    ("frame", APP, "push button", "Share my day", {"enabled", "focusable"}, ["Press", "SetFocus"]),
    ("frame", APP, "push button", "Open my dashboard", {"enabled", "focusable"}, ["Press", "SetFocus"]),
    ("frame", APP, "push button", "Nap for an hour", {"enabled", "focusable"}, ["Press", "SetFocus"]),
    ("frame", APP, "push button", "Bye, Nocturo", {"enabled", "focusable"}, ["Press", "SetFocus"]),
    ("frame", APP, "push button", "Quit Nocturo", {"enabled", "focusable"}, ["Press", "SetFocus"]),
]
# From the mascot on, in the order they are read: the clear layer behind everything that closes the
# bubbles, the bubble column from the top, then the mascot.
BUBBLE_TABS = ["push button: Close Nocturo's bubbles", "push button: Share my day", "push button: Open my dashboard",
               "push button: Nap for an hour", "push button: Bye, Nocturo", "push button: Quit Nocturo",
               "push button: Nocturo"]

SHARE = "Share your day"
SHARE_TABLE = [
    ("frame", SHARE, "image", "Share card preview: Landed it. Logging off.", set(), []),
    ("frame", SHARE, "label", "A 1080 × 1350 card, sized for feeds.", set(), []),
] + [("frame", SHARE, "push button", name, {"enabled", "focusable"}, ["Press", "SetFocus"])
     for name in ("Instagram", "LinkedIn", "Facebook", "X", "Save to Pictures", "More…")]
SHARE_TABS = [f"push button: {name}" for name in ("Instagram", "LinkedIn", "Facebook", "X", "Save to Pictures", "More…")]


def share():
    """The share window, opened from the mascot: its card, targets (usable once the card is exported)
    and Tab stops."""
    app = application()
    check_table(app, SHARE_TABLE)
    check_structure(app)
    # The window comes up with the keyboard on its first target.
    first = focused(app)
    if first is None or f"{first.get_role_name()}: {first.get_name()}" != SHARE_TABS[0]:
        fail(f"the share window opened with the focus on {first and first.get_name()!r}")
    tab_walk(app, SHARE_TABS[1:] + SHARE_TABS[:1])
    # What a target did is told under it; a reader hears it where the focus stays, the first time
    # and when it changes.
    shown = Shown()
    for target, told in (("X", "Card copied. Paste it into the post with Ctrl+V."),
                         ("LinkedIn", "Card copied. Click Start a post on LinkedIn and paste with Ctrl+V.")):
        button = find_in_windows(app, "frame", SHARE, "push button", target)
        Atspi.Action.do_action(button, actions(button).index("Press"))
        shown.wait(told)
    print("share: ok")


def effect(day_file):
    """The effect that the stage's change to vampire plays: a window with its caption, spoken as it
    appears, and nothing to press or focus (a click anywhere ends it). The day past its limit is written
    to `day_file` (the loopback endpoint's) once the walk listens."""
    import os
    app = application()
    shown = Shown()
    # Effects wait while nobody is at the desk (no input for 30 s), which a slow run of the steps before
    # can make of the test: the user is there as the day changes.
    nudge_pointer()
    with open(day_file + ".new", "w") as f:
        f.write('{"minutes":130,"limit":120,"stage":"vampire","clients":[],"enabled":true}')
    os.replace(day_file + ".new", day_file)
    shown.wait("Fangs out. 2h 10m with AI today. Log off and I'll shrink them back.", timeout=30)
    caption = find_in_windows(app, "frame", APP, "notification", "Fangs out. 2h 10m with AI today.", timeout=LIMIT)
    panel = caption
    while panel.get_role_name() != "frame":
        panel = panel.get_parent()
    for node in walk(panel):
        if actions(node) or "focusable" in states(node):
            fail(f"the effect offers {node.get_name()!r} {actions(node)}", panel)
    check_structure(app)
    # Escape ends it, wherever the keyboard is: within a short fade, well before its timeline would
    # (the caption shows 1.85 s into the 7.6 s of the vampire effect).
    said = caption.get_name()
    press_key(ESCAPE)
    wait_until(lambda: not find_any(app, "notification", said), "Escape did not end the effect", timeout=3)
    print("effect: ok")


def focused(app):
    try:
        for node in walk(app):
            if "focused" in states(node):
                return node
    except GLib.GError:
        pass  # a window closed while it was read; the caller asks again
    return None


TAB, ESCAPE, RETURN, SPACE, DOWN, F10, MENU_KEY, LETTER_X = 0xFF09, 0xFF1B, 0xFF0D, 0x20, 0xFF54, 0xFFC7, 0xFF67, 0x78
SHIFT = 0xFFE1


def xtest(events):
    """Opens the display, hands (libX11, libXtst, display) to `events` for its fake input, flushes and closes."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    t = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    d = x.XOpenDisplay(None)
    events(x, t, d)
    x.XFlush(d)
    x.XCloseDisplay(d)


def press_key(keysym, shift=False):
    """A real key press through XTest. It goes where the X server's keyboard focus is, so it waits until a
    window of the application holds it (the application hands it on to its focused control) or a menu of
    it is open (which takes the whole keyboard): a reader's focus command, or a window the application
    opens, asks the window manager for the keyboard, which passes it on a moment later. The control
    reads as focused from the request on."""
    app = application()
    pid = app.get_process_id()
    wait_until(lambda: menu_open(app) or keyboard_focus()[1] == pid,
               "the keyboard focus is not in the application's windows")

    def events(x, t, d):
        code = x.XKeysymToKeycode(d, keysym)
        shift_code = x.XKeysymToKeycode(d, SHIFT)
        if shift:
            t.XTestFakeKeyEvent(d, shift_code, 1, 0)
        t.XTestFakeKeyEvent(d, code, 1, 0)
        t.XTestFakeKeyEvent(d, code, 0, 0)
        if shift:
            t.XTestFakeKeyEvent(d, shift_code, 0, 0)
    xtest(events)


def nudge_pointer():
    """A real pointer move by one pixel, back and forth, where nothing of the application is."""
    xtest(lambda x, t, d: t.XTestFakeMotionEvent(d, -1, 10 + int(time.time()) % 2, 10, 0))


def tab_walk(app, expected, anywhere=False):
    """Presses Tab once per stop and names the focused element after each; the walk wraps around, twice.
    `anywhere`: it may start at any stop, the order staying the same. Every stop must show that it has
    the focus: the pixels around it change as Tab reaches it."""
    def boxes_now():
        return {stop: box_of(find(app, *stop.split(": ", 1))) for stop in expected}

    def around(boxes):
        """The box around all of them, which a scroll changes."""
        left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
        return left, top, max(b[0] + b[2] for b in boxes) - left, max(b[1] + b[3] for b in boxes) - top

    boxes = boxes_now()
    seen, checked = [], set()
    # The first Tab must leave the stop that has the keyboard now: read before the application has
    # handled that Tab, the focus is still there.
    start = focused(app)
    last = f"{start.get_role_name()}: {start.get_name()}" if start else None
    for _ in range(2 * len(expected) + 1):
        # The screen shows a focus change well after the focus moved (the application repaints, then the
        # compositor), so a stop just left may still show the focus on the screen. These are read once
        # the last Tab's change was seen there: the ring that went in the same repaint is gone. The first
        # Tab reaches a stop that has not had the focus since its window showed.
        before = dict(zip([*boxes, "all"], grabs([*boxes.values(), around(boxes.values())])))
        press_key(TAB)
        stop = wait_moved(app, seen[-1] if seen else last)
        seen.append(stop)
        if stop not in boxes:
            fail(f"Tab went to {stop} after {seen[:-1]}, expected only {expected}")
        if box_of(find(app, *stop.split(": ", 1))) != boxes[stop]:
            # Scrolled into view: its pixels change anyway and tell nothing of the focus, but that change
            # shows this Tab's repaint on the screen.
            changes(around(boxes.values()), before["all"])
            boxes = boxes_now()
            continue
        # One that does not show it leaves the next Tab's pixels unknown too: the walk ends there.
        if not changes(boxes[stop], before[stop]):
            fail(f"no pixel around {stop} changes as the focus comes, after {seen[:-1]}")
        checked.add(stop)
    print("tab stops:", seen)
    if anywhere and seen[0] in expected:
        i = expected.index(seen[0])
        expected = expected[i:] + expected[:i]
    if seen != expected * 2 + expected[:1]:
        fail(f"Tab stops were {seen}, expected {expected} twice round")
    print(f"focus shows on {len(checked)} of {len(expected)} stops"
          f" ({len(expected) - len(checked)} only scrolled into view, not counted)")


def wait_moved(app, last):
    """The focused element ("role: name") once it is another than `last`."""
    node = poll(lambda: focused(app),
                until=lambda n: n is not None and f"{n.get_role_name()}: {n.get_name()}" != last)
    return f"{node.get_role_name()}: {node.get_name()}" if node else None


def box_of(node, grow=4):
    """The node's box on the screen, grown by `grow` pixels each way (a focus ring lies just outside)."""
    e = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return e.x - grow, e.y - grow, e.width + 2 * grow, e.height + 2 * grow


def grab(box):
    """The screen's pixels in `box` (clipped to the screen), read from the X server."""
    return grabs([box])[0]


def grabs(boxes):
    """The screen's pixels in each of `boxes`, read through one connection."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ctypes.c_ulong, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)

    def one(box):
        left, top = max(box[0], 0), max(box[1], 0)
        right = min(box[0] + box[2], x.XDisplayWidth(d, 0))
        bottom = min(box[1] + box[3], x.XDisplayHeight(d, 0))
        if right <= left or bottom <= top:
            return b""
        image = x.XGetImage(d, x.XDefaultRootWindow(d), left, top, right - left, bottom - top, 0xFFFFFFFF, 2)
        if not image:
            return b""
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        x.XDestroyImage(image)
        return data
    try:
        return [one(box) for box in boxes]
    finally:
        x.XCloseDisplay(d)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def changes(box, pixels, timeout=LIMIT):
    """Whether the pixels in `box` come to differ from `pixels`."""
    return bool(poll(lambda: grab(box) != pixels, timeout=timeout))


def open_popover():
    """Opens the popover with a real click on the tray icon (trayer's only icon), at its place on the
    screen (the window manager frames it, so not its place in the frame)."""
    import re
    import subprocess
    application()
    def icon_line():
        """The icon's window inside the panel: until the icon docks, the panel stands empty (and narrower)
        and a click on it goes nowhere."""
        lines = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        for i, line in enumerate(lines):
            if '"panel": ("panel" "trayer")' in line:
                depth = len(line) - len(line.lstrip())
                for inner in lines[i + 1:]:
                    if len(inner) - len(inner.lstrip()) <= depth:
                        break
                    if '("nocturo" "Nocturo")' in inner:
                        return inner
        return None

    line = poll(icon_line, every=0.1)
    if line is None:
        fail("no tray icon on the panel")
    w, h, x0, y0 = map(int, re.search(r" (\d+)x(\d+)[-+][0-9-]+[-+][0-9-]+ +\+(-?\d+)\+(-?\d+)", line).groups())
    def click(x, t, d):
        t.XTestFakeMotionEvent(d, -1, x0 + w // 2, y0 + h // 2, 0)
        t.XTestFakeButtonEvent(d, 1, 1, 0)
        t.XTestFakeButtonEvent(d, 1, 0, 0)
    xtest(click)


SIGNED_OUT = [
    ("frame", APP, "image", APP, set(), []),
    ("frame", APP, "push button", "Sign in with nocturo.app", {"enabled", "focusable"}, ["Press", "SetFocus"]),
    ("frame", APP, "push button", "Check for updates", {"focusable"}, []),
    ("frame", APP, "push button", "Quit Nocturo", {"enabled", "focusable"}, ["Press", "SetFocus"]),
]
SIGNED_OUT_TABS = ["push button: Sign in with nocturo.app", "push button: Quit Nocturo"]


def popover_signed_out():
    app = application()
    check_table(app, SIGNED_OUT)
    check_structure(app)
    # It opens with the keyboard on its first control, so a reader starts there.
    wait_focus(app, SIGNED_OUT_TABS[0].split(": ", 1)[1])
    tab_walk(app, SIGNED_OUT_TABS, anywhere=True)
    print("popover signed out: ok")


def wait_focus(app, name, timeout=LIMIT):
    """Waits until the node named `name` has the keyboard; fails naming where it is instead."""
    node = poll(lambda: focused(app), until=lambda n: n is not None and n.get_name() == name, timeout=timeout)
    if node is not None and node.get_name() == name:
        return node
    fail(f"the focus is on {node and node.get_role_name()} {node and node.get_name()!r}, expected {name!r}", app)


def press(app, name, role="push button"):
    """Moves the focus onto a control as a reader does and presses it with a real Space."""
    move_focus(find(app, role, name))
    press_key(SPACE)


# For each control pressed with Space on a signed-in face: where the focus must be next, and what is
# spoken (None: nothing more than the focused control). In order: each row starts where the last ended.
HOST = "nocturo.app"
DASHBOARD_AFTER_PRESS = [
    # A section header opens its section and keeps the focus.
    ("iPhone", "iPhone", None),
    # The code's place is taken by a step of loading, then by the code: the focus comes back to it.
    ("Show sign-in code", "Hide", None),
    ("Hide", "Show sign-in code", None),
    ("Pair without the internet (same Wi-Fi)", "Pair without the internet (same Wi-Fi)", None),
    ("Start pairing", "Copy code", "Paste in Nocturo on iPhone \u2192 Activity \u2192 Connect your Mac."),
    ("Account, signed in as bench@example.com", "Account, signed in as bench@example.com", None),
    # The face changes: the focus goes to the new face's control at that place, never on to Quit.
    ("Sign out", f"Sign in with {HOST}", None),
    # The busy button keeps it, disabled but readable; a second Space does nothing.
    (f"Sign in with {HOST}", "Waiting for browser\u2026",
     "Finish in your browser. Nocturo signs in here as soon as you're done."),
    ("Waiting for browser\u2026", "Waiting for browser\u2026", None),
    ("Cancel", f"Sign in with {HOST}", None),
]
FOCUS_AFTER_PRESS = {
    "dashboard": DASHBOARD_AFTER_PRESS,
    # Joining changes the face: the busy Join keeps the focus, then the dashboard's first control takes it
    # (the Account row when the face came before the day, as it does from the fake service; Share comes in
    # above it later and the focus stays put).
    "waitlist": [("Join", ("Share", "Account, signed in as bench@example.com"), None)],
}
# A code of the invite form, typed into the waitlist's field so Join can be pressed.
INVITE_KEYS = [LETTER_X] * 4


def focus_after_press(face):
    """Presses each control of the face's table with a real Space and checks where the focus went; goes on
    after a wrong row (the next row moves the focus itself) and names every wrong one."""
    app = application()
    if face == "waitlist":
        # Four letters make a code of the invite form, after or over the "x" the field may hold.
        move_focus(find(app, "text", "Invite code or link"))
        for key in INVITE_KEYS:
            press_key(key)
        wait_until(lambda: "enabled" in states(find(app, "push button", "Join")), "Join stayed disabled")
    wrong = []
    for control, then, spoken in FOCUS_AFTER_PRESS[face]:
        shown = Shown() if spoken else None
        if control == then and "Waiting" in control:
            press_key(SPACE)  # the focus is on it already: a reader's focus command would refuse a disabled one
        else:
            press(app, control)
        accepted = then if isinstance(then, tuple) else (then,)
        node = poll(lambda: focused(app), until=lambda n: n is not None and n.get_name() in accepted)
        went = node.get_name() if node is not None else None
        print(f"{control} -> {went}")
        if went not in accepted:
            wrong.append(f"{control} -> {went!r}, expected {then!r}")
            if application() is None or (node is None and control.startswith("Waiting")):
                break
            continue
        if went.startswith("Waiting") and "enabled" in states(node):
            wrong.append(f"{went!r} is not read as disabled")
        if spoken:
            shown.wait(spoken)
    if wrong:
        fail("; ".join(wrong))
    application()  # still running
    print("focus after press: ok")


def close_popover():
    app = application()
    press_key(ESCAPE)
    wait_until(popover_closed, "Escape did not close the popover")
    print("close popover: ok")


def popover_closed():
    return not any(w.get_role_name() == "frame" and w.get_name() == APP and find_any(w, "push button", "Quit Nocturo")
                   for w in children(application()))


def second_launch():
    """No screen reader, a tray whose icon takes only clicks: a second launch opened the popover with the
    keyboard on its first control; keys alone reach every control and Escape closes it."""
    app = application()
    window(app, "frame", APP)
    wait_focus(app, SIGNED_OUT_TABS[0].split(": ", 1)[1])
    tab_walk(app, SIGNED_OUT_TABS, anywhere=True)
    press_key(ESCAPE)
    wait_until(popover_closed, "Escape did not close the popover")
    print("second launch: ok")


def find_any(root, role, name):
    """Whether such a node is there; a window closing while it is read counts as still there (callers
    wait for it to be gone)."""
    try:
        return any(n.get_role_name() == role and n.get_name() == name for n in walk(root))
    except GLib.GError:
        return True


def offscreen_tables():
    """The offscreen renderer's expectations for the popover's faces (companion-accessibility.py)."""
    import os
    import runpy
    import types
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "companion", "companion-accessibility.py")
    return types.SimpleNamespace(**runpy.run_path(path))


# The renderer's role words as AT-SPI names them.
ROLES = {"button": "push button", "checkbox": "check box", "field": "text", "text": "label", "group": "panel",
         "image": "image", "progress": "progress bar"}


def from_offscreen(row):
    """A row of the offscreen table as a row of check_table (its states and actions, where it gives them)."""
    head, marks, acts = row
    role, name = head.split(": ", 1)
    marks = (marks or "").split()
    must = {m for m in marks if m != "disabled"} | ({"enabled"} if marks and "disabled" not in marks else set())
    return ("frame", APP, ROLES[role], name, must, None if acts is None else acts.split(", "), "disabled" in marks)


PRESS = ["Press", "SetFocus"]
# What the real application shows beyond the offscreen tables: the fake service's day (42 minutes of a
# 4 h limit, one tool), its account, and no update to offer.
SIGNED_IN = {
    "waitlist": [
        ("frame", APP, "label", "480 people are waiting.", set(), []),
        ("frame", APP, "push button", "Check for updates", {"focusable"}, [], True),
    ],
    "dashboard": [
        ("frame", APP, "image", "Happy Nocturo in a sunny meadow", set(), []),
        ("frame", APP, "push button", "Share", {"enabled", "focusable"}, PRESS),
        ("frame", APP, "progress bar", "17 percent of today's limit", set(), None),
        ("frame", APP, "push button", "Account, signed in as bench@example.com", {"enabled", "focusable"}, PRESS),
        ("frame", APP, "push button", "Connected IDEs, None", {"enabled", "focusable"}, PRESS),
        ("frame", APP, "push button", "Invites", {"enabled", "focusable"}, PRESS),
        ("frame", APP, "push button", "Quit Nocturo", {"enabled", "focusable"}, PRESS),
    ],
}
SIGNED_IN_TABS = {
    "waitlist": ["text: Invite code or link", "push button: Sign out", "push button: Quit Nocturo"],
    "dashboard": ["push button: Share", "push button: Account, signed in as bench@example.com",
                  "push button: Connected IDEs, None", "push button: Invites",
                  "check box: Nocturo peeks when you overdo it", "push button: Preview", "check box: Screen effects",
                  "push button: iPhone", "push button: Open dashboard", "push button: Quit Nocturo"],
}
# Rows of the offscreen tables that hold for the real application too (its day and account differ).
OFFSCREEN_ROWS = {
    "waitlist": lambda head: True,
    "dashboard": lambda head: head.startswith("checkbox: ") or head == "button: Check for updates",
}


def popover_restoring():
    """The popover opened while the saved sign-in is still on its way: it waits, and never offers to sign in."""
    app = application()
    find_in_windows(app, "frame", APP, "push button", "Quit Nocturo")
    for node in walk(app):
        if node.get_role_name() == "push button" and (node.get_name() or "").startswith("Sign in"):
            fail("the popover shows the signed-out face while the sign-in is restored", node)
    print("popover restoring: ok")


# What a pointer's help (a tooltip) says is each control's description; Quit's shortcut is its key
# binding.
HELP = {
    "waitlist": [("push button", "Sign out", "Signed in as bench@example.com")],
    "dashboard": [("push button", "Share", "Share your day"),
                  ("push button", "Preview", "Watch an effect now. Any click ends it.")],
}
HEADERS = ["Account, signed in as bench@example.com", "Connected IDEs, None", "Invites", "iPhone"]


def check_help(app, face):
    for role, name, description in HELP[face]:
        node = find(app, role, name)
        if node.get_description() != description:
            fail(f"{name!r} is described as {node.get_description()!r}, expected {description!r}", node)
    quit_button = find(app, "push button", "Quit Nocturo")
    binding = Atspi.Action.get_key_binding(quit_button, actions(quit_button).index("Press"))
    if "Ctrl+Q" not in binding:
        fail(f"Quit's key binding is {binding!r}", quit_button)
    if face == "dashboard":
        # Section headers are expandable, closed; the day meter is a progress bar with its value.
        for name in HEADERS:
            node = find(app, "push button", name)
            if "expandable" not in states(node) or "expanded" in states(node) or node.get_description():
                fail(f"{name!r} reads {sorted(states(node))} {node.get_description()!r}", node)
        meter = find(app, "progress bar", "17 percent of today's limit")
        value = Atspi.Value.get_current_value(meter)
        if abs(value - 17.5) > 0.01:
            fail(f"the day meter's value is {value}", meter)


def popover_signed_in(face):
    """A signed-in face of the popover: its controls from the tables, nothing read twice, and its Tab
    stops in order, once round."""
    tables = offscreen_tables()
    app = application()
    rows = [from_offscreen(r) for r in tables.CONTROLS[face] if OFFSCREEN_ROWS[face](r[0])]
    # The first poll of the fake service may still be on its way.
    check_table(app, rows + SIGNED_IN[face], timeout=LIMIT)
    for head in tables.NEVER[face]:
        role, name = head.split(": ", 1)
        if any(n.get_role_name() == ROLES[role] and n.get_name() == name for n in walk(app)):
            fail(f"{head!r} is read", app)
    check_structure(app)
    # The popover opens with the keyboard on its first stop (opened before the first poll brought the
    # day, the dashboard's first was the Account row: Share came in above it, and the focus stays put);
    # the walk goes once round from there.
    first = focused(app)
    starts = SIGNED_IN_TABS[face][:2 if face == "dashboard" else 1]
    if first is None or f"{first.get_role_name()}: {first.get_name()}" not in starts:
        fail(f"the popover opened with the focus on {first and first.get_name()!r}, expected one of {starts}", app)
    tab_walk(app, SIGNED_IN_TABS[face], anywhere=True)
    check_help(app, face)
    if face == "waitlist":
        # A code that cannot be read: the reason shows under the field, and a reader in the field hears it.
        shown = Shown()
        move_focus(find(app, "text", "Invite code or link"))
        press_key(LETTER_X)
        press_key(RETURN)
        shown.wait("Paste the invite code, or the whole invite link.")
    print(f"popover {face}: ok")


if __name__ == "__main__":
    CHECKS = {
        "startup": startup, "menu": menu, "keyboard": keyboard, "mascot-keys": mascot_keys, "share": share,
        "effect": lambda: effect(sys.argv[2]), "open-popover": open_popover, "popover-signed-out": popover_signed_out,
        "second-launch": second_launch, "close-popover": close_popover,
        "focus-after-press": lambda: focus_after_press(sys.argv[2]), "popover-restoring": popover_restoring,
        "popover-waitlist": lambda: popover_signed_in("waitlist"),
        "popover-dashboard": lambda: popover_signed_in("dashboard")}
    for check in sys.argv[1].split("+"):
        CHECKS[check]()
