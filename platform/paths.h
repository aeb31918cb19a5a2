#pragma once
// Where the program lives and where the user's desktop is.
// Paths are UTF-8 with "/" separators.

#include <string>

namespace platform {

// Full path of the running program (/proc/self/exe resolved); empty on failure.
std::string GetExecutablePath();

// Directory of the running program, without a trailing separator.
std::string GetExecutableDirectory();

// The user's desktop directory: XDG_DESKTOP_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else $HOME/Desktop.
// No trailing separator.
std::string GetDesktopDirectory();

}  // namespace platform
