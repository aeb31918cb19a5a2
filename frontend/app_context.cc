#include "frontend/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "flash/player_peer.h"
#include "frontend/window_front_end.h"
#include "platform/engine_environment.h"
#include "zklib/log.h"

#ifdef LAUNCHER_WITH_GTK
#include "platform/gtk/gtk_backend.h"
#endif
#ifdef LAUNCHER_WITH_PLAYER
#include "flash/gtk/install_player.h"
#endif
#ifdef LAUNCHER_WITH_HTML_VIEW
#include "launcher/gtk/install_html_view.h"
#include "launcher/html_view_peer.h"
#endif

namespace frontend {
namespace {

int32_t StandardErrorSink(int level, const char* text, int length) {
  std::fprintf(stderr, "[%d] %.*s\n", level, length, text);
  return length;
}

}  // namespace

AppContext::LogSink::LogSink() {
  const char* log = std::getenv("LAUNCHER_LOG");
  if (log && *log && std::string(log) != "0") {
    zklib::SetLogSink(&StandardErrorSink);
    installed_ = true;
  }
}

AppContext::LogSink::~LogSink() {
  if (installed_) zklib::SetLogSink(nullptr);
}

AppContext::Windowing::Windowing(int* argc, char*** argv) {
#ifdef LAUNCHER_WITH_GTK
  // Read when GTK opens the display and when WebKit makes its first object,
  // so set before either. Both our web views draw in software (hardware
  // acceleration policy never): WebKit's DMABuf renderer, which hands the
  // web process's frames over as GPU buffers, is not needed, and without it
  // the movie's first call comes sooner.
  platform::SetEngineVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // Nothing in this program draws with GL: GTK need not probe the X
  // server's GL visuals at display open (tens of milliseconds on an X
  // server where no GTK program has run yet). WebKit still loads the GL
  // libraries when it makes its first view.
  platform::SetEngineVariable("GDK_GL", "disable");
  // The display's set-up is most of a start's cost before the first screen:
  // its two ends are logged for the start-up benchmark's breakdown.
  zklib::LogMessage(zklib::kLogInfo, "window backend: opening the display");
  gtk_ = platform::gtk::Install(argc, argv);
  zklib::LogMessage(zklib::kLogInfo, "window backend: display %s", gtk_ ? "open" : "not opened");
#ifdef LAUNCHER_WITH_HTML_VIEW
  if (gtk_) {
    html_view_ = launcher::gtk::InstallHtmlViewFactory();
    if (!html_view_)
      zklib::LogMessage(zklib::kLogError, "launcher pages: the web engine cannot be used");
  }
#endif
#else
  (void)argc;
  (void)argv;
#endif
  zklib::LogMessage(zklib::kLogInfo, "window backend: %s", gtk_ ? "GTK" : "display-free");
}

void AppContext::Windowing::InstallPlayer(const LauncherConfig* package) {
#ifdef LAUNCHER_WITH_PLAYER
  if (gtk_) {
    flash::gtk::InstallPlayerFactory(package);
    player_ = true;
  }
#else
  (void)package;
#endif
}

AppContext::Windowing::~Windowing() {
  if (player_) flash::SetPlayerFactory({});
#ifdef LAUNCHER_WITH_HTML_VIEW
  if (html_view_) launcher::SetHtmlViewFactory({});
#endif
}

AppContext::AppContext(int* argc, char*** argv)
    : windowing_(argc, argv),
      resources_(http_),
      app_(LauncherApp::Uses{http_, resources_, {}, {}, {}}) {
  // The player's files may come from the package start-up opens into the
  // application's configuration; the factory looks them up when first needed.
  windowing_.InstallPlayer(&app_.GetConfig());
  // The movie's sockets reach the file server as WebSockets from the
  // player's page.
  if (windowing_.has_player()) resources_.SetWebSocketOrigin(flash::kPlayerOrigin);

  std::function<void()> clear_page_caches;
#ifdef LAUNCHER_WITH_HTML_VIEW
  if (launcher::GetHtmlViewFactory())
    clear_page_caches = [] { launcher::gtk::ClearHtmlViewCaches(); };
#endif
  auto front_end = std::make_unique<WindowFrontEnd>(windowing_.has_display());
  front_end->SetPageCacheClearer(std::move(clear_page_caches));
  app_.SetFrontEnd(std::move(front_end));
}

AppContext::~AppContext() = default;

}  // namespace frontend
