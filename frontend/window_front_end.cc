#include "frontend/window_front_end.h"

#include <cstdio>

#include "app/launcher_app.h"
#include "zklib/log.h"

namespace frontend {

WindowFrontEnd::WindowFrontEnd() = default;

WindowFrontEnd::~WindowFrontEnd() {
  DestroyScreens();
}

void WindowFrontEnd::StartVersionCheck(LauncherApp& app) {
  if (version_checker_) return;
  version_checker_ =
      std::make_unique<update::VersionChecker>(app, update::VersionCheckSettings::FromApp(app));
  version_checker_->CheckVersion();
}

int WindowFrontEnd::RunUpdateDialog(LauncherApp& app) {
  app_ = &app;
  if (!update_dialog_) {
    update_services_ = std::make_unique<AppUpdateServices>(app);
    update_dialog_ = std::make_unique<update::UpdateDlg>(*update_services_);
  }
  update_dialog_->SetGameAddress(app.GetGameAddress());
  // Answers of the update flow go to the dialog while it runs; afterwards
  // the file server's data thread dispatches, and nothing of it may reach
  // a window object.
  app.SetUpdateDialogRouter(update_dialog_.get());
  const int result = update_dialog_->DoModal();
  app.SetUpdateDialogRouter(nullptr);
  zklib::LogMessage(zklib::kLogInfo, "update dialog closed (%d), enter game: %s", result,
                    app.GetEnterGame() ? "yes" : "no");
  if (app.GetEnterGame())
    std::fprintf(stderr, "launcher: game start prepared (cache %s, content %s)\n",
                 app.GetCacheDirectory().c_str(), app.GetContentAddress().c_str());
  return result;
}

int WindowFrontEnd::Unavailable(const char* screen) {
  std::fprintf(stderr, "launcher: %s not available in this build\n", screen);
  zklib::LogMessage(zklib::kLogInfo, "%s not available in this build", screen);
  return 0;
}

int WindowFrontEnd::RunGameWindow(LauncherApp& app) {
  app_ = &app;
  // The values it shows are final once the update dialog has ended.
  if (!game_window_) {
    game_window_ = std::make_unique<gamewindow::CGameDialog>(
        app.GetConfig(), app.GetCacheDirectory(), app.GetFlashVars(),
        gamewindow::SystemGameWindowServices(app.GetConfig()));
  }
  std::fprintf(stderr, "launcher: game window opens\n");
  const int result = game_window_->DoModal();
  zklib::LogMessage(zklib::kLogInfo, "game window closed (%d)", result);
  return result;
}

int WindowFrontEnd::RunLauncherWindow(LauncherApp& /*app*/) {
  return Unavailable("translucent launcher window");
}

int WindowFrontEnd::RunFlashDialog(LauncherApp& /*app*/) {
  return Unavailable("launcher movie dialog");
}

void WindowFrontEnd::QuitAllScreens() {
  if (game_window_ && game_window_->IsModal()) game_window_->EndDialog(platform::kIdCancelCommand);
  if (update_dialog_ && update_dialog_->IsModal())
    update_dialog_->EndDialog(platform::kIdCancelCommand);
}

void WindowFrontEnd::DestroyScreens() {
  game_window_.reset();
  if (update_dialog_) {
    if (app_) app_->SetUpdateDialogRouter(nullptr);
    update_dialog_.reset();
    update_services_.reset();
  }
  version_checker_.reset();  // unregisters itself
}

}  // namespace frontend
