#pragma once
// CLauncherStandardDlg: the launcher window's companion. It turns the link
// records into controls over the skin — image buttons (web address,
// minimise, close) and html areas showing the operator's pages — and takes
// the game address from the first html area: a navigation to an address
// that carries the `gameheader` marker hands it to the application, closes
// the launcher pair and enters the game (at most once per run). It also owns
// the launcher's tray icon in auto-start mode.
//
// Thread: user-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_host.h"
#include "launcher/standard_dialog.h"
#include "launcher/web_browser.h"
#include "platform/font.h"
#include "widgets/skin_button.h"

namespace launcher {

class CLauncherStandardDlg : public CStandardDialog, public WebBrowserEventSink {
 public:
  static constexpr int kResourceId = 102;
  // Pure green is transparent.
  static constexpr platform::Color kKeyColor = platform::RGB(0, 255, 0);
  static constexpr int kFirstButtonId = 200;  // + link type
  static constexpr int kFirstHtmlAreaId = 150;
  static constexpr int kMinimizeCommand = 202;
  static constexpr int kCloseCommand = 203;
  static constexpr platform::Color kWaitingTextColor = 0x777777;
  static constexpr int kWaitingTextHeight = 48;

  CLauncherStandardDlg(LauncherHost& host, platform::CDialog* parent);
  ~CLauncherStandardDlg() override;
  CLauncherStandardDlg(const CLauncherStandardDlg&) = delete;
  CLauncherStandardDlg& operator=(const CLauncherStandardDlg&) = delete;

  bool OnInitDialog() override;
  void ReleaseContent() override;
  // F5: every html area to each configured page in turn.
  void ReloadHtmlAreas();
  // Takes the game address from `address` when it carries the marker.
  void CheckGameAddress(const std::string& address, bool hide);
  // Hides both windows behind a tray icon (minimises both where the desktop
  // has no tray).
  void ShowTrayIcon();

  // ---- handlers ----
  bool OnCommand(int id) override;
  bool PreTranslateMessage(platform::Message& msg) override;
  void OnWindowPosChanging(platform::WindowPosChange& change) override;
  int OnTrayNotify(unsigned icon_id, unsigned mouse_message) override;
  void OnPaint(platform::CDC& dc) override;
  void OnDestroy() override;
  void OnBeforeNavigate(int control_id, const std::string& address) override;
  void OnDocumentComplete(int control_id, const std::string& address) override;

  // For tests.
  const std::vector<std::unique_ptr<widgets::CxSkinButton>>& buttons() const { return buttons_; }
  const std::vector<std::unique_ptr<CWebBrowserEx>>& html_areas() const { return html_areas_; }
  int document_count() const { return document_count_; }
  bool first_page_shown() const { return first_page_shown_; }
  bool game_entered() const { return game_entered_; }
  bool tray_icon_shown() const { return tray_icon_; }

 private:
  // Builds buttons and html areas from the link records; stops at the first
  // record whose control cannot be made.
  void BuildControls();
  std::string QuestionCaption() const;
  // Both windows of the pair.
  void ShowPair(int command);
  void RemoveTrayIcon();

  LauncherHost& host_;
  std::vector<std::unique_ptr<widgets::CxSkinButton>> buttons_;
  std::vector<std::unique_ptr<CWebBrowserEx>> html_areas_;
  int document_count_ = 0;
  bool first_page_shown_ = false;
  bool game_entered_ = false;
  bool tray_icon_ = false;
  bool tray_fallback_ = false;  // no tray: minimised instead
  bool waiting_font_ = false;
  platform::CFont waiting_font_desc_;
  // Shared with posted tasks: false once this dialog is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace launcher
