// Test-only: lets Nocturo's desktop tests ask GNOME Shell what it shows and drive it like a user. Never
// installed for users.
/* exported init */
const { Clutter, GdkPixbuf, Gio, GLib, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;

const iface = `
<node>
  <interface name="org.nocturo.TestShell">
    <method name="Windows"><arg type="s" direction="out"/></method>
    <method name="WindowAt">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="s" direction="out"/>
    </method>
    <method name="WindowsAtOverFrames">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="Indicators"><arg type="s" direction="out"/></method>
    <method name="DarkPixels">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/>
      <arg type="i" direction="in"/><arg type="i" direction="out"/>
    </method>
    <method name="Colour">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="s" direction="out"/>
    </method>
    <method name="Pointer">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="Key"><arg type="s" direction="in"/></method>
    <method name="Activate"><arg type="s" direction="in"/></method>
    <method name="Clipboard"><arg type="s" direction="out"/></method>
    <method name="SetClipboard"><arg type="s" direction="in"/></method>
    <method name="PointerState"><arg type="s" direction="out"/></method>
    <method name="Locked"><arg type="b" direction="out"/></method>
    <method name="Lock"/>
    <method name="Unlock"/>
  </interface>
</node>`;

function rectOf(actor) {
    const [x, y] = actor.get_transformed_position();
    const [w, h] = actor.get_transformed_size();
    return { x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h) };
}

class TestShell {
    constructor() {
        this._pointer = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    }

    // Every window, bottom of the stack first.
    Windows() {
        const windows = global.display.sort_windows_by_stacking(
            global.get_window_actors().map(a => a.meta_window));
        const focus = global.display.focus_window;
        return JSON.stringify(windows.map(w => {
            const r = w.get_frame_rect();
            return {
                title: w.get_title() || '', wmClass: w.get_wm_class() || '', pid: w.get_pid(),
                x: r.x, y: r.y, w: r.width, h: r.height,
                above: w.is_above(), allWorkspaces: w.is_on_all_workspaces(),
                skipTaskbar: w.is_skip_taskbar(), focused: w === focus, layer: w.get_layer(),
                type: w.get_window_type(), x11: w.get_client_type() === Meta.WindowClientType.X11,
                showing: w.showing_on_its_workspace() && !w.minimized,
            };
        }));
    }

