/*
 * Finds an installed movie player folder and chooses which of its files a package carries.
 * PlayerDirectoryCandidates builds an ordered list of folders without duplicates from an
 * environment variable, the program folder and three build-time paths, and FindPlayerDirectory
 * returns the first one HasPlayerFiles accepts. PackedPlayerFiles lists the page files, Ruffle's
 * scripts, licences and WebAssembly builds. It keeps only the build without "simd128" when exactly
 * one such build exists, which WasmUsesExtensions finds by walking the module's sections with
 * ReadLeb and ReadName.
 */
#include "flash/player_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/paths.h"

#ifndef LAUNCHER_PLAYER_INSTALL_DIR
// An unset path stays empty, and add() drops empty strings, so it adds no candidate.
#define LAUNCHER_PLAYER_INSTALL_DIR ""
#endif
#ifndef LAUNCHER_PLAYER_RELATIVE_DIR
#define LAUNCHER_PLAYER_RELATIVE_DIR ""
#endif
#ifndef LAUNCHER_PLAYER_BUILD_DIR
#define LAUNCHER_PLAYER_BUILD_DIR ""
#endif

namespace flash {
namespace {

namespace fs = std::filesystem;

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A LEB128 unsigned number of at most 32 bits at `*at`; advances past it.
std::optional<uint32_t> ReadLeb(std::string_view bytes, size_t* at) {
  // Seven bits per byte, lowest first. For example, 0xE5 0x8E 0x26 gives 101 + 14·128 + 38·16384 =
  // 624485. A sixth byte that still has its continuation bit gives nullopt.
  uint32_t value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (*at >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<uint8_t>(bytes[(*at)++]);
    value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> ReadName(std::string_view bytes, size_t* at) {
  const std::optional<uint32_t> size = ReadLeb(bytes, at);
  // ReadLeb leaves *at no further than bytes.size(), so the subtraction cannot wrap. A name that
  // runs past the end gives nullopt.
  if (!size || *size > bytes.size() - *at) return std::nullopt;
  std::string_view name = bytes.substr(*at, *size);
  *at += *size;
  return name;
}

}  // namespace

std::vector<std::string> PlayerDirectoryCandidates() {
  // When the variable is set and not empty, it is the only candidate, whether or not the folder
  // holds anything.
  if (const char* env = std::getenv("LAUNCHER_PLAYER_DIR"); env && *env) return {env};
  const std::string exe_dir = platform::GetExecutableDirectory();
  std::vector<std::string> dirs;
  auto add = [&dirs](std::string dir) {
    // Duplicates are dropped, so a folder reached by two routes, such as the install path equal to
    // <program dir>/player, is checked only once.
    if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) {
      dirs.push_back(std::move(dir));
    }
  };
  if (!exe_dir.empty()) add(exe_dir + "/player");
  add(LAUNCHER_PLAYER_INSTALL_DIR);
  // The same installed folder seen from the program, wherever the installed
  // tree was put (a package unpacked elsewhere, another prefix).
  if (!exe_dir.empty() && *LAUNCHER_PLAYER_RELATIVE_DIR) {
    // lexically_normal removes "bin/.." without touching the disk, so the duplicate check compares
    // normalised paths.
    add(fs::path(exe_dir + "/" + LAUNCHER_PLAYER_RELATIVE_DIR).lexically_normal().string());
  }
  add(LAUNCHER_PLAYER_BUILD_DIR);
  return dirs;
}

std::string FindPlayerDirectory() {
  for (const std::string& dir : PlayerDirectoryCandidates()) {
    if (HasPlayerFiles(dir)) return dir;
  }
  return {};
}

bool HasPlayerFiles(const std::string& dir) {
  if (dir.empty()) return false;
  // Every page file must exist as a regular file; one missing file rejects the folder.
  return std::all_of(
      std::begin(kPlayerPageFiles), std::end(kPlayerPageFiles),
      [&](std::string_view file) { return IsRegularFile(dir + "/" + std::string(file)); });
}

bool WasmUsesExtensions(std::string_view module) {
  // Sections start after the 4-byte magic and the 4-byte version.
  if (module.size() < 8 || module.substr(0, 4) != std::string_view("\0asm", 4)) return false;
  size_t at = 8;
  while (at < module.size()) {
    const auto id = static_cast<uint8_t>(module[at++]);
    const std::optional<uint32_t> size = ReadLeb(module, &at);
    if (!size || *size > module.size() - at) return false;
    const size_t end = at + *size;
    if (id == 0) {
      // The payload is cut at the section's end, so a name or feature list cannot be read from the
      // next section.
      const std::string_view payload = module.substr(0, end);
      size_t p = at;
      if (ReadName(payload, &p) == "target_features") {
        std::optional<uint32_t> count = ReadLeb(payload, &p);
        for (uint32_t i = 0; count && i < *count && p < payload.size(); ++i) {
          const char prefix = payload[p++];
          const std::optional<std::string_view> feature = ReadName(payload, &p);
          if (!feature) break;
          if (prefix == '+' && *feature == "simd128") return true;
        }
        // Only the first target_features section is read; without "+simd128" in it, the module
        // counts as plain.
        return false;
      }
    }
    at = end;
  }
  return false;
}

std::vector<std::string> PackedPlayerFiles(const std::string& dir, bool all_builds,
                                           std::string* note, std::string* error) {
  if (!HasPlayerFiles(dir)) {
    *error = dir.empty() ? "no player folder found"
                         : dir +
                               " does not hold the player files (index.html, player.js, "
                               "ruffle/ruffle.js)";
    return {};
  }
  std::vector<std::string> files(std::begin(kPlayerPageFiles), std::end(kPlayerPageFiles));
  std::vector<std::string> ruffle, wasm;
  std::error_code ec;
  // A listing failure sets ec and ends the loop; it is reported after the loop.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir + "/ruffle", ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // ruffle.js is already among the page files.
    if (name == "ruffle.js") continue;
    if (name.ends_with(".wasm")) {
      wasm.push_back(name);
    } else if (name.ends_with(".js") || name.starts_with("LICENSE")) {
      ruffle.push_back(name);  // chunks (small) and licences; no source maps
    }
  }
  if (ec) {
    *error = "cannot list " + dir + "/ruffle: " + ec.message();
    return {};
  }
  // Directory order is unspecified, so sorting gives a stable file list.
  std::sort(ruffle.begin(), ruffle.end());
  std::sort(wasm.begin(), wasm.end());
  if (!all_builds && wasm.size() > 1) {
    std::vector<std::string> plain;
    for (const std::string& name : wasm) {
      std::ifstream in(dir + "/ruffle/" + name, std::ios::binary);
      const std::string module((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
      // A file that cannot be read gives an empty module, which counts as plain.
      if (!WasmUsesExtensions(module)) plain.push_back(name);
    }
    // The list narrows only when exactly one build is plain. With three builds and two plain ones,
    // all three are packed and the note says so.
    if (plain.size() == 1) {
      wasm = plain;
    } else {
      *note = "the WebAssembly build without extensions cannot be told apart in " + dir +
              "/ruffle: all " + std::to_string(wasm.size()) + " builds are packed";
    }
  }
  for (const std::string& name : ruffle) files.push_back("ruffle/" + name);
  for (const std::string& name : wasm) files.push_back("ruffle/" + name);
  return files;
}

}  // namespace flash
