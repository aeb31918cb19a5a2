#include "flash/gtk/session_bus.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "platform/engine_environment.h"

namespace flash::gtk {

bool SessionBusUnreachable(const char* address, const std::string& runtime_dir) {
  if (address) return false;
  // GLib's own order: the runtime folder's socket, then dbus-launch.
  const std::string socket = runtime_dir + "/bus";
  GStatBuf info;
  if (g_stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return false;
  gchar* launcher = g_find_program_in_path("dbus-launch");
  const bool found = launcher != nullptr;
  g_free(launcher);
  return !found;
}

void AvoidSessionBusAutolaunch() {
  if (!SessionBusUnreachable(g_getenv("DBUS_SESSION_BUS_ADDRESS"), g_get_user_runtime_dir())) {
    return;
  }
  // No transport of that name: the look-up answers it, connecting fails.
  platform::SetEngineVariable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace flash::gtk
