#pragma once
// launcher-pack: builds a game's launcher from the launcher program and a
// configuration folder (or a ready zip), and dumps settings as the launcher
// reads them. The logic lives here; main.cc only calls RunLauncherPack().

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class LauncherConfig;

namespace launcher_pack {

using Bytes = std::vector<uint8_t>;

// Largest linkCount/menuCount/picCount/gameButtonCount the tool accepts: the
// launcher itself does not limit them, but builds one record per number.
inline constexpr int32_t kMaxRecordCount = 100000;

// Zips a configuration folder: every regular file under `folder`, recursively,
// in byte order of its relative path, deflated, named "config/" + relative
// path with "/" separators (FOLDER/cg.txt -> "config/cg.txt").
std::optional<Bytes> ZipConfigFolder(const std::string& folder, std::string* error);

// The program's own bytes: `program` without any package appended to it
// (same image-end rule as the launcher). nullopt + error when the file is
// not an executable the launcher understands (ELF or PE) or is truncated.
std::optional<Bytes> StripPackage(const Bytes& program, std::string* error);

// The outcome of loading settings the way the launcher does.
struct Validation {
  bool ok = false;
  // Message boxes the launcher would show, as "caption: text".
  std::vector<std::string> messages;
  // A plain explanation when the launcher fails (silently or not).
  std::string explanation;
};

// OpenArchive + LoadSettingsEntry("config/cg.txt") + LoadConfig() on `config`,
// noting the message boxes the launcher would show.
Validation ValidatePackage(LauncherConfig& config, const Bytes& zip);

// What would stop the launcher at start-up or stop a screen these settings
// reach, one line each, naming the entry and the message box the launcher
// would show: entries of config::RequiredEntries() that are absent or do not
// load with the launcher's own loaders, the update dialog's missing
// pictures, and an updatePublicKey that would refuse every update. Empty
// when the package can start and play.
std::vector<std::string> RefusePackage(const LauncherConfig& config);

// Warnings about what only degrades (ignored links, picture numbers outside
// the list, pieces outside the sprite sheet, no update key), in a stable
// order, without duplicates.
std::vector<std::string> CheckPackage(const LauncherConfig& config);

struct PackOptions {
  std::string launcher;  // the launcher program
  std::string config;    // configuration folder or zip archive
  std::string output;    // the game's launcher to write (mode 0755)
  // With `with_player` (the command line's default) the movie player's
  // files go in under "player/": from `player_dir`, or when empty the
  // installed player's folder; one WebAssembly build unless
  // `all_player_builds`.
  bool with_player = false;
  std::string player_dir;
  bool all_player_builds = false;
};

struct PackResult {
  bool ok = false;
  std::vector<std::string> errors;    // why nothing was written
  std::vector<std::string> warnings;  // written anyway
  uint64_t package_offset = 0;        // size of the program part
  uint64_t package_size = 0;          // size of the appended zip
  size_t entry_count = 0;
  std::string player_dir;  // where the packed player came from; empty: none
  size_t player_files = 0;
  uint64_t player_bytes = 0;  // before compression
};

// Reads, validates and writes; OUTPUT is written through a temporary file
// beside it and renamed, so it is either the old file or the complete new
// one. Nothing is written when errors is not empty.
PackResult Pack(const PackOptions& options);

struct DumpResult {
  bool ok = false;
  std::vector<std::string> lines;  // "section.key=value"
  std::vector<std::string> errors;
};

// Loads the settings of FILE as the launcher would: FILE is a configuration
// folder (FOLDER/cg.txt), a zip archive, a packed launcher, or a settings
// text (cg.txt).
DumpResult Dump(const std::string& file);

// The command line: --launcher P --config F --output O [--no-player |
// --player DIR] [--player-all-builds] | --dump FILE | --help.
// Returns the exit status: 0 success (warnings allowed), 1 error or refusal,
// 2 usage error.
int RunLauncherPack(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace launcher_pack
