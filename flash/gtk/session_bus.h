#pragma once
// The desktop session's message bus as seen by the player's web processes.

#include <string>

namespace flash::gtk {

// Whether a look-up of the session bus's address must fail: none is given
// in `address` (DBUS_SESSION_BUS_ADDRESS; null when unset), there is no bus
// socket in `runtime_dir` (the user's runtime folder), and dbus-launch,
// which would start one, is not on the PATH.
bool SessionBusUnreachable(const char* address, const std::string& runtime_dir);

// Where SessionBusUnreachable, names an address that fails at once in this
// process's environment (which WebKit's web processes inherit): otherwise
// every look-up runs dbus-launch to start a bus, which fails. WebKit looks
// the bus up each time a page starts making sound (for the desktop's media
// controls), on the page's main thread; the failed start forks the whole
// web process and held the movie's player about a third of a second on a
// loaded two-core machine. Keeps a working bus untouched. Call at start-up,
// before other threads read the environment.
void AvoidSessionBusAutolaunch();

}  // namespace flash::gtk
