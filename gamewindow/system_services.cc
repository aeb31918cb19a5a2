// The game window's desktop services: the auto-start entry and the client
// information where this build has them, the user-interface clock.

#include "gamewindow/game_dialog.h"
#include "platform/shell.h"

#if GAMEWINDOW_HAVE_SERVICES
#include "gamewindow/autostart.h"
#include "gamewindow/client_info.h"
#endif

namespace gamewindow {

GameWindowServices SystemGameWindowServices([[maybe_unused]] const LauncherConfig& config) {
  GameWindowServices services;
  services.tick_count = [] { return platform::GetTickCount(); };
#if GAMEWINDOW_HAVE_SERVICES
  services.read_autorun = [] { return ReadAutorun(); };
  services.toggle_autorun = [](bool autorun) { return ToggleAutorun(autorun); };
  services.network_address = [] { return NetworkAddress(); };
  const std::string echo_address = config.settings().ipEchoAddress;
  services.public_address = [echo_address] {
    return QueryPublicAddress(echo_address, kPublicAddressTimeoutMs);
  };
#endif
  return services;
}

}  // namespace gamewindow
