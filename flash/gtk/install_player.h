#pragma once
// The web-view player as the movie control's player (flash/player_peer.h).

namespace flash::gtk {

// Makes movie controls play through WebKit views showing the Ruffle page
// (flash/gtk/web_player.h), and lets the file server accept the page's
// WebSockets. With `prepare_spare`, one player is made at once in a hidden
// window and handed to the first control created (its start-up, mostly
// compiling Ruffle, then overlaps whatever comes before the first movie).
// Call once, on the GUI thread, after the GTK backend is installed.
// Returns whether the player files are there now (without them control
// creation fails, as for a missing control).
bool InstallPlayerFactory(bool prepare_spare = true);

}  // namespace flash::gtk
