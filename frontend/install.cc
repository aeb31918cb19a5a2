/*
 * Installs the GTK backend and, only when a display opens, the player and web view factories. It
 * then gives the application a WindowFrontEnd that knows whether a display exists. Nothing here
 * removes the factories again.
 */
#include "frontend/install.h"

#include <functional>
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
#ifdef LAUNCHER_WITH_HTML_VIEW
#include "launcher/gtk/install_html_view.h"
#endif

namespace frontend {

bool InstallFrontEnd(LauncherApp& app, int* argc, char*** argv) {
  bool gtk = false;
  std::function<void()> clear_page_caches;
#ifdef LAUNCHER_WITH_GTK
  gtk = platform::gtk::Install(argc, argv);
#ifdef LAUNCHER_WITH_PLAYER
  // The factory reads the player files from the application's configuration, so that configuration
  // must outlive it.
  if (gtk) flash::gtk::InstallPlayerFactory(&app.GetConfig());
#endif
#ifdef LAUNCHER_WITH_HTML_VIEW
  if (gtk) {
    // Page cache clearing is wired only when the web view factory was installed. Otherwise the
    // clearer stays empty and the failure is logged.
    if (launcher::gtk::InstallHtmlViewFactory())
      clear_page_caches = [] { launcher::gtk::ClearHtmlViewCaches(); };
    else
      zklib::LogMessage(zklib::kLogError, "launcher pages: the web engine cannot be used");
  }
#endif
#else
  (void)argc;
  (void)argv;
#endif
  zklib::LogMessage(zklib::kLogInfo, "window backend: %s", gtk ? "GTK" : "display-free");
  auto front_end = std::make_unique<WindowFrontEnd>(gtk);
  front_end->SetPageCacheClearer(std::move(clear_page_caches));
  app.SetFrontEnd(std::move(front_end));
  return gtk;
}

}  // namespace frontend