    // The window a click at x, y reaches (input regions included), or "" for none.
    WindowAt(x, y) {
        for (let a = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x, y); a; a = a.get_parent()) {
            if (a instanceof Meta.WindowActor)
                return a.meta_window.get_title() || `pid ${a.meta_window.get_pid()}`;
        }
        return '';
    }

    // The windows a click at x, y would have reached just after each of the next `frames` frames the
    // shell draws, and after how many of them: {"title": count}.
    WindowsAtOverFramesAsync([x, y, frames], invocation) {
        const counts = {};
        let left = frames;
        const id = global.stage.connect('after-paint', () => {
            if (left <= 0)
                return;
            const title = this.WindowAt(x, y);
            counts[title] = (counts[title] ?? 0) + 1;
            if (--left === 0) {
                global.stage.disconnect(id);
                invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(counts)]));
            }
        });
    }

    // The top bar's status indicators and where they are.
    Indicators() {
        const out = {};
        for (const [name, indicator] of Object.entries(Main.panel.statusArea)) {
            if (indicator && indicator.container && indicator.container.visible)
                out[name] = rectOf(indicator.container);
        }
        return JSON.stringify(out);
    }

    // Calls back with the pixels of a rectangle of the screen as the shell shows it (a GdkPixbuf).
    _shot(x, y, w, h, done) {
        const stream = Gio.MemoryOutputStream.new_resizable();
        new Shell.Screenshot().screenshot_area(x, y, w, h, stream, (shot, result) => {
            shot.screenshot_area_finish(result);
            stream.close(null);
            done(GdkPixbuf.Pixbuf.new_from_stream(
                Gio.MemoryInputStream.new_from_bytes(stream.steal_as_bytes()), null));
        });
    }

    // How many pixels in a rectangle of the screen are dark (the mascot's bubbles are, windows are not).
    DarkPixelsAsync([x, y, w, h], invocation) {
        this._shot(x, y, w, h, image => {
            const data = image.get_pixels();
            const step = image.get_n_channels();
            let dark = 0;
            for (let row = 0; row < image.get_height(); row++) {
                for (let i = row * image.get_rowstride(), end = i + image.get_width() * step; i < end; i += step) {
                    if (data[i] + data[i + 1] + data[i + 2] < 300)
                        dark++;
                }
            }
            invocation.return_value(new GLib.Variant('(i)', [dark]));
        });
    }

    // The colour of the screen's pixel at x, y: "red green blue", 0 to 255 each.
    ColourAsync([x, y], invocation) {
        this._shot(x, y, 1, 1, image => {
            const data = image.get_pixels();
            invocation.return_value(new GLib.Variant('(s)', [`${data[0]} ${data[1]} ${data[2]}`]));
        });
    }

    // Moves the virtual pointer there and clicks the first button as many times as asked (2: a
    // double click), at a hand's pace; answers once done.
    PointerAsync([x, y, clicks], invocation) {
        const pointer = this._pointer;
        pointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
        let steps = clicks * 2;
        const step = () => {
            if (steps === 0) {
                invocation.return_value(null);
                return GLib.SOURCE_REMOVE;
            }
            const state = steps-- % 2 === 0 ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED;
            pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, state);
            return GLib.SOURCE_CONTINUE;
        };
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 60, step);
    }

    // Presses and releases the key of that name (as Clutter names its key symbols: "Escape").
    Key(name) {
        const keyval = Clutter[`KEY_${name}`];
        this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.PRESSED);
        this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.RELEASED);
    }

    // Brings the window of that title to the front and focuses it: a test's set-up, which no click of
    // the test's own may do where the window is hidden under another.
    Activate(title) {
        for (const actor of global.get_window_actors()) {
            if (actor.meta_window.get_title() === title)
                actor.meta_window.activate(global.get_current_time());
        }
    }

    ClipboardAsync(params, invocation) {
        St.Clipboard.get_default().get_text(St.ClipboardType.CLIPBOARD, (_clipboard, text) => {
            invocation.return_value(new GLib.Variant('(s)', [text ?? '']));
        });
    }

    SetClipboard(text) {
        St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
    }

    // Where the shell has the pointer, which buttons it counts as held, and what takes its events
    // (an input grab's actor, else the actor beneath): what a failed click check needs told.
    PointerState() {
        const [x, y, mods] = global.get_pointer();
        const grab = global.stage.get_grab_actor();
        const under = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x, y);
        const windowOf = actor => {
            for (let a = actor; a; a = a.get_parent()) {
                if (a instanceof Meta.WindowActor)
                    return a.meta_window.get_title();
            }
            return null;
        };
        return JSON.stringify({
            x, y, buttons: mods & (Clutter.ModifierType.BUTTON1_MASK | Clutter.ModifierType.BUTTON2_MASK |
                Clutter.ModifierType.BUTTON3_MASK),
            grab: grab ? `${grab}` : null, under: `${under}`, underWindow: windowOf(under),
        });
    }

    Locked() {
        return Main.screenShield ? Main.screenShield.locked : false;
    }

    Lock() {
        Main.screenShield.lock(false);
    }

    Unlock() {
        Main.screenShield.deactivate(false);
    }
}

class Extension {
    enable() {
        // Lets the tests use the shell's own screenshot service.
        global.context.unsafe_mode = true;
        if (this._dbus)
            return;
        this._shell = new TestShell();
        this._dbus = Gio.DBusExportedObject.wrapJSObject(iface, this._shell);
        this._dbus.export(Gio.DBus.session, '/org/nocturo/TestShell');
        // The name tells the tests the desktop is up: after the start-up, with the overview (which the
        // shell opens at start) put away.
        const ready = () => {
            Main.overview.hide();
            this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.nocturo.TestShell',
                Gio.BusNameOwnerFlags.NONE, null, null);
        };
        if (Main.layoutManager._startingUp)
            this._startup = Main.layoutManager.connect('startup-complete', ready);
        else
            ready();
    }

    disable() {
        // Kept while the screen is locked: the tests unlock it through this.
        if (Main.sessionMode.isLocked)
            return;
        if (this._startup)
            Main.layoutManager.disconnect(this._startup);
        if (this._name)
            Gio.bus_unown_name(this._name);
        this._dbus.unexport();
        this._dbus = null;
    }
}

function init() {
    return new Extension();
}
