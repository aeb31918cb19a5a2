/*
 * Creates each launcher screen on its first run, keeps it in a unique_ptr, runs it modally and
 * returns its result; later runs reuse the same object. Each Run method stores the application in
 * app_, which DestroyScreens uses to detach the update dialog router. When there is no display, or
 * a needed factory or image is missing, CannotOpen logs the reason, shows a message box and
 * returns kScreenUnavailable instead of making the screen. The launcher window and the intro share
 * the one AppHost made by HostFor.
 */
#include "frontend/window_front_end.h"

#include <cstdio>

#include "app/launcher_app.h"
#include "config/launcher_config.h"
#include "flash/player_peer.h"
#include "launcher/html_view_peer.h"
#include "platform/message_box.h"
#include "zklib/log.h"

namespace frontend {

// The application as the launcher windows see it.
class WindowFrontEnd::AppHost : public launcher::LauncherHost {
 public:
  // Each override forwards to the LauncherApp held by reference, which must outlive the host.
  explicit AppHost(LauncherApp& app) : app_(app) {}
  const LauncherConfig& GetConfig() const override { return app_.GetConfig(); }
  uint8_t GetAutorun() const override { return app_.GetAutorun(); }
  void SetAutorun(uint8_t value) override { app_.SetAutorun(value); }
  void SetGameAddress(std::string address) override { app_.SetGameAddress(std::move(address)); }
  int EnterGame() override { return app_.EnterGame(); }
  int ShowLauncherWindow() override { return app_.ShowLauncherWindow(); }
  std::string GetProgramPath() const override { return app_.GetProgramPath(); }

