#pragma once
// The launcher's windowing front end: creates each screen on first use,
// runs it modally and keeps it until DestroyScreens(); starts and keeps the
// launcher's own version check.
//
// This build has the update dialog and the game window. The two launcher
// windows are not part of it yet: asking for one logs a clear line and
// returns 0, so start-up ends through the exit sequence.
//
// Thread: user-interface thread only.

#include <memory>

#include "app/front_end.h"
#include "frontend/app_update_services.h"
#include "gamewindow/game_dialog.h"
#include "update/update_dlg.h"
#include "update/version_checker.h"

namespace frontend {

class WindowFrontEnd : public LauncherFrontEnd {
 public:
  WindowFrontEnd();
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

 private:
  // A screen this build does not have: says so and returns 0.
  int Unavailable(const char* screen);

  LauncherApp* app_ = nullptr;
  std::unique_ptr<AppUpdateServices> update_services_;
  std::unique_ptr<update::UpdateDlg> update_dialog_;
  std::unique_ptr<update::VersionChecker> version_checker_;
  std::unique_ptr<gamewindow::CGameDialog> game_window_;
};

}  // namespace frontend
