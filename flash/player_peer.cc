#include "flash/player_peer.h"

#include <atomic>
#include <utility>

namespace flash {
namespace {

// Set and read on the user-interface thread.
PlayerFactory& Factory() {
  static PlayerFactory factory;
  return factory;
}
// Set where the file server is bound, read where a movie is loaded: atomic,
// so that neither has to be the user-interface thread.
std::atomic<int> g_file_server_port{0};

}  // namespace

void SetFileServerPort(int port) {
  g_file_server_port.store(port, std::memory_order_relaxed);
}

int GetFileServerPort() {
  return g_file_server_port.load(std::memory_order_relaxed);
}

PlayerFactory SetPlayerFactory(PlayerFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

const PlayerFactory& GetPlayerFactory() {
  return Factory();
}

}  // namespace flash
