#!/usr/bin/python3
# Asks a running KWin what it shows, through its own D-Bus interfaces:
#   kwin.py windows            every window KWin manages, as JSON lines (geometry and window states)
#   kwin.py workarea           the work area of the first screen, as x y width height
#   kwin.py screenshot FILE    the whole workspace as a PNG
#   kwin.py dark X Y W H [LIMIT]   how many pixels in that rectangle are dark (their red, green and
#                              blue add up to less than LIMIT, 300 unless given)
#   kwin.py forge PID          another KWin script's reports to the front-window object of process PID:
#                              the calls it took, as JSON (the script then asks something it always answers)
import json
import os
import struct
import sys
import tempfile
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION)

# A KWin script cannot print to us: it calls back into this process, which owns a name for the purpose.
REPORT = """<node><interface name="org.nocturo.KWinProbe">
<method name="report"><arg type="s" direction="in"/></method></interface></node>"""

WINDOWS = """
const out = [];
for (const w of workspace.clientList()) {
    const g = w.frameGeometry;
    out.push({ caption: w.caption, resourceClass: String(w.resourceClass), pid: w.pid,
        x: g.x, y: g.y, width: g.width, height: g.height,
        keepAbove: w.keepAbove, onAllDesktops: w.onAllDesktops, skipTaskbar: w.skipTaskbar,
        active: workspace.activeClient === w, popup: w.popupWindow,
        dock: w.dock, desktops: w.desktop, layer: w.layer, stackingOrder: w.stackingOrder });
}
callDBus("%(name)s", "/", "org.nocturo.KWinProbe", "report", JSON.stringify(out));
"""

WORKAREA = """
const a = workspace.clientArea(KWin.MaximizeArea, 0, workspace.currentDesktop);
callDBus("%(name)s", "/", "org.nocturo.KWinProbe", "report", JSON.stringify([a.x, a.y, a.width, a.height]));
"""

# Reports as a script of KWin's that is not Nocturo's would make them: with a guessed token, and in the
# form that carries none. A call's callback runs only on its success; the last call, which the object
# answers in order after the others, tells what took.
FORGE = """
const taken = [];
callDBus("TARGET", "/org/nocturo/FrontWindow", "org.nocturo.FrontWindow", "front",
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true, false,
    function () { taken.push("front with a guessed token"); });
callDBus("TARGET", "/org/nocturo/FrontWindow", "org.nocturo.FrontWindow", "front", true, false,
    function () { taken.push("front without a token"); });
callDBus("TARGET", "/org/nocturo/FrontWindow", "org.freedesktop.DBus.Introspectable", "Introspect",
    function () { callDBus("%(name)s", "/", "org.nocturo.KWinProbe", "report", JSON.stringify(taken)); });
"""


def front_window_owner(pid):
    """The connection of process PID that serves the front-window reports."""
    names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", None, "(as)")[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
            if owner != pid:
                continue
            xml = call(name, "/org/nocturo", "org.freedesktop.DBus.Introspectable", "Introspect", None, "(s)")[0]
        except GLib.Error:
            continue
        if "FrontWindow" in xml:
            return name
    sys.exit("no connection of process %d serves the front-window reports" % pid)


def call(name, path, interface, method, args, reply="()", fds=None):
    result = bus.call_with_unix_fd_list_sync(name, path, interface, method, args, GLib.VariantType(reply),
                                             Gio.DBusCallFlags.NONE, 5000, fds, None)
    return result[0].unpack()


def run_script(source):
    loop = GLib.MainLoop()
    answer = []
    node = Gio.DBusNodeInfo.new_for_xml(REPORT)

    def on_call(connection, sender, path, interface, method, params, invocation):
        answer.append(params.unpack()[0])
        invocation.return_value(None)
        loop.quit()

    registration = bus.register_object("/", node.interfaces[0], on_call, None, None)
    name = bus.get_unique_name()
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(source % {"name": name})
    plugin = "nocturo-probe-%d" % os.getpid()
    try:
        call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
             GLib.Variant("(ss)", (f.name, plugin)), "(i)")
        # Runs the scripts loaded and not yet running: ours.
        call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", None)
        GLib.timeout_add(5000, loop.quit)
        loop.run()
    finally:
        call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
             GLib.Variant("(s)", (plugin,)), "(b)")
        bus.unregister_object(registration)
        os.unlink(f.name)
    if not answer:
        sys.exit("KWin's script did not report")
    return json.loads(answer[0])


def png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def capture():
    reader, writer = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(writer)
    os.close(writer)
    options = {"include-cursor": GLib.Variant("b", False), "native-resolution": GLib.Variant("b", True)}
    info = call("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
                GLib.Variant("(a{sv}h)", (options, index)), "(a{sv})", fds)[0]
    del fds
    data = bytearray()
    with os.fdopen(reader, "rb") as f:
        while chunk := f.read(1 << 20):
            data += chunk
    return info, data


def dark(x, y, w, h, limit=300):
    info, data = capture()
    stride = info["stride"]
    count = 0
    for r in range(y, y + h):
        row = data[r * stride + x * 4:r * stride + (x + w) * 4]
        count += sum(1 for i in range(0, len(row), 4) if row[i] + row[i + 1] + row[i + 2] < limit)
    return count


def screenshot(path):
    info, data = capture()
    width, height, stride = info["width"], info["height"], info["stride"]
    rows = []
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        # QImage's 32-bit formats are BGRA in memory on little-endian machines.
        rgba = bytearray(len(row))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = row[2::4], row[1::4], row[0::4], row[3::4]
        rows.append(bytes(rgba))
    png(path, width, height, rows)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "windows":
        for window in run_script(WINDOWS):
            print(json.dumps(window))
    elif command == "workarea":
        print(*run_script(WORKAREA))
    elif command == "dark":
        print(dark(*map(int, sys.argv[2:7])))
    elif command == "forge":
        print(json.dumps(run_script(FORGE.replace("TARGET", front_window_owner(int(sys.argv[2]))))))
    elif command == "screenshot":
        screenshot(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
