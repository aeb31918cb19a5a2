/*
 * Pure start-up decisions. The game address comes from the firstUrl setting or the command line,
 * and the cache directory comes from comparing the program's directory with the desktop after
 * trimming trailing separators.
 */
#include "app/startup_rules.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

std::string_view TrimTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  return path;
}

}  // namespace

GameAddressChoice ChooseGameAddress(std::string_view first_url,
                                    const std::vector<std::string>& args) {
  GameAddressChoice choice;
  if (first_url.size() >= 2) {
    choice.address = std::string(first_url);
  } else if (first_url.size() == 1) {
    // Index 0 is the program name, so the scan starts at 1, skipping switches that begin with '/'
    // or '-'.
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) continue;
      // The first file-name parameter decides; an empty one gives no address.
      if (!arg.empty()) choice.address = arg;
      // The scan stops at the first non-switch argument even when it is empty, so later arguments
      // never become the address.
      break;
    }
  } else if (args.size() >= 2 && args[1] == "/autorun") {
    choice.autorun = 1;
  }
  return choice;
}

bool SameDirectoryIgnoringCase(std::string_view a, std::string_view b) {
  a = TrimTrailingSeparators(a);
  b = TrimTrailingSeparators(b);
  // The size check comes first because this std::equal form reads b for as many characters as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string ComputeCacheDirectory(std::string_view exe_dir, std::string_view desktop_dir,
                                  std::string_view spid) {
  std::string base;
  if (SameDirectoryIgnoringCase(exe_dir, desktop_dir)) {
    std::string_view desktop = TrimTrailingSeparators(desktop_dir);
    // Example: desktop "/home/u/Desktop/" trims to "/home/u/Desktop", the last slash is at 7, and
    // the base is "/home/u/". A desktop of "/Desktop" or one without any separator gives "/".
    const size_t slash = desktop.find_last_of("/\\");
    base = (slash == std::string_view::npos || slash == 0)
               ? std::string("/")
               : std::string(desktop.substr(0, slash + 1));
  } else {
    base = std::string(exe_dir) + "/";
  }
  // With spid "s1" and base "/home/u/", the result is "/home/u/s1/".
  return base + std::string(spid) + "/";
}

}  // namespace app
