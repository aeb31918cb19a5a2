#pragma once
// CGameDialog: the window the game is played in. A borderless window that
// fills the work area, draws its own frame and title bar from pieces of
// "config/style.png", carries the title-bar buttons (one CxSkinButton per
// gamebutton record), a logo and the title text, and hosts the game movie's
// control (id 170) inside the frame. It does its own hit testing, moving by
// the title bar, minimum size and its three states (maximised, normal, full
// screen), and carries out the title-bar buttons, the settings menu, the
// keys it filters, the boss key, the tray icon, the close and restart
// questions, cache clearing, auto-start and the movie's commands.
//
// The movie-has-taken-over switch (movie command 3) hands closing and the
// function keys to the movie: afterwards a close request becomes
// ClientCallJs 1 and F1-F12 (except F8) are reported as ClientCallJs 6.
//
// The window runs modally (DoModal); ending it ends the game.
//
// Thread: user-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "flash/script_bridge.h"
#include "flash/shockwave_flash.h"
#include "gamewindow/frame_geometry.h"
#include "platform/bitmap.h"
#include "platform/dialog.h"
#include "platform/font.h"
#include "platform/static_bitmap.h"
#include "widgets/skin_button.h"

namespace gamewindow {

// What the window asks of the desktop besides its own window: the
// auto-start entry, the client information, the clock. The program uses
// SystemGameWindowServices(); tests script them.
struct GameWindowServices {
  // The auto-start setting as stored.
  std::function<bool()> read_autorun;
  // Flips the stored setting from `autorun`; returns the new value.
  std::function<bool(bool autorun)> toggle_autorun;
  // The hardware address as "xx-xx-xx-xx-xx-xx".
  std::function<std::string()> network_address;
  // The public address from the IP-echo page; nullopt on failure.
  std::function<std::optional<std::string>()> public_address;
  // Milliseconds, wrapping at 2^32 (platform::GetTickCount by default).
  std::function<uint32_t()> tick_count;
  // Empties the caches of the launcher pages' web engine (cache clearing);
  // none: only the movie player's.
  std::function<void()> clear_page_caches;
};

// The desktop's services for the settings of `config`.
GameWindowServices SystemGameWindowServices(const LauncherConfig& config);

class CGameDialog : public platform::CDialog,
                    public flash::FlashEventSink,
                    public flash::ClientCommands {
 public:
  static constexpr int kMovieId = 170;
  static constexpr int kLogoId = 300;
  static constexpr int kButtonIdBase = 180;  // + button type
  static constexpr int kMenuIdBase = 2034;   // + menu type
  static constexpr int kBossKeyId = 0x5520;  // Home, no modifiers
  static constexpr unsigned kFlashTimerId = 102;
  static constexpr unsigned kFlashPeriodMs = 1000;
  // Function-key reports to the movie: at most one per this many ms.
  static constexpr uint32_t kFunctionKeyIntervalMs = 200;

  // Button types with a fixed meaning.
  enum ButtonType {
    kLinkButton = 1,
    kCloseButton = 5,
    kMaximizeButton = 6,
    kMinimizeButton = 7,
    kTrayButton = 8,
    kRestoreButton = 10,
    kSettingsButton = 11,
    kMovieLinkButton = 12,
    kPromoButton = 13,
  };
  // Menu types with a fixed meaning.
  enum MenuType {
    kRestartItem = 1,
    kClearCacheItem = 2,
    kFullScreenItem = 3,
    kVersionItem = 4,
    kAutorunItem = 5,
  };

  // `config` must outlive the window. `cache_directory` ends with "/";
  // `flash_vars` are sent to the movie once it is loaded.
  CGameDialog(const LauncherConfig& config, std::string cache_directory, std::string flash_vars,
              GameWindowServices services, platform::CDialog* owner = nullptr);
  ~CGameDialog() override;

  // ---- frame, layout and states ----
  bool OnInitDialog() override;
  void LayoutWindow();
  void MaximizeWindow();
  void RestoreWindow();
  void EnterFullScreen();
  void LeaveFullScreen();
  void ToggleFullScreen();
  widgets::CxSkinButton* FindButtonByType(int type) const;

  // ---- commands ----
  // Close request: the movie decides once it has taken over, else the
  // user confirms (a confirmed close starts a fresh launcher).
  void OnCancel() override;
  void OnOK() override { OnCancel(); }
  bool OnCommand(int id) override;
  bool PreTranslateMessage(platform::Message& msg) override;
  void StartNewInstance();
  // Adds the tray icon and hides the window; minimises it instead where no
  // tray icon can be shown. Sets hidden-in-tray in both cases.
  void HideToTray();
  int OnTrayNotify(unsigned icon_id, unsigned mouse_message) override;
  void OnHotKey(int id) override;
  void ShowSettingsMenu();
  void ConfirmRestart();
  void ConfirmClearCache();
  void ClearUrlCache();
  void ToggleAutorun();
  void CollectClientInfo();
  void OnSysCommand(unsigned command) override;
  void OnTimer(unsigned id) override;

  // ---- flash::FlashEventSink ----
  void OnFlashCall(int control_id, const std::u16string& request) override;
  void OnFSCommand(int control_id, const std::string& command, const std::string& args) override;

  // ---- flash::ClientCommands (the movie's JsCallClient commands) ----
  void CloseNow() override;
  void RestartNow() override;
  void TakeOver() override;
  void SetButtonLink(int button_type, const std::string& address, bool show) override;
  void SetTitleText(const std::string& title) override;
  void SendClientInfo() override;
  void FlashWhileMinimized() override;
  void LeaveFullScreenIfOn() override;
  void EnterFullScreenIfOff() override;

  // ---- window messages ----
  bool OnEraseBkgnd(platform::CDC& dc) override;
  void OnPaint(platform::CDC& dc) override;
  int OnNcHitTest(platform::CPoint screen) override;
  void OnNcLButtonDown(int hit, platform::CPoint screen) override;
  bool OnSetCursor(platform::CWnd* wnd, int hit) override;
  void OnMouseMove(unsigned flags, platform::CPoint point) override;
  void OnMove(int x, int y) override;
  void OnSize(unsigned type, int cx, int cy) override;
  void OnShowWindow(bool show) override;
  void OnSizing(platform::ResizeEdge edge, platform::CRect& rect) override;
  void OnGetMinMaxInfo(platform::MinMaxInfo& info) override;
  void OnDestroy() override;

  // ---- state, for tests and the front end ----
  bool IsMaximized() const { return maximized_; }
  bool IsFullScreen() const { return full_screen_; }
  bool HasMovieTakenOver() const { return movie_has_taken_over_; }
  bool IsHiddenInTray() const { return hidden_in_tray_; }
  bool IsMinimizedByButton() const { return minimized_by_button_; }
  bool GetAutorun() const { return autorun_; }
  const std::string& GetTitleText() const { return title_text_; }
  platform::Color GetTitleColor() const { return title_color_; }
  const FrameMetrics& metrics() const { return metrics_; }
  platform::CSize GetMinimumSize() const { return minimum_size_; }
  const platform::WindowPlacement& saved_placement() const { return saved_placement_; }
  bool IsRestoreRectValid() const { return restore_rect_valid_; }
  flash::CShockwaveFlash* movie() const { return movie_.get(); }
  platform::CStaticBitmap* logo() const { return logo_.get(); }
  const std::vector<std::unique_ptr<widgets::CxSkinButton>>& buttons() const { return buttons_; }
  const platform::CBitmap& frame_piece(int k) const { return frame_[static_cast<size_t>(k - 1)]; }

 private:
  WindowState state() const { return {maximized_, full_screen_}; }
  // The caption of the close and restart questions.
  std::string QuestionCaption() const;
  // The user confirmed a close or restart: a fresh launcher, then the end.
  void RestartAndEnd(bool stop_movie);
  void ShowButton(int type, bool show);
  void SetHiddenInTray(bool hidden);

  const LauncherConfig& config_;
  const ConfigSettings& settings_;
  std::string cache_directory_;
  std::string flash_vars_;
  GameWindowServices services_;

  std::array<platform::CBitmap, kFramePieceCount> frame_;
  FrameMetrics metrics_;
  std::unique_ptr<platform::CStaticBitmap> logo_;
  std::vector<std::unique_ptr<widgets::CxSkinButton>> buttons_;
  bool movie_has_taken_over_ = false;
  std::string title_text_;
  platform::CPoint title_origin_;
  platform::Color title_color_ = 0;
  platform::CFont title_font_;
  bool full_screen_ = false;
  bool maximized_ = false;
  platform::CRect full_screen_rect_;
  platform::WindowPlacement full_screen_placement_;
  platform::WindowPlacement saved_placement_;
  bool restore_rect_valid_ = false;
  platform::CSize minimum_size_;
  bool layout_on_size_ = false;
  std::unique_ptr<flash::CShockwaveFlash> movie_;
  bool minimized_by_button_ = false;
  bool hidden_in_tray_ = false;
  uint32_t last_function_key_tick_ = 0;
  bool autorun_ = false;
  // The movie gave the type 13 button its address and showed it; leaving
  // full screen shows it again only then.
  bool promo_shown_ = false;
  // Where the title bar was grabbed (client coordinates); the window
  // follows the pointer so that this spot stays under it.
  platform::CPoint last_point_;
};

}  // namespace gamewindow
