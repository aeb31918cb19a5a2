#include "frontend/install.h"

#include <memory>

#include "app/launcher_app.h"
#include "frontend/window_front_end.h"
#include "zklib/log.h"

#ifdef LAUNCHER_WITH_GTK
#include "platform/gtk/gtk_backend.h"
#endif
#ifdef LAUNCHER_WITH_PLAYER
#include "flash/gtk/install_player.h"
#endif

namespace frontend {

bool InstallFrontEnd(LauncherApp& app, int* argc, char*** argv) {
  bool gtk = false;
#ifdef LAUNCHER_WITH_GTK
  gtk = platform::gtk::Install(argc, argv);
#ifdef LAUNCHER_WITH_PLAYER
  if (gtk) flash::gtk::InstallPlayerFactory();
#endif
#else
  (void)argc;
  (void)argv;
#endif
  zklib::LogMessage(zklib::kLogInfo, "window backend: %s", gtk ? "GTK" : "display-free");
  app.SetFrontEnd(std::make_unique<WindowFrontEnd>(gtk));
  return gtk;
}

}  // namespace frontend
