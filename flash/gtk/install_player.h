#pragma once
// The web-view player as the movie control's player (flash/player_peer.h).

namespace flash::gtk {

// Makes movie controls play through WebKit views showing the Ruffle page
// (flash/gtk/web_player.h), and lets the file server accept the page's
// WebSockets. Call once, on the GUI thread, after the GTK backend is
// installed. Returns whether the player files are there now (without them
// control creation fails, as for a missing control).
bool InstallPlayerFactory();

}  // namespace flash::gtk
