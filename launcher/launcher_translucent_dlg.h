#pragma once
// CLauncherTranslucentDlg: the launcher's main window — the skin background
// "config/main1.png" with per-pixel alpha — with CLauncherStandardDlg as its
// companion. Enter and Esc never close it; function keys and keys with Ctrl
// or Shift held that reach it are swallowed. In auto-start mode it never
// shows itself: the companion puts the launcher into the tray.
//
// Thread: user-interface thread only.

#include <memory>

#include "launcher/launcher_host.h"
#include "launcher/translucent_dialog.h"

namespace launcher {

class CLauncherTranslucentDlg : public CTranslucentDialog {
 public:
  static constexpr int kResourceId = 129;

  CLauncherTranslucentDlg(LauncherHost& host, platform::CBitmap background,
                          platform::CDialog* parent = nullptr);
  ~CLauncherTranslucentDlg() override;

  bool PreTranslateMessage(platform::Message& msg) override;
  void OnWindowPosChanging(platform::WindowPosChange& change) override;

 protected:
  std::unique_ptr<CStandardDialog> CreateCompanion() override;
  void InitWidgets() override {}

 private:
  LauncherHost& host_;
};

}  // namespace launcher
