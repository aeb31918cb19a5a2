#include "launcher/launcher_translucent_dlg.h"

#include <utility>

#include "launcher/launcher_standard_dlg.h"
#include "launcher/window_metrics.h"
#include "platform/keys.h"
#include "platform/shell.h"

namespace launcher {

CLauncherTranslucentDlg::CLauncherTranslucentDlg(LauncherHost& host, platform::CBitmap background,
                                                 platform::CDialog* parent)
    : CTranslucentDialog(kResourceId, std::move(background), parent), host_(host) {}

CLauncherTranslucentDlg::~CLauncherTranslucentDlg() = default;

std::unique_ptr<CStandardDialog> CLauncherTranslucentDlg::CreateCompanion() {
  auto companion = std::make_unique<CLauncherStandardDlg>(host_, this);
  companion->SetPartner(this);
  ModifyStyle(0, kWsMinimizeBox);
  return companion;
}

bool CLauncherTranslucentDlg::PreTranslateMessage(platform::Message& msg) {
  if (msg.message == platform::kWmKeyDown) {
    // Enter and Esc go on to ordinary dispatch: they never close the window.
    if (msg.key == platform::kVkReturn || msg.key == platform::kVkEscape) return false;
    if (msg.key >= platform::kVkF1 && msg.key <= platform::kVkF12) return true;
    if (platform::IsKeyPressed(platform::kVkControl) || platform::IsKeyPressed(platform::kVkShift))
      return true;
  }
  return IsDialogMessage(msg);
}

void CLauncherTranslucentDlg::OnWindowPosChanging(platform::WindowPosChange& change) {
  if (!change.show || !host_.GetAutorun()) return;
  // The companion has put the launcher into the tray; where the desktop has
  // none it shows both windows minimised instead.
  auto* companion = dynamic_cast<CLauncherStandardDlg*>(GetCompanion());
  if (!companion || companion->tray_icon_shown()) change.show = false;
}

}  // namespace launcher
