#include "gamewindow/game_dialog.h"

#include <filesystem>
#include <utility>

#include "app/package_loaders.h"
#include "config/package_entries.h"
#include "flash/movie_loading.h"
#include "platform/keys.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace gamewindow {

using platform::CPoint;
using platform::CRect;
using platform::CSize;

namespace {

// The minimise-box style: lets the taskbar minimise the window.
constexpr uint32_t kWsMinimizeBox = 0x00020000;
// Where the client information goes when the public address is unknown.
constexpr char kLoopbackAddress[] = "127.0.0.1";
constexpr char kNoNetworkAddress[] = "00-00-00-00-00-00";

}  // namespace

CGameDialog::CGameDialog(const LauncherConfig& config, std::string cache_directory,
                         std::string flash_vars, GameWindowServices services,
                         platform::CDialog* owner)
    : CDialog(owner),
      config_(config),
      settings_(config.settings()),
      cache_directory_(std::move(cache_directory)),
      flash_vars_(std::move(flash_vars)),
      services_(std::move(services)) {
  if (!services_.tick_count) services_.tick_count = [] { return platform::GetTickCount(); };
}

CGameDialog::~CGameDialog() {
  DestroyWindow();
}

// ---- initialisation ----

bool CGameDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  buttons_.clear();
  logo_.reset();
  title_font_ = platform::CFont::DefaultGui(platform::kFwBold);

  const CRect work = platform::GetWorkArea();
  MoveWindow(work, true);
  ModifyStyle(0, kWsMinimizeBox);
  // A failed grab (another program holds Home) is not reported.
  RegisterHotKey(kBossKeyId, 0, platform::kVkHome);
  minimum_size_ = MinimumWindowSize(work, settings_.minGameWidth, settings_.minGameHeight);
  SetWindowText(settings_.title + " V" + settings_.version);

  // Each stop below leaves the window open as far as it got.
  platform::CBitmap style;
  if (!app::LoadBitmapEntry(config_, config::kStyleImageEntry, style)) return true;

  metrics_ = MetricsFromSettings(settings_);
  for (int k = 1; k <= kFramePieceCount; ++k) {
    const size_t slot = static_cast<size_t>(k - 1);
    const int32_t number = slot < settings_.edgeImages.size() ? settings_.edgeImages[slot] : 0;
    // A number outside the picture list leaves the piece empty (not drawn).
    if (const PicRecord* pic = config_.Picture(number))
      frame_[slot] = style.Cut(CRect::FromXYWH(pic->x, pic->y, pic->width, pic->height));
  }

  if (!movie_) movie_ = std::make_unique<flash::CShockwaveFlash>();
  if (!movie_->Create("", InitialMovieRect(work.Size(), metrics_), this, kMovieId)) return true;

  // A missing movie file leaves the control empty; everything else goes on.
  flash::LoadGameMovie(movie_.get(), cache_directory_ + settings_.swf);

  for (size_t i = 0; i < settings_.buttons.size(); ++i) {
    const ButtonRecord& record = settings_.buttons[i];
    const PicRecord* pic = config_.Picture(record.image);
    if (!pic) continue;
    const int w = pic->width;
    const int h = pic->height;
    const int g = pic->interval;
    auto button = std::make_unique<widgets::CxSkinButton>();
    if (!button->Create(this, CRect(0, 0, w, h), kButtonIdBase + record.type, record.title, true))
      return true;
    button->SetImages(style.Cut(CRect::FromXYWH(pic->x, pic->y, w, h)),
                      style.Cut(CRect::FromXYWH(pic->x, pic->y + h + g, w, h)),
                      style.Cut(CRect::FromXYWH(pic->x, pic->y + 2 * h + 2 * g, w, h)));
    button->SetLinkType(static_cast<uint8_t>(record.type));
    if (record.type == kLinkButton || record.type == kMovieLinkButton)
      button->SetLinkUrl(record.url);
    if (!record.tips.empty()) button->SetTip(record.tips);
    button->SetCaptionColor(record.color);
    button->SetOwnerValue(static_cast<int>(i));
    if (record.type == kPromoButton) {
      button->ShowWindow(platform::kSwHide);
      button->SetBlink(true);
    }
    buttons_.push_back(std::move(button));
  }

  platform::CBitmap logo;
  if (!app::LoadBitmapEntry(config_, config::kLogoImageEntry, logo)) return true;
  logo_ = std::make_unique<platform::CStaticBitmap>();
  if (logo_->Create(this, CRect(CPoint(settings_.logx, settings_.logy), logo.Size()), kLogoId))
    logo_->SetBitmap(std::move(logo));

  title_text_ = settings_.title;
  title_origin_ = CPoint(settings_.titlex, settings_.titley);
  title_color_ = settings_.titleColor;

  SetShowInTaskbar(true);
  autorun_ = services_.read_autorun ? services_.read_autorun() : false;
  layout_on_size_ = true;

  MaximizeWindow();
  LayoutWindow();

  // The movie gets its variables last, once everything else is in place.
  // Code 0 sends the text itself as the one argument; it is not a format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  flash::CallMovie(movie_.get(), flash::MovieCall::kInitGameParams, {flash_vars_});
