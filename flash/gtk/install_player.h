#pragma once
// The web-view player as the movie control's player (flash/player_peer.h).

class LauncherConfig;

namespace flash::gtk {

// Makes movie controls play through WebKit views showing the Ruffle page
// (flash/gtk/web_player.h). The movie's sockets reach the file server as
// WebSockets from the page: whoever owns the file server gives it
// kPlayerOrigin (flash/player_peer.h). The player's files come from
// `package` (its "player/" entries) when it holds them, else from an
// installed player folder
// (flash/player_source.h); they are looked up when first needed, so the
// package may be opened after this call, and must stay open while players
// exist. Without any, or when they turn out missing or damaged, the player
// is shown a message box once and the log says why; control creation then
// fails, as for a missing control.
// With `prepare_spare`, one player is made at once in a hidden window and
// handed to the first control created (its start-up, mostly compiling
// Ruffle, then overlaps whatever comes before the first movie).
// Call once, on the GUI thread, after the GTK backend is installed and
// before any web view is made (it sets the web engine's environment).
// Returns whether an installed player folder is there now (a package's
// player is not known yet).
bool InstallPlayerFactory(const LauncherConfig* package, bool prepare_spare = true);
// The same without a package (tools, benchmarks): installed folders only.
inline bool InstallPlayerFactory(bool prepare_spare = true) {
  return InstallPlayerFactory(nullptr, prepare_spare);
}

// The message box shown when the player's files are missing or damaged.
inline constexpr char kPlayerBrokenText[] =
    "游戏播放器文件缺失或已损坏,无法显示游戏。请重新下载游戏启动器。";
inline constexpr char kPlayerBrokenCaption[] = "播放器错误";

}  // namespace flash::gtk
