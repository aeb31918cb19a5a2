#pragma once
// The movie player's files in a game's launcher: launcher-pack puts the
// player page and Ruffle's web build under "player/" in the appended
// archive, beside the operator's "config/" entries, so that the packed file
// plays without an installed player.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack {

using Bytes = std::vector<uint8_t>;

struct PlayerToPack {
  std::string dir;                 // the player folder they come from
  std::vector<std::string> files;  // relative to dir (flash::PackedPlayerFiles)
  uint64_t bytes = 0;              // their size before compression
  std::string note;                // said to the operator when not empty
};

// The player folder `dir`, or when empty the first installed player
// (flash::FindPlayerDirectory); nullopt + `*error` when there is none.
std::optional<PlayerToPack> FindPlayerToPack(const std::string& dir, bool all_builds,
                                             std::string* error);

// True for the player's files kept uncompressed in the package: Ruffle's
// WebAssembly (14 MB), which the launcher then serves from its mapped file
// as it lies, instead of inflating it before the web engine can compile it
// (the package grows by about 9 MB).
bool StoredInPackage(std::string_view file);

// `zip` rebuilt with the player's files added as "player/" + file,
// deflated except those StoredInPackage names. The operator's entries keep their names and
// contents; an archive that already has "player/" entries is refused (they would be taken for the
// player's).
std::optional<Bytes> AddPlayerEntries(const Bytes& zip, const PlayerToPack& player,
                                      std::string* error);

}  // namespace launcher_pack