#pragma GCC diagnostic pop
  return true;
}

// ---- layout and painting ----

void CGameDialog::LayoutWindow() {
  const CSize window = GetWindowRect().Size();
  for (const auto& button : buttons_) {
    const size_t index = static_cast<size_t>(button->GetOwnerValue());
    if (index >= settings_.buttons.size()) continue;
    const ButtonRecord& record = settings_.buttons[index];
    const PicRecord* pic = config_.Picture(record.image);
    if (!pic) continue;
    const CPoint at = ButtonPosition(record, window.cx, state(), metrics_);
    button->MoveWindow(CRect(at, CSize(pic->width, pic->height)), false);
  }
  if (movie_ && movie_->IsWindow())
    movie_->MoveWindow(MovieRect(window, state(), metrics_), full_screen_);
  Invalidate(true);
}

bool CGameDialog::OnEraseBkgnd(platform::CDC& /*dc*/) {
  // The frame and the movie cover the window.
  return true;
}

void CGameDialog::OnPaint(platform::CDC& dc) {
  if (IsIconic() || full_screen_) return;
  for (const PaintStep& step : FramePaintPlan(GetClientRect().Size(), state(), metrics_)) {
    const platform::CBitmap& piece = frame_[static_cast<size_t>(step.piece - 1)];
    if (!piece.IsNull()) dc.StretchBlt(step.dest, piece);
  }
  // The buttons and the logo are painted after the window, so they stay on
  // top of the bar without a redraw of their own.
  if (title_text_.empty()) return;
  dc.SetBkMode(platform::kTransparent);
  dc.SetTextColor(title_color_);
  dc.SelectFont(title_font_);
  dc.TextOut(title_origin_.x, title_origin_.y, title_text_);
}

// ---- hit testing, moving and sizing ----

int CGameDialog::OnNcHitTest(CPoint screen) {
  return FrameHitTest(screen, GetWindowRect(), state(), metrics_);
}

void CGameDialog::OnNcLButtonDown(int hit, CPoint /*screen*/) {
  // Edges and corners size the window; nothing else is passed on (the top
  // bar drags the window through the pointer moves instead).
  const platform::DragKind drag = platform::DragForHitZone(hit);
  if (drag.kind == platform::DragKind::kResize) BeginResizeDrag(drag.edge);
}

bool CGameDialog::OnSetCursor(platform::CWnd* /*wnd*/, int hit) {
  SetCursor(platform::CursorForHitZone(hit));
  return true;
}

