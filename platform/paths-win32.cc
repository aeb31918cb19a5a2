/*
 * Finds the program's path and the desktop folder through the Windows API and turns both into
 * UTF-8 with "/" separators.
 */
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

#include "platform/paths.h"
#include "zklib/os/wide-win32.h"

namespace platform {
namespace {

// UTF-8 with "/" separators, as on every system.
std::string PortablePath(std::wstring_view wide) {
  std::string path = zklib::os::Utf8FromWide(wide);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/' && path[path.size() - 2] != ':') path.pop_back();
  return path;
}

}  // namespace

std::string GetExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the name was cut short; only a smaller one is
    // complete.
    if (n < buffer.size()) {
      buffer.resize(n);
      return PortablePath(buffer);
    }
    // Cut short: the path is longer than the buffer.
    if (buffer.size() >= 32768) return {};
    // Sizes run 260, 520, and so on up to 33280; a path still cut short at 33280 gives an empty
    // result.
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetExecutableDirectory() {
  std::string path = GetExecutablePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "C:/launcher.exe" lives in "C:/".
  return slash > 0 && path[slash - 1] == ':' ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string GetDesktopDirectory() {
  PWSTR folder = nullptr;
  std::string desktop;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &folder)))
    desktop = PortablePath(folder);
  ::CoTaskMemFree(folder);
  return desktop;
}

}  // namespace platform
