/*
 * Puts the extension module's bytes into this program's read-only data when the build names a
 * module file, and writes them out on demand to a folder named after their SHA-256 digest.
 * InstallWebExtension first asks HasContents whether the file there already holds exactly those
 * bytes, and writes only when it does not.
 */
#include "flash/gtk/web_extension.h"

#include <glib.h>

#include <cerrno>
#include <cstring>

#include "zklib/log.h"

#ifdef LAUNCHER_PLAYER_EXTENSION_FILE
// The module, as the build made it, in this program's read-only data.
extern "C" const unsigned char launcher_player_extension_start[];
extern "C" const unsigned char launcher_player_extension_end[];
// Two hidden labels bracket the included file, so the module's size is simply the distance between
// them; .previous returns assembly to the section that was active before.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global launcher_player_extension_start\n"
    ".hidden launcher_player_extension_start\n"
    "launcher_player_extension_start:\n"
    ".incbin \"" LAUNCHER_PLAYER_EXTENSION_FILE
    "\"\n"
    ".global launcher_player_extension_end\n"
    ".hidden launcher_player_extension_end\n"
    "launcher_player_extension_end:\n"
    ".previous\n");
#endif

namespace flash::gtk {
namespace {

constexpr char kModuleName[] = "player-extension.so";

// False when the file cannot be read or differs from `module` in size or in any byte.
bool HasContents(const std::string& path, std::string_view module) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return false;
  const bool same = size == module.size() && std::memcmp(data, module.data(), size) == 0;
  g_free(data);
  return same;
}

}  // namespace

std::string_view BuiltInWebExtension() {
#ifdef LAUNCHER_PLAYER_EXTENSION_FILE
  return {reinterpret_cast<const char*>(launcher_player_extension_start),
          static_cast<size_t>(launcher_player_extension_end - launcher_player_extension_start)};
#else
  return {};
#endif
}

std::string InstallWebExtension(const std::string& base, std::string_view module) {
  if (module.empty()) return {};
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(module.data()), module.size());
  // Only the first 16 of the digest's hex characters name the folder.
  const std::string dir = base + "/extension-" + std::string(digest, 16);
  g_free(digest);
  const std::string path = dir + "/" + kModuleName;
  if (HasContents(path, module)) return dir;
  // WebKit loads every module of the folder: nothing else goes in it, and
  // the file appears whole (written aside, then renamed).
  GError* error = nullptr;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 ||
      !g_file_set_contents_full(path.c_str(), module.data(), static_cast<gssize>(module.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    // When the folder cannot be made there is no GError, so errno gives the reason.
    zklib::LogMessage(zklib::kLogError, "player: cannot write %s: %s", path.c_str(),
                      error ? error->message : g_strerror(errno));
    if (error) g_error_free(error);
    return {};
  }
  return dir;
}

}  // namespace flash::gtk
