#pragma once
// Where the movie player's files (the player page and Ruffle's web build)
// come from: entries under "player/" in the launcher's own package, which
// launcher-pack puts there, or an installed player folder. The one search
// list for installed players, shared by the launcher and launcher-pack.
//
// Thread: any (pure functions and file-system checks).

#include <string>
#include <string_view>
#include <vector>

namespace flash {

// The folder of the player's entries in a package. The operator's own
// entries all lie under "config/", so the two never meet.
inline constexpr std::string_view kPackagedPlayerPrefix = "player/";

// The files the page needs whichever of Ruffle's builds it picks, relative
// to the player folder.
inline constexpr std::string_view kPlayerPageFiles[] = {"index.html", "player.js",
                                                        "ruffle/ruffle.js"};

// The folders an installed player is looked for in, in order:
// $LAUNCHER_PLAYER_DIR alone when it is set; else <program dir>/player, the
// installed share/launcher/player (by its absolute path, then relative to
// the program: bin/../share/..., for an installed tree put elsewhere), the
// build's player/.
std::vector<std::string> PlayerDirectoryCandidates();

// The first candidate that holds the player files; empty when none does.
std::string FindPlayerDirectory();

// True when `dir` holds the page files (kPlayerPageFiles).
bool HasPlayerFiles(const std::string& dir);

// The files of the player folder `dir` a package carries, relative to it,
// in a stable order: the page files, Ruffle's loader and chunks, its
// licences and one WebAssembly build: the one without WebAssembly
// extensions (SIMD, bulk memory, reference types), which the player page
// has Ruffle load (flash/player/player.js says why). `all_builds` keeps
// every build; so does a folder whose builds cannot be told apart (`*note`
// then says so).
// Empty with `*error` when `dir` does not hold the player files.
std::vector<std::string> PackedPlayerFiles(const std::string& dir, bool all_builds,
                                           std::string* note, std::string* error);

// True when a WebAssembly module names the "simd128" feature in its
// "target_features" custom section (the build that needs the extensions).
bool WasmUsesExtensions(std::string_view module);

}  // namespace flash
