#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace nocturo::platform {

// GLib hands every library in the process one shared connection to the session bus, and ends the
// whole process when that bus goes away (the connection's exit-on-close is on). Whatever uses GLib's
// bus here (GSettings through dconf) calls this first: it takes the shared connection, turns that off
// and keeps it for the life of the process, so the libraries get this one.
void holdSessionBus();

// A session-bus connection of the process's own, for what must come back with the bus: GLib's shared
// one stays closed for good while any library still holds it. Every caller gets the same one until it
// has closed (or the session's bus address has changed); the first call after that connects anew. A new
// reference, or null while no bus answers or none is named (GLib would then start a bus of its own, holding
// nothing of ours). Made on the calling thread: its "closed" signal comes on that thread's default main
// context (GLib's main one from the main thread and from GLib's worker threads).
GDBusConnection* ownSessionBus();

} // namespace nocturo::platform
