#include "flash/gtk/player_files.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

#include "platform/paths.h"

#ifndef LAUNCHER_PLAYER_INSTALL_DIR
#define LAUNCHER_PLAYER_INSTALL_DIR ""
#endif
#ifndef LAUNCHER_PLAYER_BUILD_DIR
#define LAUNCHER_PLAYER_BUILD_DIR ""
#endif

namespace flash::gtk {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsPlainSegment(std::string_view segment) {
  if (segment.empty() || segment.front() == '.') return false;
  for (char c : segment) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

constexpr std::string_view kMoviePath = "/movie.swf";

}  // namespace

const char kPlayerContentSecurityPolicy[] =
    "default-src 'none'; script-src zkplayer: 'wasm-unsafe-eval'; "
    "style-src zkplayer: 'unsafe-inline'; img-src zkplayer: data: blob:; "
    "media-src zkplayer: data: blob:; font-src zkplayer: data:; "
    "connect-src zkplayer: ws://127.0.0.1:* ws://localhost:*; worker-src blob:; "
    "frame-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";

bool HasPlayerFiles(const std::string& dir) {
  return !dir.empty() && IsRegularFile(dir + "/index.html") && IsRegularFile(dir + "/player.js") &&
         IsRegularFile(dir + "/ruffle/ruffle.js");
}

std::string FindPlayerDirectory() {
  if (const char* env = std::getenv("LAUNCHER_PLAYER_DIR"); env && *env) {
    return HasPlayerFiles(env) ? std::string(env) : std::string();
  }
  const std::string exe_dir = platform::GetExecutableDirectory();
  const std::string candidates[] = {
      exe_dir.empty() ? std::string() : exe_dir + "/player",
      LAUNCHER_PLAYER_INSTALL_DIR,
      LAUNCHER_PLAYER_BUILD_DIR,
  };
  for (const std::string& dir : candidates) {
    if (HasPlayerFiles(dir)) return dir;
  }
  return {};
}

std::string ServedFilePath(std::string_view uri_path) {
  if (uri_path.empty() || uri_path.front() != '/') return {};
  std::string_view rest = uri_path.substr(1);
  int levels = 0;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!IsPlainSegment(segment) || ++levels > 2) return {};
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    if (rest.empty()) return {};  // a trailing slash names a directory
  }
  if (levels == 0) return {};
  return std::string(uri_path.substr(1));
}

const char* ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view suffix;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".swf", "application/x-shockwave-flash"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& t : kTypes) {
    if (EndsWith(path, t.suffix)) return t.type;
  }
  return "application/octet-stream";
}

std::string MovieUri(unsigned generation) {
  return "zkplayer://player/movie.swf?" + std::to_string(generation);
}

unsigned MovieGeneration(std::string_view uri_path, std::string_view query) {
  if (uri_path != kMoviePath || query.empty()) return 0;
  unsigned generation = 0;
  const auto [end, error] = std::from_chars(query.data(), query.data() + query.size(), generation);
  if (error != std::errc() || end != query.data() + query.size()) return 0;
  return generation;
}

}  // namespace flash::gtk