 private:
  LauncherApp& app_;
};

WindowFrontEnd::WindowFrontEnd(bool has_display) : has_display_(has_display) {}

WindowFrontEnd::~WindowFrontEnd() {
  DestroyScreens();
}

void WindowFrontEnd::StartVersionCheck(LauncherApp& app) {
  // While a checker exists, further calls are ignored. It is kept until DestroyScreens, so
  // CheckVersion runs once per checker made.
  if (version_checker_) return;
  version_checker_ =
      std::make_unique<update::VersionChecker>(app, update::VersionCheckSettings::FromApp(app));
  version_checker_->CheckVersion();
}

int WindowFrontEnd::RunUpdateDialog(LauncherApp& app) {
  // Recorded even when the dialog cannot be opened, so DestroyScreens always has the application.
  app_ = &app;
  // Nobody could see its progress or answer its retry boxes.
  if (!has_display_)
    return CannotOpen("update dialog",
                      "The update dialog needs a graphical display (X11), and none can be "
                      "opened: check DISPLAY.");
  // The services and the dialog are made together once and reused; only the game address is
  // refreshed on every run.
  if (!update_dialog_) {
    update_services_ = std::make_unique<AppUpdateServices>(app, app.GetResources());
    update_dialog_ = std::make_unique<update::UpdateDlg>(*update_services_);
  }
  update_dialog_->SetGameAddress(app.GetGameAddress());
  // Answers of the update flow go to the dialog while it runs; later ones
  // (a retry still under way) are dropped.
  app.SetUpdateDialogRouter(update_dialog_.get());
  const int result = update_dialog_->DoModal();
  // Cleared as soon as DoModal returns, so answers arriving after the dialog has ended are not
  // routed to it.
  app.SetUpdateDialogRouter(nullptr);
  zklib::LogMessage(zklib::kLogInfo, "update dialog closed (%d), enter game: %s", result,
                    app.GetEnterGame() ? "yes" : "no");
  if (app.GetEnterGame())
    std::fprintf(stderr, "launcher: game start prepared (cache %s, content %s)\n",
                 app.GetCacheDirectory().c_str(), app.GetContentAddress().c_str());
  return result;
}

int WindowFrontEnd::RunGameWindow(LauncherApp& app) {
  app_ = &app;
  if (!has_display_)
    return CannotOpen("game window",
                      "The game window needs a graphical display (X11), and none can be "
                      "opened: check DISPLAY.");
  // The values it shows are final once the update dialog has ended.
  if (!game_window_) {
    // The cache clearer is copied in only when the window is first made, so SetPageCacheClearer
    // must come before the first RunGameWindow.
    gamewindow::GameWindowServices services = gamewindow::SystemGameWindowServices(app.GetConfig());
    services.clear_page_caches = clear_page_caches_;
    game_window_ = std::make_unique<gamewindow::CGameDialog>(
        app.GetConfig(), app.GetCacheDirectory(), app.GetFlashVars(), std::move(services));
  }
  std::fprintf(stderr, "launcher: game window opens\n");
  const int result = game_window_->DoModal();
  zklib::LogMessage(zklib::kLogInfo, "game window closed (%d)", result);
  return result;
}

int WindowFrontEnd::CannotOpen(const char* screen, const char* why) {
  zklib::LogMessage(zklib::kLogError, "%s: %s", screen, why);
  platform::MessageBox(why, LauncherConfig::kStartupCaption);
  return kScreenUnavailable;
}

int WindowFrontEnd::RunLauncherWindow(LauncherApp& app) {
  app_ = &app;
  // Here the display check sits inside the creation branch, unlike in the update dialog and game
  // window. Once made, the launcher window is reused without checking again.
  if (!launcher_window_) {
    // Nothing would ever end a launcher window nobody can see or click.
    if (!has_display_)
      return CannotOpen("launcher window",
                        "The launcher window needs a graphical display (X11), and none can be "
                        "opened: check DISPLAY.");
    bool has_pages = false;
    // Any link of type 4 sets has_pages. For example, links of types 1, 2 and 4 give true, and
    // without an HTML view factory the window is refused.
    for (const LinkRecord& link : app.GetConfig().settings().links) has_pages |= link.type == 4;
    if (has_pages && !launcher::GetHtmlViewFactory())
      return CannotOpen("launcher window",
                        "The launcher's web pages need WebKitGTK 4.1 (libwebkit2gtk-4.1-0), "
                        "which cannot be used here.");
    // A clone of the main image is moved into the dialog. A null clone refuses the window.
    platform::CBitmap background = app.GetMainImage().Clone();
    if (background.IsNull())
      return CannotOpen("launcher window", "The launcher skin \"config/main1.png\" is missing.");
    launcher_window_ =
        std::make_unique<launcher::CLauncherTranslucentDlg>(HostFor(app), std::move(background));
  }
  const int result = launcher_window_->DoModal();
  zklib::LogMessage(zklib::kLogInfo, "launcher window closed (%d)", result);
  return result;
}

launcher::LauncherHost& WindowFrontEnd::HostFor(LauncherApp& app) {
  // The host is made once, with the first application passed in. Later calls return that same host
  // even when given a different LauncherApp.
  if (!launcher_host_) launcher_host_ = std::make_unique<AppHost>(app);
  return *launcher_host_;
}

int WindowFrontEnd::RunFlashDialog(LauncherApp& app) {
  app_ = &app;
  if (!flash_dialog_) {
    // A full-screen window whose white is transparent: without a screen or a
    // player nobody could see or end it.
    if (!has_display_)
      return CannotOpen("intro",
                        "The intro movie needs a graphical display (X11), and none can "
                        "be opened: check DISPLAY.");
    // A display alone is not enough: with no player factory installed, the intro is refused.
    if (!flash::GetPlayerFactory())
      return CannotOpen("intro",
                        "The intro movie needs the movie player, which is not "
                        "installed.");
    flash_dialog_ = std::make_unique<launcher::CFlashDialog>(HostFor(app));
  }
  const int result = flash_dialog_->DoModal();
  zklib::LogMessage(zklib::kLogInfo, "intro closed (%d)", result);
  return result;
}

void WindowFrontEnd::QuitAllScreens() {
  // Only screens still inside DoModal are ended, with the cancel command; the others are left as
  // they are.
  if (flash_dialog_ && flash_dialog_->IsModal())
    flash_dialog_->EndDialog(platform::kIdCancelCommand);
  if (launcher_window_ && launcher_window_->IsModal())
    launcher_window_->EndDialog(platform::kIdCancelCommand);
  if (game_window_ && game_window_->IsModal()) game_window_->EndDialog(platform::kIdCancelCommand);
  if (update_dialog_ && update_dialog_->IsModal())
    update_dialog_->EndDialog(platform::kIdCancelCommand);
}

void WindowFrontEnd::DestroyScreens() {
  // The order matters. The router is cleared on the application before the update dialog is
  // destroyed, so the application keeps no pointer to it. The dialog goes before the services it
  // refers to. The host is reset last, after both dialogs that were given a reference to it.
  flash_dialog_.reset();
  game_window_.reset();
  if (update_dialog_) {
    if (app_) app_->SetUpdateDialogRouter(nullptr);
    update_dialog_.reset();
    update_services_.reset();
  }
  version_checker_.reset();  // unregisters itself
  launcher_window_.reset();
  launcher_host_.reset();
}

}  // namespace frontend
