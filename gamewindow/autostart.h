#pragma once
// The game window's auto-start choice. It lives in two places:
//  - an XDG autostart entry "<program name>.desktop" in
//    $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) that starts the
//    program with "/autorun" at log-in; it exists only while the choice is on;
//  - "config.ini", section "Setup", key "AutoBoot" ("1" or "0") beside the
//    program, read and written there whatever the current directory is (a
//    program started at log-in runs in the home directory). A program that
//    lies directly on the desktop keeps the file in the desktop's parent (the
//    user's home) instead, where its cache directory goes too.
// Failures to write either place are not reported: the choice still flips.
//
// Threads: user-interface thread (plain file I/O, no shared state).

#include <string>
#include <string_view>

#include "platform/desktop_file.h"

namespace gamewindow {

// Where the choice is read and written.
struct AutostartPaths {
  std::string executable_path;  // the program's full path; config.ini lies beside it
  std::string desktop_dir;      // the user's desktop folder
  std::string autostart_dir;    // the XDG autostart folder
};

// The running program's paths: /proc/self/exe, the desktop from
// platform::GetDesktopDirectory(), and $XDG_CONFIG_HOME/autostart
// (~/.config/autostart when unset or relative).
AutostartPaths SystemAutostartPaths();

// "config.ini" in `dir`, or in the desktop's parent when `dir` is the desktop
// folder itself (exact comparison, trailing separators ignored).
std::string ConfigIniPath(std::string_view dir, std::string_view desktop_dir);

// The entry's file name: the program's file name without directory and
// extension, followed by ".desktop".
std::string AutostartEntryName(std::string_view executable_path);

// The Exec argument quoting shared with the desktop shortcut.
using platform::QuoteExecArgument;

// The whole entry text for the program at `executable_path`.
std::string AutostartEntryText(std::string_view executable_path);

// True when "AutoBoot" in section "Setup" of the program's config.ini is 1
// or more (its leading number; 0 when the file or key is missing).
bool ReadAutorun(const AutostartPaths& paths);

// Flips the choice: with `autorun` set, removes the entry and writes
// AutoBoot=0; otherwise writes the entry (Exec = the quoted program path and
// " /autorun") and AutoBoot=1. Returns the new choice (!autorun) whatever
// the file system said.
bool ToggleAutorun(bool autorun, const AutostartPaths& paths);

// The same for the running program (SystemAutostartPaths()).
bool ReadAutorun();
bool ToggleAutorun(bool autorun);

}  // namespace gamewindow
