#pragma once
// The player's web process extension (extension/player_extension.cc): built
// into the launcher and written out as a file when the player's web context
// is made, since WebKit loads extensions from a folder. No toolkit calls
// (GLib only).

#include <string>
#include <string_view>

namespace flash::gtk {

// The extension module's bytes as built into this program; empty in builds
// without it (sanitizer builds: WebKit's processes carry no sanitizer
// runtime to load it with).
std::string_view BuiltInWebExtension();

// Makes sure `module` is the one file of a folder of its own under `base`
// (named after its contents, so that launchers of other versions keep
// theirs) and returns that folder, for webkit_web_context_set_web_extensions
// _directory. A file already there with other bytes (damaged, or left half
// written) is replaced. Empty when `module` is empty or the file cannot be
// written: the player then works without the extension.
//
// Thread: any; the folder is written with the user's own permissions only.
std::string InstallWebExtension(const std::string& base, std::string_view module);

}  // namespace flash::gtk
