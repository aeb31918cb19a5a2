#include "flash/gtk/install_player.h"

#include <memory>
#include <utility>

#include "fileserver/resource_manager.h"
#include "flash/gtk/player_files.h"
#include "flash/gtk/web_player.h"
#include "flash/player_peer.h"
#include "zklib/log.h"

namespace flash::gtk {

bool InstallPlayerFactory() {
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
