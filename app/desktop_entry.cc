/*
 * Creates a desktop entry that starts the launcher, unless a suitable one already exists.
 * EnsureDesktopEntry first compares the program's folder with the desktop folder. It then scans
 * the desktop folder's ".desktop" files through FindDesktopEntryTo and ReadEntryProgram, comparing
 * each Exec program with the launcher path. If none matches, it writes the text from
 * DesktopEntryText under the name from DesktopEntryFileName and can mark the file trusted through
 * GIO metadata. ApplyDesktopIntegration runs this only when BoLihk is set and logs the outcome.
 */
#include "app/desktop_entry.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "config/config_records.h"
#include "platform/desktop_file.h"
#include "zklib/log.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr char kEntryExtension[] = ".desktop";
constexpr char kEntryGroup[] = "Desktop Entry";
// The entries looked at when searching for an existing one.
constexpr int kMaxEntriesSearched = 1001;
// Desktop entries are a few hundred bytes; anything far larger is not one.
constexpr off_t kMaxEntrySize = 1 << 20;

// Deleters that let unique_ptr release GLib and GIO allocations with the free function matching
// each allocator.
struct GKeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

// A lone "/" is kept so the root never becomes empty: "/home/u/Desktop//" gives "/home/u/Desktop",
// and "/" stays "/".
std::string_view TrimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// "/opt/x/run" gives "/opt/x", "/run" gives "/", and "run" with no slash gives ".".
std::string_view DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// stem() drops only the last extension, so "/opt/game/Launcher.bin" gives "Launcher"; an empty
// stem falls back to "launcher".
std::string DisplayName(std::string_view initname, std::string_view program_path) {
  if (!initname.empty()) return std::string(initname);
  std::string stem = fs::path(std::string(program_path)).stem().string();
  return stem.empty() ? std::string("launcher") : stem;
}

// Where GNOME's desktop (metadata::trusted) and Xfce's (the checksum of the
// trusted content) keep their "allow launching" mark. Both live in the
// desktop's metadata store; without one (no GVfs) nothing is marked and the
// file manager asks the user once.
void MarkTrusted(const std::string& path, std::string_view text) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<gchar, GFree> checksum(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
  // The attributes are set in order and the first failure stops the loop, so the checksum
  // attribute is never tried once the first mark fails. The checksum covers the same text that was
  // written to the file.
  const std::pair<const char*, const char*> marks[] = {
      {"metadata::trusted", "true"},
      {"metadata::xfce-exe-checksum", checksum.get()},
  };
  for (const auto& [attribute, value] : marks) {
    GError* error = nullptr;
    if (!g_file_set_attribute_string(file.get(), attribute, value, G_FILE_QUERY_INFO_NONE, nullptr,
                                     &error)) {
      zklib::LogMessage(zklib::kLogInfo, "desktop entry %s not marked trusted: %s", path.c_str(),
                        error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
  }
}

}  // namespace

std::string DesktopEntryFileName(std::string_view initname, std::string_view program_path) {
  std::string name = DisplayName(initname, program_path);
  for (char& c : name)
    if (c == '/') c = '_';
  return name + kEntryExtension;
}

std::string DesktopEntryText(std::string_view initname, std::string_view program_path) {
  std::string text = "[Desktop Entry]\nVersion=1.0\nType=Application\n";
  text += "Name=" + platform::EscapeDesktopValue(DisplayName(initname, program_path)) + "\n";
  text += "Exec=" + platform::QuoteExecArgument(program_path) + "\n";
  text += std::string("Icon=") + platform::kApplicationIconName + "\n";
  text += "Terminal=false\n";
  return text;
}

// The stat checks run before any read: a non-regular file, or one over 1 MiB, returns nothing
// without being loaded.
std::optional<std::string> ReadEntryProgram(const std::string& entry_path) {
  struct stat info {};
  if (::stat(entry_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > kMaxEntrySize)
    return std::nullopt;
  std::unique_ptr<GKeyFile, GKeyFileFree> file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entry_path.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  // The value with the key file's escapes undone.
  std::unique_ptr<gchar, GFree> exec(
      g_key_file_get_string(file.get(), kEntryGroup, "Exec", nullptr));
  if (!exec) return std::nullopt;
  // The Exec quoting is the shell's double quoting (\" \` \$ \\).
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr)) return std::nullopt;
  std::unique_ptr<gchar*, GStrvFree> args(argv);
  std::string program = args.get()[0];
  // A literal "%" is written "%%" (field codes).
  for (size_t at = 0; (at = program.find("%%", at)) != std::string::npos; ++at)
    program.erase(at, 1);
  return program;
}

std::optional<std::string> FindDesktopEntryTo(std::string_view program_path,
                                              const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  int searched = 0;
  // increment(ec) reports errors through ec instead of throwing; an unreadable folder sets ec in
  // the constructor, so the loop never runs.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != kEntryExtension) continue;
    // Only ".desktop" files count, and the check fires on the 1002nd, so at most 1001 are read.
    if (++searched > kMaxEntriesSearched) break;
    const std::optional<std::string> program = ReadEntryProgram(path.string());
    // Plain string equality with no path normalisation: "/a//b" does not match "/a/b".
    if (program && *program == program_path) return path.string();
  }
  return std::nullopt;
}

DesktopEntryResult EnsureDesktopEntry(const DesktopEntryPlace& place, std::string_view initname,
                                      bool mark_trusted) {
  const std::string_view desktop = TrimTrailingSlashes(place.desktop_dir);
  // Exact comparison, letter case included.
  if (TrimTrailingSlashes(DirectoryOf(place.program_path)) == desktop)
    return DesktopEntryResult::kRunsFromDesktop;
  std::error_code ec;
  // A desktop without its folder shows no icons: no folder is made for it.
  if (desktop.empty() || !fs::is_directory(fs::path(std::string(desktop)), ec))
    return DesktopEntryResult::kFailed;
  const std::string dir(desktop);
  if (FindDesktopEntryTo(place.program_path, dir)) return DesktopEntryResult::kExists;

  // A file of the same name that starts something else is replaced.
  const std::string path = dir + "/" + DesktopEntryFileName(initname, place.program_path);
  const std::string text = DesktopEntryText(initname, place.program_path);
  // Desktops launch only executable entries.
  if (!platform::WriteFileAtomically(path, text, 0755)) return DesktopEntryResult::kFailed;
  // A failed trust mark is only logged inside MarkTrusted; the result is still kCreated.
  if (mark_trusted) MarkTrusted(path, text);
  return DesktopEntryResult::kCreated;
}

void ApplyDesktopIntegration(const ConfigSettings& settings, const DesktopEntryPlace& place) {
  if (settings.BoRegedit)
    zklib::LogMessage(zklib::kLogInfo,
                      "browser emulation: nothing to set, the installed web engine is used");
  if (!settings.BoLihk) return;
  // mark_trusted takes its default here, so entries made at start-up are always marked.
  switch (EnsureDesktopEntry(place, settings.initname)) {
    case DesktopEntryResult::kRunsFromDesktop:
      zklib::LogMessage(zklib::kLogInfo, "desktop entry: the launcher runs from the desktop");
      break;
    // An existing entry is the normal case after the first start and is not logged.
    case DesktopEntryResult::kExists:
      break;
    case DesktopEntryResult::kCreated:
      zklib::LogMessage(zklib::kLogInfo, "desktop entry made in %s", place.desktop_dir.c_str());
      break;
    case DesktopEntryResult::kFailed:
      zklib::LogMessage(zklib::kLogError, "desktop entry not made in %s",
                        place.desktop_dir.c_str());
      break;
  }
}

}  // namespace app
