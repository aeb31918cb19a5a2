#pragma once
// Writing freedesktop.org desktop entries (the log-in auto-start entry and
// the desktop shortcut): value escapes, Exec quoting, whole-file writes, and
// the icon the entries name.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// The themed icon standing for the application: windows, the tray icon and
// desktop entries.
inline constexpr char kApplicationIconName[] = "applications-games";

// The key file format's escapes for a string value: "\" as "\\", newline,
// tab and carriage return as "\n", "\t", "\r".
std::string EscapeDesktopValue(std::string_view text);

// One argument of an Exec line: in double quotes with " ` $ \ escaped by a
// backslash, "%" doubled (field codes), then the string escapes of the key
// file format applied on top (so a backslash in the quoted text is written
// twice, a newline as "\n").
std::string QuoteExecArgument(std::string_view argument);

// Writes `text` to `path` whole or not at all: a hidden temporary beside it
// (created with `mode`, less the umask), then renamed over the path. False,
// with nothing left behind, on any failure.
bool WriteFileAtomically(const std::string& path, std::string_view text, mode_t mode = 0644);

}  // namespace platform
