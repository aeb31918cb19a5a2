#include "flash/gtk/player_files.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cstdlib>

#include "platform/paths.h"

#ifndef LAUNCHER_PLAYER_INSTALL_DIR
#define LAUNCHER_PLAYER_INSTALL_DIR ""
#endif
#ifndef LAUNCHER_PLAYER_RELATIVE_DIR
#define LAUNCHER_PLAYER_RELATIVE_DIR ""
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
constexpr std::string_view kPagePath = "/index.html";
constexpr std::string_view kSocketQuery = "socket=";

// A decimal number of digits only, at most `max`; -1 otherwise.
long long ReadNumber(std::string_view text, long long max) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || error != std::errc() ||
      end != text.data() + text.size() || value > max) {
    return -1;
  }
  return value;
}

}  // namespace

std::string PlayerContentSecurityPolicy(int socket_port) {
  std::string connect = "zkplayer:";
  if (socket_port > 0 && socket_port <= 65535) {
    const std::string port = std::to_string(socket_port);
    connect += " ws://127.0.0.1:" + port + " ws://localhost:" + port;
  }
  return "default-src 'none'; script-src zkplayer: 'wasm-unsafe-eval'; "
         "style-src zkplayer: 'unsafe-inline'; img-src zkplayer: data: blob:; "
         "media-src zkplayer: data: blob:; font-src zkplayer: data:; connect-src " +
         connect +
         "; worker-src blob:; frame-src 'none'; object-src 'none'; form-action 'none'; "
         "base-uri 'none'";
}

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
      // The same installed folder seen from the program, wherever the
      // installed tree was put (a package unpacked elsewhere, another prefix).
      exe_dir.empty() || !*LAUNCHER_PLAYER_RELATIVE_DIR
          ? std::string()
          : exe_dir + "/" + LAUNCHER_PLAYER_RELATIVE_DIR,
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

std::string PageUri(int socket_port) {
  return "zkplayer://player/index.html?socket=" + std::to_string(socket_port);
}

int PageSocketPort(std::string_view uri_path, std::string_view query) {
  if (uri_path != kPagePath || query.substr(0, kSocketQuery.size()) != kSocketQuery) return -1;
  return static_cast<int>(ReadNumber(query.substr(kSocketQuery.size()), 65535));
}

std::string MovieUri(unsigned generation) {
  return "zkplayer://player/movie.swf?" + std::to_string(generation);
}

unsigned MovieGeneration(std::string_view uri_path, std::string_view query) {
  if (uri_path != kMoviePath) return 0;
  const long long generation = ReadNumber(query, UINT_MAX);
  return generation > 0 ? static_cast<unsigned>(generation) : 0;
}

}  // namespace flash::gtk
