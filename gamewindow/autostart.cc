/*
 * Reads and flips the game window's auto-start choice, kept both as an XDG autostart desktop entry
 * and as the AutoBoot key of a config.ini beside the program. SystemAutostartPaths gathers the
 * paths from the platform and environment; ConfigIniPath, DirectoryOf and Join derive the ini
 * location, which moves to the desktop's parent when the program sits on the desktop. ReadAutorun
 * consults only the ini, while ToggleAutorun writes both places; the overloads without paths use
 * the running program's paths.
 */
#include "gamewindow/autostart.h"

// Debian's SimpleIni.h keeps its template definitions behind
// SI_IMPLEMENTATION; CSimpleIniA needs no character conversion.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdlib>
#include <filesystem>

#include "config/text_rules.h"
#include "platform/desktop_file.h"
#include "platform/paths.h"

namespace gamewindow {
namespace {

namespace fs = std::filesystem;

constexpr char kIniName[] = "config.ini";
constexpr char kSection[] = "Setup";
constexpr char kKey[] = "AutoBoot";

// One character is kept so that "/" stays "/"; "a//" becomes "a".
std::string_view TrimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a bare "x" gives ".".
std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// Adds a separator only when missing, so no doubled "/"; an empty dir yields "/" followed by the
// name.
std::string Join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

// A failed load is ignored and the key is written into an empty document; when Save fails nothing
// is written at all.
void WriteAutoBoot(const std::string& ini_path, bool on) {
  CSimpleIniA ini{/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
  // Other sections and keys of an existing file are kept.
  ini.LoadFile(ini_path.c_str());
  ini.SetValue(kSection, kKey, on ? "1" : "0");
  std::string text;
  if (ini.Save(text) < 0) return;
  platform::WriteFileAtomically(ini_path, text);
}

}  // namespace

AutostartPaths SystemAutostartPaths() {
  AutostartPaths paths;
  paths.executable_path = platform::GetExecutablePath();
  paths.desktop_dir = platform::GetDesktopDirectory();
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  const std::string config_home =
      (xdg && xdg[0] == '/') ? std::string(xdg) : std::string(home ? home : "") + "/.config";
  paths.autostart_dir = config_home + "/autostart";
  return paths;
}

std::string ConfigIniPath(std::string_view dir, std::string_view desktop_dir) {
  const std::string_view d = TrimTrailingSlashes(dir);
  const std::string_view desktop = TrimTrailingSlashes(desktop_dir);
  // Example: dir "/home/u/Desktop/" and desktop "/home/u/Desktop" match after trimming, giving
  // "/home/u/config.ini"; an empty desktop never matches.
  if (!desktop.empty() && d == desktop) {
    // The desktop would be cluttered and "/" is not writable for users:
    // the desktop's parent stands in for its drive root.
    return Join(DirectoryOf(desktop), kIniName);
  }
  return Join(d, kIniName);
}

std::string AutostartEntryName(std::string_view executable_path) {
  std::string stem = fs::path(std::string(executable_path)).stem().string();
  // A path ending in "/" has an empty stem; "/opt/game/zk.bin" gives "zk.desktop".
  if (stem.empty()) stem = "launcher";
  return stem + ".desktop";
}

std::string AutostartEntryText(std::string_view executable_path) {
  const std::string name = fs::path(std::string(executable_path)).stem().string();
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + platform::EscapeDesktopValue(name) + "\n";
  text += "Exec=" + platform::QuoteExecArgument(executable_path) + " /autorun\n";
  text += std::string("Icon=") + platform::kApplicationIconName + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

bool ReadAutorun(const AutostartPaths& paths) {
  CSimpleIniA ini{/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
  const std::string path = ConfigIniPath(DirectoryOf(paths.executable_path), paths.desktop_dir);
  if (ini.LoadFile(path.c_str()) < 0) return false;
  const char* value = ini.GetValue(kSection, kKey, nullptr);
  // Any leading number of 1 or more counts as on, so "2" is on; a missing file or key is off.
  return value != nullptr && config::ParseLeadingInt(value) >= 1;
}

bool ToggleAutorun(bool autorun, const AutostartPaths& paths) {
  const std::string entry = Join(paths.autostart_dir, AutostartEntryName(paths.executable_path));
  const std::string ini = ConfigIniPath(DirectoryOf(paths.executable_path), paths.desktop_dir);
  std::error_code ec;
  if (autorun) {
    // Errors land in ec and are not checked; the entry is removed before the ini is written.
    fs::remove(entry, ec);
    WriteAutoBoot(ini, false);
    return false;
  }
  // The autostart folder may not exist yet, so it is created before the entry is written.
  fs::create_directories(paths.autostart_dir, ec);
  platform::WriteFileAtomically(entry, AutostartEntryText(paths.executable_path));
  WriteAutoBoot(ini, true);
  return true;
}

bool ReadAutorun() {
  return ReadAutorun(SystemAutostartPaths());
}

bool ToggleAutorun(bool autorun) {
  return ToggleAutorun(autorun, SystemAutostartPaths());
}

}  // namespace gamewindow
