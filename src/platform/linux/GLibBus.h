#pragma once

namespace nocturo::platform {

// GLib hands every library in the process one shared connection to the session bus, and ends the
// whole process when that bus goes away (the connection's exit-on-close is on). Whatever uses GLib's
// bus here (GSettings through dconf, libsecret) calls this first: it takes the shared connection,
// turns that off and keeps it for the life of the process, so the libraries get this one. Once it
// has closed, the next call takes the new one GLib then makes, once the libraries have let go of
// the old.
void holdSessionBus();

} // namespace nocturo::platform
