/*
 * Builds the launcher's skin buttons and html areas from the configured link records, watches the
 * first html area for the game marker, and runs the tray icon in auto-start mode. Events from area
 * 150 feed CheckGameAddress, which enters the game at most once per run. OnWindowPosChanging and
 * ShowTrayIcon work together to keep both windows in the tray or minimise them. alive_ guards the
 * minimise task that ShowTrayIcon posts.
 */
#include "launcher/launcher_standard_dlg.h"

#include <filesystem>
#include <utility>

#include "app/package_loaders.h"
#include "config/launcher_config.h"
#include "config/package_entries.h"
#include "launcher/translucent_dialog.h"
#include "platform/keys.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "zklib/log.h"

namespace launcher {
namespace {

constexpr int kLinkAddressButton = 1;
constexpr int kLinkCloseButton = 3;
constexpr int kLinkHtmlArea = 4;

// about:blank passes IsAllowedPageAddress but is refused here, so a marker followed by about:blank
// never becomes a game address.
bool IsWebAddress(const std::string& address) {
  return address != "about:blank" && IsAllowedPageAddress(address);
}

}  // namespace

CLauncherStandardDlg::CLauncherStandardDlg(LauncherHost& host, platform::CDialog* parent)
    : CStandardDialog(kResourceId, kKeyColor, parent), host_(host) {}

CLauncherStandardDlg::~CLauncherStandardDlg() {
  *alive_ = false;
  CLauncherStandardDlg::ReleaseContent();
}

bool CLauncherStandardDlg::OnInitDialog() {
  CStandardDialog::OnInitDialog();
  waiting_font_desc_ = platform::CFont::DefaultGui(platform::kFwBold, kWaitingTextHeight);
  waiting_font_ = true;
  // Reset on each init, so a new window shows the waiting text again and may enter the game again.
  document_count_ = 0;
  first_page_shown_ = false;
  game_entered_ = false;
  CTranslucentDialog* partner = GetPartner();
  if (!partner) return true;

  const ConfigSettings& settings = host_.GetConfig().settings();
  const std::string title = settings.title + " V" + settings.version;
  SetWindowText(title);
  partner->SetWindowText(title);
  BuildControls();
  return true;
}

void CLauncherStandardDlg::BuildControls() {
  const LauncherConfig& config = host_.GetConfig();
  const std::vector<LinkRecord>& links = config.settings().links;
  for (size_t i = 0; i < links.size(); ++i) {
    const LinkRecord& link = links[i];
    // The one-based record number picks the button's image entries, so the third record uses entry
    // 3 whatever its type.
    const int number = static_cast<int>(i) + 1;
    if (link.type >= kLinkAddressButton && link.type <= kLinkCloseButton) {
      platform::CBitmap normal;
      if (!app::LoadBitmapEntry(config, config::ButtonImageEntry(number, false), normal)) return;
      // The button takes its image's size, whatever width and height say.
      const platform::CRect rect =
          platform::CRect::FromXYWH(link.x, link.y, normal.Width(), normal.Height());
      auto button = std::make_unique<widgets::CxSkinButton>();
      // Command ids are 200 plus the type: type 1 gives 201, which OnCommand treats as handled;
      // types 2 and 3 give 202 and 203, the minimise and close commands.
      if (!button->Create(this, rect, kFirstButtonId + link.type, {}, true)) return;
      platform::CBitmap down;
      if (!app::LoadBitmapEntry(config, config::ButtonImageEntry(number, true), down)) return;
      button->SetImages(std::move(normal), std::move(down));
      button->SetLinkUrl(link.url);
      button->SetLinkType(static_cast<uint8_t>(link.type));
      buttons_.push_back(std::move(button));
    } else if (link.type == kLinkHtmlArea) {
      const platform::CRect rect =
          platform::CRect(link.x, link.y, link.x + link.width, link.y + link.height);
      // Areas get ids 150, 151 and so on in record order; only events from 150 count toward the
      // waiting text and the game address.
      const int id = kFirstHtmlAreaId + static_cast<int>(html_areas_.size());
      html_areas_.push_back(std::make_unique<CWebBrowserEx>());
      CWebBrowserEx& area = *html_areas_.back();
      // The area is already in html_areas_, so ReleaseContent and OnDestroy still reach it;
      // records after this one are not built.
      if (!area.Create(this, rect, id, false)) {
        zklib::LogMessage(zklib::kLogError, "launcher: html area %d cannot be made", id);
        return;
      }
      // This about:blank load yields the first completed document, which ends the waiting text;
      // the configured page follows as the second.
      area.Navigate("about:blank");
      area.AttachUiHandler(false);
      area.SetSilent(true);
      area.Navigate(link.url);
    }
  }
}

void CLauncherStandardDlg::ReleaseContent() {
  for (auto& button : buttons_) button->DestroyWindow();
  buttons_.clear();
  for (auto& area : html_areas_) area->DestroyWindow();
  html_areas_.clear();
  // Clearing this keeps OnPaint from drawing the waiting text once the content is gone.
  waiting_font_ = false;
  RemoveTrayIcon();
}

void CLauncherStandardDlg::OnDestroy() {
  // The views go with the window (they are native children of it); the
  // control objects stay until ReleaseContent, since this may run inside
  // one of their handlers.
  for (auto& area : html_areas_) area->DestroyWindow();
  RemoveTrayIcon();
}

void CLauncherStandardDlg::ReloadHtmlAreas() {
  for (const LinkRecord& link : host_.GetConfig().settings().links) {
    if (link.type != kLinkHtmlArea) continue;
    // Every area gets every html-area address in turn, so with two such records each area ends on
    // the second record's address.
    for (auto& area : html_areas_) area->Navigate(link.url);
  }
}

void CLauncherStandardDlg::OnBeforeNavigate(int control_id, const std::string& address) {
  if (control_id != kFirstHtmlAreaId) return;
  CheckGameAddress(address, false);
}

void CLauncherStandardDlg::OnDocumentComplete(int control_id, const std::string& address) {
  if (control_id != kFirstHtmlAreaId) return;
  // Only area 150's documents are counted: about:blank followed by the configured page gives
  // counts 1 and 2, and only counts from 2 on are checked for the marker.
  if (++document_count_ == 1) {
    // The first document (normally about:blank) only ends the waiting text.
    first_page_shown_ = true;
    for (auto& area : html_areas_) area->ShowWindow(platform::kSwShow);
    Invalidate();
    return;
  }
  CheckGameAddress(address, true);
}

void CLauncherStandardDlg::CheckGameAddress(const std::string& address, bool hide) {
  // The marker-bearing navigation goes on and its later events (the
  // document, frames) carry the address again: the game is entered once.
  if (game_entered_) return;
  const std::string& marker = host_.GetConfig().settings().gameheader;
  const size_t at = address.find(marker);
  if (at == std::string::npos) return;
  std::string game_address = at == 0 ? address.substr(marker.size()) : address;
  // The page is outside input: only a web address may become the game
  // address (it is requested and its answer drives the game's start).
  if (!IsWebAddress(game_address)) {
    zklib::LogMessage(zklib::kLogError, "launcher: not a web address, game not entered: %s",
                      game_address.c_str());
    return;
  }
  game_entered_ = true;
  if (hide) {
    for (auto& area : html_areas_) area->ShowWindow(platform::kSwHide);
  }
  zklib::LogMessage(zklib::kLogInfo, "launcher: game address %s", game_address.c_str());
  host_.SetGameAddress(std::move(game_address));
  // EnterGame is called through a local reference taken before OnOK; it returns only after the
  // update dialog and the game window have ended.
  LauncherHost& host = host_;
  OnOK();  // closes the pair; this object lives on until exit
  host.EnterGame();
}

std::string CLauncherStandardDlg::QuestionCaption() const {
  const std::string& initname = host_.GetConfig().settings().initname;
  if (!initname.empty()) return initname;
  // Falls back to the program file's name without directory or extension, e.g.
  // "/opt/app/launcher.bin" gives "launcher".
  return std::filesystem::path(host_.GetProgramPath()).stem().string();
}

void CLauncherStandardDlg::ShowPair(int command) {
  ShowWindow(command);
  if (CTranslucentDialog* partner = GetPartner()) partner->ShowWindow(command);
}

bool CLauncherStandardDlg::OnCommand(int id) {
  switch (id) {
    case kMinimizeCommand:
      ShowPair(platform::kSwMinimize);
      return true;
    case kCloseCommand:
      // The pair closes only when the user answers Ok; any other answer leaves it open, and the
      // command counts as handled either way.
      if (platform::MessageBox(host_.GetConfig().settings().closeMsg, QuestionCaption(),
                               platform::kMbConfirm) == platform::kIdOk)
        OnOK();
      return true;
    case kFirstButtonId + kLinkAddressButton:
      return true;  // the button opened its address itself
    default:
      return CStandardDialog::OnCommand(id);
  }
}

bool CLauncherStandardDlg::PreTranslateMessage(platform::Message& msg) {
  if (msg.message == platform::kWmKeyDown) {
    // Enter and Esc go on to ordinary dispatch: they never close the pair.
    if (msg.key == platform::kVkReturn || msg.key == platform::kVkEscape) return false;
    if (msg.key == platform::kVkF5) {
      ReloadHtmlAreas();
      return true;
    }
  }
  return IsDialogMessage(msg);
}

void CLauncherStandardDlg::OnWindowPosChanging(platform::WindowPosChange& change) {
  // Acts only on shows in auto-start mode; once the tray fallback is set, shows go through and the
  // posted task minimises the pair.
  if (!change.show || !host_.GetAutorun() || tray_fallback_) return;
  if (tray_icon_) {
    change.show = false;
    return;
  }
  // On the first show, tries to add the icon and cancels this show only if the icon came up.
  ShowTrayIcon();
  if (tray_icon_) change.show = false;
}

void CLauncherStandardDlg::ShowTrayIcon() {
  platform::TrayIconData icon;
  icon.owner = this;
  icon.id = platform::kTrayIconId;
  icon.callback_message = platform::kTrayCallbackMessage;
  icon.tip = platform::TrimTrayTip(host_.GetConfig().settings().notityTitle);
  tray_icon_ = platform::AddTrayIcon(icon);
  if (tray_icon_) {
    ShowPair(platform::kSwHide);
    return;
  }
  // No tray on this desktop: minimised windows stay reachable from the task
  // bar. Done once both are on screen (this may run inside a show).
  zklib::LogMessage(zklib::kLogInfo, "launcher: no tray on this desktop, starting minimised");
  tray_fallback_ = true;
  std::weak_ptr<bool> alive = alive_;
  // Posted rather than run at once; it does nothing if the dialog has been destroyed or its window
  // is gone.
  platform::RunOnUiThread([this, alive] {
    if (auto a = alive.lock(); a && *a && IsWindow()) ShowPair(platform::kSwMinimize);
  });
}

void CLauncherStandardDlg::RemoveTrayIcon() {
  platform::RemoveTrayIcon(this, platform::kTrayIconId);
  // Cleared whether or not an icon was present, so the next auto-start show tries to add one
  // again.
  tray_icon_ = false;
}

int CLauncherStandardDlg::OnTrayNotify(unsigned icon_id, unsigned mouse_message) {
  if (icon_id != platform::kTrayIconId) return 1;
  switch (mouse_message) {
    case platform::kWmLButtonUp:
    case platform::kWmLButtonDblClk:
      // Clearing auto-start stops both dialogs' OnWindowPosChanging from cancelling the shows that
      // follow.
      host_.SetAutorun(0);
      ShowPair(platform::kSwShow);
      RemoveTrayIcon();
      break;
    case platform::kWmRButtonUp: {
      platform::CMenu menu;
      menu.AppendMenu(platform::kIdCancelCommand, host_.GetConfig().settings().notifyCloseTitle);
      TrackPopupMenu(menu, platform::GetCursorPos(), true);
      break;
    }
    default:
      break;
  }
  return 0;
}

void CLauncherStandardDlg::OnPaint(platform::CDC& dc) {
  // The waiting text is drawn only before the first document completes and while content exists,
  // at the configured position on an opaque black background.
  if (first_page_shown_ || !waiting_font_) return;
  const ConfigSettings& settings = host_.GetConfig().settings();
  dc.SelectFont(waiting_font_desc_);
  dc.SetTextColor(kWaitingTextColor);
  dc.SetBkColor(platform::RGB(0, 0, 0));
  dc.SetBkMode(platform::kOpaque);
  dc.TextOut(settings.loginTextX, settings.loginTextY, settings.logintexts);
}

}  // namespace launcher