void CGameDialog::OnMouseMove(unsigned /*flags*/, CPoint /*point*/) {
  // Dragging by the top bar is handled where the pointer's screen position
  // is known (PreTranslateMessage).
}

void CGameDialog::OnMove(int /*x*/, int /*y*/) {
  LayoutWindow();
}

void CGameDialog::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) {
  // Minimised or restored: the movie is drawn only while it can be seen.
  if (movie_) movie_->FollowOwnerState();
  if (layout_on_size_ && !full_screen_) LayoutWindow();
}

void CGameDialog::OnShowWindow(bool /*show*/) {
  // Hidden in the tray or shown again.
  if (movie_) movie_->FollowOwnerState();
}

void CGameDialog::OnSizing(platform::ResizeEdge /*edge*/, CRect& rect) {
  rect = ClampSizingRect(rect, minimum_size_);
}

void CGameDialog::OnGetMinMaxInfo(platform::MinMaxInfo& info) {
  // The window manager keeps the minimum too, so a drag never shows a
  // smaller window first.
  if (minimum_size_.cx > 0 && minimum_size_.cy > 0) info.min_track_size = minimum_size_;
}

// ---- states ----

widgets::CxSkinButton* CGameDialog::FindButtonByType(int type) const {
  for (const auto& button : buttons_) {
    if (button->GetLinkType() == type) return button.get();
  }
  return nullptr;
}

void CGameDialog::ShowButton(int type, bool show) {
  if (widgets::CxSkinButton* button = FindButtonByType(type))
    button->ShowWindow(show ? platform::kSwShow : platform::kSwHide);
}

void CGameDialog::MaximizeWindow() {
  if (restore_rect_valid_ && !maximized_) saved_placement_ = GetWindowPlacement();
  maximized_ = true;
  ShowButton(kRestoreButton, true);
  ShowButton(kMaximizeButton, false);
  // Never the window system's maximised state: a normal window the size of
  // the work area, so that the frame logic stays ours.
  SetWindowPlacement({platform::kSwShowNormal, platform::GetWorkArea()});
  LayoutWindow();
}

void CGameDialog::RestoreWindow() {
  maximized_ = false;
  if (!restore_rect_valid_) {
    saved_placement_.normal_rect =
        FirstRestoreRect(platform::GetWorkArea(), settings_.minGameWidth, settings_.minGameHeight);
    restore_rect_valid_ = true;
  }
  ShowButton(kRestoreButton, false);
  ShowButton(kMaximizeButton, true);
  MoveWindow(saved_placement_.normal_rect, true);
  LayoutWindow();
}

void CGameDialog::EnterFullScreen() {
  full_screen_placement_ = GetWindowPlacement();
  if (!maximized_) saved_placement_ = full_screen_placement_;
  // Borderless: the client area is the whole window.
  const CRect window = GetWindowRect();
  full_screen_rect_ = FullScreenRect(window, window, platform::GetScreenSize());

  for (const auto& button : buttons_) button->ShowWindow(platform::kSwHide);
  if (logo_) logo_->ShowWindow(platform::kSwHide);
  if (movie_ && movie_->IsWindow())
    movie_->MoveWindow(CRect(CPoint(0, 0), full_screen_rect_.Size()), false);

  ShowWindow(platform::kSwHide);
  full_screen_ = true;
  SetWindowPlacement({platform::kSwShowNormal, full_screen_rect_});
}

void CGameDialog::LeaveFullScreen() {
  for (const auto& button : buttons_) {
    // The event button stays hidden until the movie has shown it.
    if (button->GetLinkType() == kPromoButton && !promo_shown_) continue;
    button->ShowWindow(platform::kSwShow);
  }
  if (logo_) logo_->ShowWindow(platform::kSwShow);
  full_screen_ = false;
  MoveWindow(full_screen_placement_.normal_rect, true);
  ShowWindow(platform::kSwHide);
  SetWindowPlacement(full_screen_placement_);
  if (maximized_) {
    MaximizeWindow();
  } else {
    RestoreWindow();
  }
}

