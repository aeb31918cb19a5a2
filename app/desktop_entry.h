#pragma once
// The desktop shortcut: a desktop entry ("<name>.desktop", Type=Application)
// in the user's desktop folder that starts this launcher. Made at start-up
// when `BoLihk` is set, unless the launcher runs from the desktop folder
// itself or an entry there already starts it (under any file name). The
// browser emulation setting (`BoRegedit`) has nothing to do here: the html
// areas always use the installed web engine.
//
// Failures are not reported to the user; start-up goes on.
//
// Thread: user-interface thread, during start-up.

#include <optional>
#include <string>
#include <string_view>

struct ConfigSettings;

namespace app {

// The entry's file name: `initname`, or the program's file name without its
// extension when `initname` is empty, followed by ".desktop". A "/" in the
// name would lead out of the desktop folder and becomes "_".
std::string DesktopEntryFileName(std::string_view initname, std::string_view program_path);

// The entry text: Name = `initname` or the program's name, Exec = the
// quoted program path, the application's icon.
std::string DesktopEntryText(std::string_view initname, std::string_view program_path);

// The program the entry at `entry_path` starts: the first word of its Exec
// line, unquoted. Nothing when the file is no readable desktop entry.
std::optional<std::string> ReadEntryProgram(const std::string& entry_path);

// The path of a "*.desktop" file in `dir` whose Exec program is exactly
// `program_path` (at most 1001 entries are looked at).
std::optional<std::string> FindDesktopEntryTo(std::string_view program_path,
                                              const std::string& dir);

enum class DesktopEntryResult {
  kRunsFromDesktop,  // the program lies in the desktop folder: none made
  kExists,           // an entry already starts the program
  kCreated,
  kFailed,  // no desktop folder, or the file could not be written
};

// Where the entry goes and what it starts.
struct DesktopEntryPlace {
  std::string program_path;  // full path of the launcher
  std::string desktop_dir;   // the user's desktop folder
};

// Makes the entry unless one exists. The new file is executable and, where
// the desktop's file manager keeps such a mark (GNOME, Xfce), marked
// trusted; `mark_trusted` false leaves that step out.
DesktopEntryResult EnsureDesktopEntry(const DesktopEntryPlace& place, std::string_view initname,
                                      bool mark_trusted = true);

// Start-up step: the desktop entry when `BoLihk` is set; `BoRegedit` is
// only logged.
void ApplyDesktopIntegration(const ConfigSettings& settings, const DesktopEntryPlace& place);

}  // namespace app
