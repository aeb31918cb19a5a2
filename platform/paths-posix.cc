/*
 * Finds the program through the /proc/self/exe link and the desktop through the XDG user-dirs
 * file, falling back to $HOME/Desktop.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace platform {
namespace {

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  // With HOME unset the home is empty, so the fallbacks start at the root, e.g. "/Desktop".
  return home ? std::string(home) : std::string();
}

// Reads XDG_DESKTOP_DIR="$HOME/..." from user-dirs.dirs, expanding $HOME.
std::string DesktopFromUserDirs(const std::string& config_home, const std::string& home) {
  std::ifstream in(config_home + "/user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    // Lines that do not start with the key after leading blanks are skipped, commented ones
    // included; a missing file simply yields no lines.
    if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(start + kKey.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // A "$HOME/Desk" value with home /home/u becomes /home/u/Desk; anything still relative is
    // rejected by the next check.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::string GetExecutablePath() {
  std::string buffer(4096, '\0');
  // readlink writes no terminating NUL and returns the byte count, so the buffer is cut to that
  // count.
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::string GetExecutableDirectory() {
  std::string path = GetExecutablePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/prog" lives in "/", "/usr/bin/x" in "/usr/bin".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string GetDesktopDirectory() {
  std::string home = HomeDirectory();
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string config_home = (xdg && *xdg) ? std::string(xdg) : home + "/.config";
  std::string desktop = DesktopFromUserDirs(config_home, home);
  if (desktop.empty()) desktop = home + "/Desktop";
  return StripTrailingSlashes(desktop);
}

}  // namespace platform