void CGameDialog::ToggleFullScreen() {
  if (full_screen_) {
    LeaveFullScreen();
  } else {
    EnterFullScreen();
  }
}

// ---- input filter ----

bool CGameDialog::PreTranslateMessage(platform::Message& msg) {
  switch (msg.message) {
    case platform::kWmKeyDown:
    case platform::kWmSysKeyDown: {
      // Neither closes the game: the key goes to the focused control.
      if (msg.key == platform::kVkReturn || msg.key == platform::kVkEscape) return false;
      if (msg.key >= platform::kVkF1 && msg.key <= platform::kVkF12) {
        const int index = static_cast<int>(msg.key - platform::kVkF1);
        if (msg.key == platform::kVkF8) {
          ToggleFullScreen();
          return true;
        }
        if (!movie_has_taken_over_) return false;
        // One report per 200 ms while a key repeats; the repeats between
        // reach the movie as ordinary keys.
        const uint32_t now = services_.tick_count();
        if (static_cast<uint32_t>(now - last_function_key_tick_) > kFunctionKeyIntervalMs) {
          last_function_key_tick_ = now;
          flash::CallMovie(movie_.get(), flash::MovieCall::kFunctionKey, {std::to_string(index)});
          return true;
        }
      }
      return CDialog::PreTranslateMessage(msg);
    }
    case platform::kWmKeyUp:
    case platform::kWmSysKeyUp:
      last_function_key_tick_ = 0;
      return CDialog::PreTranslateMessage(msg);
    case platform::kWmRButtonDown:
    case platform::kWmRButtonDblClk:  // a quick second press is a press too
    case platform::kWmRButtonUp: {
      // The movie's own context menu never shows.
      if (msg.screen_point.y >= 0) {
        const flash::MovieCall call = msg.message == platform::kWmRButtonUp
                                          ? flash::MovieCall::kRightButtonUp
                                          : flash::MovieCall::kRightButtonDown;
        flash::CallMovie(movie_.get(), call,
                         {std::to_string(msg.screen_point.x), std::to_string(msg.screen_point.y)});
      }
      return true;
    }
    case platform::kWmLButtonDblClk:
      if (!full_screen_) {
        const platform::WindowPlacement placement = GetWindowPlacement();
        if (IsOnTitleBar(msg.screen_point.y, placement.normal_rect.top, metrics_)) {
          if (maximized_) {
            RestoreWindow();
          } else {
            MaximizeWindow();
          }
          return true;
        }
      }
      return CDialog::PreTranslateMessage(msg);
    case platform::kWmMouseMove:
      if (msg.target == this) {
        // Only the left button, no modifier: the window follows the pointer
        // so that the grabbed spot of the top bar stays under it.
        if (msg.flags == platform::kMkLButton && !maximized_ && !full_screen_ &&
            msg.point.y < metrics_.TitleBarHeight() && msg.point != last_point_) {
          CRect r = GetWindowRect();
          const CPoint origin = msg.screen_point - last_point_;
          r.MoveToXY(origin.x, origin.y);
          MoveWindow(r, true);
          return true;
        }
        last_point_ = msg.point;
      }
      return CDialog::PreTranslateMessage(msg);
    default:
      return CDialog::PreTranslateMessage(msg);
  }
}

// ---- commands ----

bool CGameDialog::OnCommand(int id) {
  switch (id) {
    case kButtonIdBase + kCloseButton:
      OnCancel();
      return true;
    case kButtonIdBase + kMaximizeButton:
      MaximizeWindow();
      return true;
    case kButtonIdBase + kMinimizeButton:
      ShowWindow(platform::kSwMinimize);
      minimized_by_button_ = true;
      return true;
    case kButtonIdBase + kTrayButton:
      HideToTray();
      return true;
    case kButtonIdBase + kRestoreButton:
      RestoreWindow();
      return true;
    case kButtonIdBase + kSettingsButton:
      ShowSettingsMenu();
      return true;
    case kMenuIdBase + kRestartItem:
      ConfirmRestart();
      return true;
    case kMenuIdBase + kClearCacheItem:
      ConfirmClearCache();
      return true;
    case kMenuIdBase + kFullScreenItem:
      ToggleFullScreen();
      return true;
    case kMenuIdBase + kAutorunItem:
      ToggleAutorun();
      return true;
    default:
      return CDialog::OnCommand(id);
  }
}

