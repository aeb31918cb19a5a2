/*
 * Finds the movie player's files and rebuilds a configuration zip with them added under the
 * packaged-player prefix. FindPlayerToPack settles the folder, lists its files through
 * flash::PackedPlayerFiles and adds up their sizes. AddPlayerEntries takes that PlayerToPack,
 * copies the name and contents of each entry already in the zip, then appends each listed file
 * read from dir. Both functions report failure as nullopt with a message in *error.
 */
#include "tools/launcher-pack/player_entries.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/memory_zip.h"
#include "config/zip_writer.h"
#include "flash/player_source.h"

namespace launcher_pack {

bool StoredInPackage(std::string_view file) {
  // Only the suffix counts: "x.wasm" is stored, while "x.wasm.gz" is deflated, and so is "wasm"
  // itself, which is shorter than five bytes.
  return file.size() >= 5 && file.substr(file.size() - 5) == ".wasm";
}

std::optional<PlayerToPack> FindPlayerToPack(const std::string& dir, bool all_builds,
                                             std::string* error) {
  PlayerToPack player;
  // An empty dir asks flash for the installed folder; an empty answer from there means no player
  // was found.
  player.dir = dir.empty() ? flash::FindPlayerDirectory() : dir;
  if (player.dir.empty()) {
    std::string searched;
    for (const std::string& candidate : flash::PlayerDirectoryCandidates()) {
      // Joins the searched candidates with ", " for the message, e.g. "a, b, c".
      searched += (searched.empty() ? "" : ", ") + candidate;
    }
    *error = "no movie player files found (looked in " + searched +
             "); name the folder with --player DIR, or pack without them with --no-player";
    return std::nullopt;
  }
  player.files = flash::PackedPlayerFiles(player.dir, all_builds, &player.note, error);
  // An empty file list is a failure; this line returns nullopt without writing *error itself.
  if (player.files.empty()) return std::nullopt;
  for (const std::string& file : player.files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(player.dir + "/" + file, ec);
    // A file whose size cannot be read is left out of the total instead of failing, so bytes can
    // be lower than the real size.
    if (!ec) player.bytes += size;
  }
  return player;
}

std::optional<Bytes> AddPlayerEntries(const Bytes& zip, const PlayerToPack& player,
                                      std::string* error) {
  config::MemoryZip in;
  if (!in.Open(zip.data(), zip.size())) {
    *error = "the configuration is not a zip archive";
    return std::nullopt;
  }
  const std::string prefix(flash::kPackagedPlayerPrefix);
  config::ZipWriter out;
  for (const std::string& name : in.EntryNames()) {
    // Operator entries under the prefix are refused before any player file is added, so no name in
    // the new archive has two sources.
    if (name.starts_with(prefix)) {
      *error = "the configuration has the entry \"" + name + "\": entries under \"" + prefix +
               "\" are the movie player's (pack with --no-player to keep them as they are)";
      return std::nullopt;
    }
    std::optional<Bytes> data = in.Read(name);
    if (!data || !out.Add(name, *data)) {
      *error = "cannot copy the entry \"" + name + "\" of the configuration";
      return std::nullopt;
    }
  }
  for (const std::string& file : player.files) {
    const std::string path = player.dir + "/" + file;
    std::ifstream stream(path, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Reaching end of file is success; any other failed state is an error, including a file that
    // never opened.
    if (!stream.good() && !stream.eof()) {
      *error = "cannot read " + path;
      return std::nullopt;
    }
    // Files named by StoredInPackage go in uncompressed; every other file is deflated.
    if (!out.Add(prefix + file, data, /*deflate=*/!StoredInPackage(file))) {
      *error = "cannot add " + path + " to the archive";
      return std::nullopt;
    }
  }
  // Nothing is emitted until every entry has been added; Finish produces the whole archive or
  // nullopt.
  std::optional<Bytes> result = out.Finish();
  if (!result) *error = "cannot build the archive with the player's files";
  return result;
}

}  // namespace launcher_pack
