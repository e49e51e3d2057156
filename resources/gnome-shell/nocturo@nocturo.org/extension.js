// Tells Nocturo what a Wayland session keeps from ordinary clients: which window is in front, whether
// it fills its screen, and that a mouse button went down outside Nocturo's own windows. Nocturo asks
// for the reports (Watch); they go only to Nocturo's own connections (the program that asked runs the
// "nocturo" executable), over the session bus, carrying no window names and no positions. It stays on
// while the screen is locked, so that Nocturo's reports go on after the unlock.
/* exported init */
const { Clutter, Gio, GLib, Meta } = imports.gi;

const iface = `
<node>
  <interface name="org.nocturo.Shell">
    <method name="Watch"/>
  </interface>
</node>`;
const reportPath = '/org/nocturo/FrontWindow';
const reportInterface = 'org.nocturo.FrontWindow';

// Whether the window is an application's window covering its whole screen.
function fillsScreen(window) {
    if (!window || window.get_window_type() !== Meta.WindowType.NORMAL)
        return false;
    if (window.is_fullscreen())
        return true;
    const frame = window.get_frame_rect();
    const screen = global.display.get_monitor_geometry(window.get_monitor());
    return frame.x === screen.x && frame.y === screen.y &&
        frame.width === screen.width && frame.height === screen.height;
}

// Whether the process runs Nocturo's executable, also when an upgrade has replaced the file since it
// started (the kernel then names it "nocturo (deleted)").
function isNocturo(pid) {
    try {
        const exe = GLib.path_get_basename(GLib.file_read_link(`/proc/${pid}/exe`));
        return exe === 'nocturo' || exe === 'nocturo (deleted)';
    } catch (e) {
        return false;
    }
}

class Reports {
    constructor() {
        this._watchers = new Map(); // unique bus name -> { pid, vanished }
        this._front = null;
        this._frontSignals = [];
        this._signals = [global.display.connect('notify::focus-window', () => this._frontChanged())];
        // A click on a window goes to its client without passing the stage's signals, but raises the
        // window (the desktop's default); a click on the shell's own parts passes the stage.
        this._raised = new Map(); // window -> its signals
        global.display.list_all_windows().forEach(w => this._watchWindow(w));
        this._signals.push(global.display.connect('window-created', (_display, w) => this._watchWindow(w)));
        this._pressed = global.stage.connect('captured-event', (_stage, event) => {
            if (event.type() === Clutter.EventType.BUTTON_PRESS &&
                [Clutter.BUTTON_PRIMARY, Clutter.BUTTON_SECONDARY].includes(event.get_button()))
                this._reportPress(this._windowOf(event.get_source()));
            return Clutter.EVENT_PROPAGATE;
        });
        this._frontChanged(false);
    }

    destroy() {
        this._unwatchFront();
        this._signals.forEach(id => global.display.disconnect(id));
        global.stage.disconnect(this._pressed);
        for (const [w, ids] of this._raised)
            ids.forEach(id => w.disconnect(id));
        this._raised.clear();
        for (const watcher of this._watchers.values())
            Gio.bus_unwatch_name(watcher.vanished);
        this._watchers.clear();
    }

    WatchAsync(_params, invocation) {
        const sender = invocation.get_sender();
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                let pid;
                try {
                    [pid] = bus.call_finish(result).deepUnpack();
                } catch (e) {
                    invocation.return_gerror(e);
                    return;
                }
                // Nobody else gets a feed of every click and focus change.
                if (!isNocturo(pid)) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        'Only Nocturo may watch');
                    return;
                }
                // Each Watch is a watch of its own. Nocturo refuses reports while it asks anew (its
                // name changed owner): such a refusal, come back late, ends the watch the report was
                // sent under, never the one asked for since.
                const previous = this._watchers.get(sender);
                const watcher = {
                    pid,
                    vanished: previous ? previous.vanished : Gio.bus_watch_name_on_connection(
                        Gio.DBus.session, sender, Gio.BusNameWatcherFlags.NONE, null,
                        () => this._forget(sender)),
                };
                this._watchers.set(sender, watcher);
                invocation.return_value(null);
                this._send(sender, watcher, 'front',
                    new GLib.Variant('(bb)', [fillsScreen(this._front), false]));
            });
    }

    // Ends the sender's watch: any watch when its connection has gone, else only the one given.
    _forget(sender, watcher = null) {
        const current = this._watchers.get(sender);
        if (current && (!watcher || watcher === current)) {
            Gio.bus_unwatch_name(current.vanished);
            this._watchers.delete(sender);
        }
    }

    _send(sender, watcher, method, args) {
        Gio.DBus.session.call(sender, reportPath, reportInterface, method, args, null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, (bus, result) => {
                try {
                    bus.call_finish(result);
                } catch (e) {
                    this._forget(sender, watcher);
                }
            });
    }

    _unwatchFront() {
        if (this._front)
            this._frontSignals.forEach(id => this._front.disconnect(id));
        this._frontSignals = [];
        this._front = null;
    }

    _frontChanged(activated = true) {
        this._unwatchFront();
        this._front = global.display.focus_window;
        if (this._front) {
            const changed = () => this._reportFront(false);
            this._frontSignals = [
                this._front.connect('notify::fullscreen', changed),
                this._front.connect('size-changed', changed),
                this._front.connect('unmanaging', () => this._unwatchFront()),
            ];
        }
        this._reportFront(activated);
    }

    // A watcher's own window in front is not reported to it: one of them taking the focus is no turn
    // to another window, and the window behind still decides what fills the screen.
    _reportFront(activated) {
        const args = new GLib.Variant('(bb)', [fillsScreen(this._front), activated]);
        const pid = this._front ? this._front.get_pid() : null;
        for (const [sender, watcher] of this._watchers) {
            if (watcher.pid !== pid)
                this._send(sender, watcher, 'front', args);
        }
    }

    _watchWindow(window) {
        if (this._raised.has(window))
            return;
        this._raised.set(window, [
            window.connect('raised', () => this._reportPress(window)),
            window.connect('unmanaged', () => this._raised.delete(window)),
        ]);
    }

    _windowOf(actor) {
        for (let a = actor; a; a = a.get_parent()) {
            if (a instanceof Meta.WindowActor)
                return a.meta_window;
        }
        return null;
    }

    // A press counts for every watcher but the one whose window it lands on.
    _reportPress(window) {
        const pid = window ? window.get_pid() : null;
        for (const [sender, watcher] of this._watchers) {
            if (watcher.pid !== pid)
                this._send(sender, watcher, 'pressed', null);
        }
    }
}

class Extension {
    enable() {
        this._reports = new Reports();
        this._dbus = Gio.DBusExportedObject.wrapJSObject(iface, this._reports);
        this._dbus.export(Gio.DBus.session, '/org/nocturo/Shell');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.nocturo.Shell',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._dbus.unexport();
        this._reports.destroy();
        this._dbus = null;
        this._reports = null;
    }
}

function init() {
    return new Extension();
}