std::string CGameDialog::QuestionCaption() const {
  if (!settings_.initname.empty()) return settings_.initname;
  return std::filesystem::path(platform::GetExecutablePath()).stem().string();
}

void CGameDialog::OnCancel() {
  if (movie_has_taken_over_) {
    // The movie decides (it answers with command 1, 2 or 10).
    flash::CallMovie(movie_.get(), flash::MovieCall::kCloseRequest);
    return;
  }
  if (platform::MessageBox(settings_.closeMsg, QuestionCaption(), platform::kMbConfirm) !=
      platform::kIdOk)
    return;
  RestartAndEnd(true);
}

void CGameDialog::RestartAndEnd(bool stop_movie) {
  if (stop_movie && movie_ && movie_->IsPlaying()) movie_->Stop();
  StartNewInstance();
  EndDialog(platform::kIdCancelCommand);
}

void CGameDialog::StartNewInstance() {
  // A launcher that cannot be started does not keep the window open.
  platform::StartNewInstance();
}

void CGameDialog::ConfirmRestart() {
  if (platform::MessageBox(settings_.closeMsg, QuestionCaption(), platform::kMbConfirm) ==
      platform::kIdOk)
    RestartAndEnd(false);
}

void CGameDialog::ConfirmClearCache() {
  if (platform::MessageBox(settings_.clearFlashMsg, settings_.clearFlashTitle,
                           platform::kMbConfirm) == platform::kIdOk)
    ClearUrlCache();
}

void CGameDialog::ClearUrlCache() {
  // The web engine's caches behind the movie player and the launcher pages.
  if (movie_) movie_->ClearCaches();
  if (services_.clear_page_caches) services_.clear_page_caches();
}

void CGameDialog::ShowSettingsMenu() {
  const widgets::CxSkinButton* anchor = FindButtonByType(kSettingsButton);
  if (!anchor) return;
  const CRect r = anchor->GetWindowRect();
  platform::CMenu menu;
  for (const MenuRecord& item : settings_.menus) {
    std::string text = item.title;
    if (item.type == kVersionItem) text += settings_.version;
    menu.AppendMenu(kMenuIdBase + item.type, std::move(text),
                    item.type == kAutorunItem && autorun_);
  }
  TrackPopupMenu(menu, CPoint(r.left, r.bottom + 1), true);
}

void CGameDialog::ToggleAutorun() {
  autorun_ = services_.toggle_autorun ? services_.toggle_autorun(autorun_) : !autorun_;
}

// ---- boss key, tray, minimising ----

void CGameDialog::SetHiddenInTray(bool hidden) {
  hidden_in_tray_ = hidden;
  ShowWindow(hidden ? platform::kSwHide : platform::kSwShow);
}

void CGameDialog::HideToTray() {
  platform::TrayIconData icon;
  icon.owner = this;
  icon.id = platform::kTrayIconId;
  icon.callback_message = platform::kTrayCallbackMessage;
  icon.tip = platform::TrimTrayTip(settings_.notityTitle);
  // An icon already there stays as it is. Where the desktop has no
  // notification area the window is minimised instead: hidden, nothing
  // could bring it back but the boss key. The flag is set either way, so
  // the boss key and the restore command undo both alike.
  const bool in_tray = platform::AddTrayIcon(icon);
  hidden_in_tray_ = true;
  ShowWindow(in_tray ? platform::kSwHide : platform::kSwMinimize);
}

