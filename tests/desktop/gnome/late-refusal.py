# A watcher of the shell extension's reports that refuses its first report late, as the application does
# while its name changes owner: it holds that report unanswered, watches again, and only once that second
# watch is taken refuses the first report. It then prints "ready", and "front" for every report that
# comes after. Run as a copy of the Python interpreter named like the application's executable, which is
# the only program the extension reports to.
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(dest, path, interface, method, args=None):
    return bus.call_sync(dest, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 20000, None)


shell = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
             GLib.Variant("(s)", ("org.gnome.Shell",))).unpack()[0]
node = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.nocturo.FrontWindow">
  <method name="front"><arg type="b" direction="in"/><arg type="b" direction="in"/></method>
  <method name="pressed"/>
</interface></node>""")
held = []


def watch():
    call(shell, "/org/nocturo/Shell", "org.nocturo.Shell", "Watch")


def report(_bus, sender, _path, _interface, method, _args, invocation):
    if sender != shell:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "not the shell")
        return
    if held:
        invocation.return_value(None)
        print(method, flush=True)
        return
    held.append(invocation)
    # The second watch is taken (and its own first report sent) before the first report is refused.
    watch()
    invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "asking anew")
    # A call of the shell's own main loop, behind the refusal on this connection: the refusal has been
    # handled once it is answered.
    call("org.nocturo.TestShell", "/org/nocturo/TestShell", "org.nocturo.TestShell", "PointerState")
    print("ready", flush=True)


bus.register_object("/org/nocturo/FrontWindow", node.interfaces[0], report, None, None)
watch()
GLib.MainLoop().run()
