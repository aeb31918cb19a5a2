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

bool InstallPlayerFactory() {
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
        return WebPlayer::Create(owner, std::move(events), std::move(dir));
      });
  // The movie's sockets reach the file server as WebSockets from the page.
  fileserver::GetResourceManager().SetWebSocketOrigin(kPlayerOrigin);
  const std::string dir = FindPlayerDirectory();
  zklib::LogMessage(zklib::kLogInfo, "player: files %s", dir.empty() ? "missing" : dir.c_str());
  return !dir.empty();
}

}  // namespace flash::gtk