int CGameDialog::OnTrayNotify(unsigned icon_id, unsigned mouse_message) {
  if (icon_id != platform::kTrayIconId) return 0;
  switch (mouse_message) {
    case platform::kWmLButtonUp:
    case platform::kWmLButtonDblClk:
      SetHiddenInTray(!hidden_in_tray_);
      break;
    case platform::kWmRButtonUp: {
      platform::CMenu menu;
      menu.AppendMenu(platform::kIdCancelCommand, settings_.notifyCloseTitle);
      TrackPopupMenu(menu, platform::GetCursorPos(), true);
      break;
    }
    default:
      break;
  }
  return 0;
}

void CGameDialog::OnHotKey(int id) {
  if (id != kBossKeyId) return;
  if (hidden_in_tray_) {
    SetHiddenInTray(false);
  } else {
    HideToTray();
  }
}

void CGameDialog::OnSysCommand(unsigned command) {
  if (command == platform::kScRestore) {
    minimized_by_button_ = false;
    hidden_in_tray_ = false;
    KillTimer(kFlashTimerId);
    FlashWindow(false);
  }
  CDialog::OnSysCommand(command);
}

void CGameDialog::OnTimer(unsigned id) {
  // The taskbar's attention: the window's urgency hint, until restored.
  if (id == kFlashTimerId) FlashWindow(true);
}

void CGameDialog::OnDestroy() {
  UnregisterHotKey(kBossKeyId);
  // The player goes with the window (it may still be inside a call of the
  // movie: the control keeps it until that call has returned). The other
  // controls are detached with the window and made anew by a later run.
  if (movie_) movie_->DestroyWindow();
}

// ---- client information ----

void CGameDialog::CollectClientInfo() {
  const std::string network =
      services_.network_address ? services_.network_address() : kNoNetworkAddress;
  std::optional<std::string> address;
  if (services_.public_address) address = services_.public_address();
  const std::string public_address = address ? *address : std::string(kLoopbackAddress);
  flash::CallMovie(movie_.get(), flash::MovieCall::kClientInfo,
                   {network, public_address, settings_.from});
}

// ---- the movie's events and commands ----

void CGameDialog::OnFlashCall(int control_id, const std::u16string& request) {
  if (control_id != kMovieId) return;
  if (std::optional<std::vector<std::string>> texts = flash::ParseFlashCall(request))
    flash::DispatchClientCommand(*texts, *this);
}

void CGameDialog::OnFSCommand(int /*control_id*/, const std::string& /*command*/,
                              const std::string& /*args*/) {}

void CGameDialog::CloseNow() {
  EndDialog(platform::kIdOkCommand);
}

void CGameDialog::RestartNow() {
  StartNewInstance();
  EndDialog(platform::kIdOkCommand);
}

void CGameDialog::TakeOver() {
  movie_has_taken_over_ = true;
}

void CGameDialog::SetButtonLink(int button_type, const std::string& address, bool show) {
  widgets::CxSkinButton* button = FindButtonByType(button_type);
  if (!button) return;
  button->SetLinkUrl(address);
  if (show) {
    button->ShowWindow(platform::kSwShow);
    if (button_type == kPromoButton) promo_shown_ = true;
  }
}

void CGameDialog::SetTitleText(const std::string& title) {
  title_text_ = title;
  LayoutWindow();
}

void CGameDialog::SendClientInfo() {
  CollectClientInfo();
}

void CGameDialog::FlashWhileMinimized() {
  if (minimized_by_button_) SetTimer(kFlashTimerId, kFlashPeriodMs);
}

void CGameDialog::LeaveFullScreenIfOn() {
  if (full_screen_) LeaveFullScreen();
}

void CGameDialog::EnterFullScreenIfOff() {
  if (!full_screen_) EnterFullScreen();
}

}  // namespace gamewindow
