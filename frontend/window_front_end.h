#pragma once
// The launcher's windowing front end: creates each screen on first use,
// runs it modally and keeps it until DestroyScreens(); starts and keeps the
// launcher's own version check.
//
// A screen that cannot be made (no display for the launcher window, no web
// view for its pages) is reported with a start-up failure box and its run
// returns kScreenUnavailable, so that the program ends with a failure
// status.
//
// Thread: user-interface thread only.

#include <functional>
#include <memory>

#include "app/front_end.h"
#include "frontend/app_update_services.h"
#include "gamewindow/game_dialog.h"
#include "launcher/flash_dialog.h"
#include "launcher/launcher_translucent_dlg.h"
#include "update/update_dlg.h"
#include "update/version_checker.h"

namespace frontend {

class WindowFrontEnd : public LauncherFrontEnd {
 public:
  // `has_display`: windows reach a screen (the GTK backend is installed);
  // without one only the screens that end by themselves can run.
  explicit WindowFrontEnd(bool has_display = true);
  // What the game window's cache clearing also empties: the launcher
  // pages' web caches (set by the GTK installation).
  void SetPageCacheClearer(std::function<void()> clear) { clear_page_caches_ = std::move(clear); }
  ~WindowFrontEnd() override;

  void StartVersionCheck(LauncherApp& app) override;
  int RunUpdateDialog(LauncherApp& app) override;
  int RunGameWindow(LauncherApp& app) override;
  int RunLauncherWindow(LauncherApp& app) override;
  int RunFlashDialog(LauncherApp& app) override;
  void QuitAllScreens() override;
  void DestroyScreens() override;

  // For tests.
  update::UpdateDlg* update_dialog() const { return update_dialog_.get(); }
  update::VersionChecker* version_checker() const { return version_checker_.get(); }
  gamewindow::CGameDialog* game_window() const { return game_window_.get(); }
  launcher::CLauncherTranslucentDlg* launcher_window() const { return launcher_window_.get(); }
  launcher::CFlashDialog* flash_dialog() const { return flash_dialog_.get(); }

 private:
  class AppHost;

  // A first screen that cannot be made: the start-up failure box.
  int CannotOpen(const char* screen, const char* why);
  launcher::LauncherHost& HostFor(LauncherApp& app);

  const bool has_display_;
  std::function<void()> clear_page_caches_;
  LauncherApp* app_ = nullptr;
  std::unique_ptr<AppHost> launcher_host_;
  std::unique_ptr<launcher::CLauncherTranslucentDlg> launcher_window_;
  std::unique_ptr<launcher::CFlashDialog> flash_dialog_;
  std::unique_ptr<AppUpdateServices> update_services_;
  std::unique_ptr<update::UpdateDlg> update_dialog_;
  std::unique_ptr<update::VersionChecker> version_checker_;
  std::unique_ptr<gamewindow::CGameDialog> game_window_;
};

}  // namespace frontend
