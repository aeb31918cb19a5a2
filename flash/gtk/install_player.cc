#include "flash/gtk/install_player.h"

#include <glib.h>

#include <memory>
#include <utility>

#include "fileserver/resource_manager.h"
#include "flash/gtk/player_files.h"
#include "flash/gtk/web_player.h"
#include "flash/player_peer.h"
#include "zklib/log.h"

namespace flash::gtk {

namespace {

// The player made ahead of the first control, and its preparation; GUI
// thread only.
struct SparePlayer {
  std::unique_ptr<WebPlayer> player;
  std::string dir;
  bool taken = false;  // a control has it (or it is no longer wanted)
  int waited_ms = 0;
};
SparePlayer& Spare() {
  static SparePlayer spare;
  return spare;
}

// The page names the file server's port, which is known only once the
// server is bound: the spare is made then (or after a while without one),
// and remade if the port changes before a control takes it.
constexpr guint kSpareTickMs = 200;
constexpr int kSpareWithoutPortMs = 2000;

gboolean PrepareSpare(gpointer /*unused*/) {
  SparePlayer& spare = Spare();
  if (spare.taken) return G_SOURCE_REMOVE;
  const int port = GetFileServerPort();
  if (!spare.player) {
    spare.waited_ms += kSpareTickMs;
    if (port > 0 || spare.waited_ms >= kSpareWithoutPortMs) {
      spare.player = WebPlayer::CreateSpare(spare.dir);
      if (!spare.player) return G_SOURCE_REMOVE;
    }
  } else if (spare.player->page_port() != port) {
    spare.player->RemakeSpareFor(port);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool InstallPlayerFactory(bool prepare_spare) {
  // WebKit's web processes inherit our environment, and with it these
  // JavaScriptCore options: its optimising WebAssembly tier starts much later
  // than by default. Ruffle's start-up then runs on the quick tiers instead
  // of compiling its hottest functions a second time while the movie starts
  // (the movie's first call comes about twice as soon, with half the CPU);
  // code that stays hot is still optimised. Set here, at start-up, before
  // other threads read the environment; values already set are kept.
  g_setenv("JSC_thresholdForOMGOptimizeAfterWarmUp", "500000", FALSE);
  g_setenv("JSC_thresholdForOMGOptimizeSoon", "50000", FALSE);
  SetPlayerFactory(
      [](platform::CDialog& owner, PlayerEvents events) -> std::unique_ptr<PlayerPeer> {
        // Looked up at every creation: the files may be installed after start.
        std::string dir = FindPlayerDirectory();
        if (dir.empty()) {
          zklib::LogMessage(zklib::kLogError, "player: the player files are not installed");
          return nullptr;
        }
        // The spare only while it is made for the current file server port;
        // once any control exists, none is prepared any more.
        SparePlayer& spare = Spare();
        spare.taken = true;
        std::unique_ptr<WebPlayer> player = std::move(spare.player);
        if (player && player->player_dir() == dir && player->page_port() == GetFileServerPort() &&
            player->Adopt(owner, events)) {
          return player;
        }
        player.reset();
        return WebPlayer::Create(owner, std::move(events), std::move(dir));
      });
  // The movie's sockets reach the file server as WebSockets from the page.
  fileserver::GetResourceManager().SetWebSocketOrigin(kPlayerOrigin);
  const std::string dir = FindPlayerDirectory();
  zklib::LogMessage(zklib::kLogInfo, "player: files %s", dir.empty() ? "missing" : dir.c_str());
  if (prepare_spare && !dir.empty() && !Spare().taken && Spare().dir.empty()) {
    Spare().dir = dir;
    g_timeout_add(kSpareTickMs, PrepareSpare, nullptr);
  }
  return !dir.empty();
}

}  // namespace flash::gtk
