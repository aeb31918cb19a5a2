#include "launcher/flash_dialog.h"

#include <algorithm>
#include <cstdlib>

#include "config/launcher_config.h"
#include "flash/movie_loading.h"
#include "platform/keys.h"
#include "platform/shell.h"
#include "widgets/skin_button.h"
#include "zklib/log.h"
#include "zklib/string/strings.h"

namespace launcher {
namespace {

constexpr size_t kMaxNameBytes = 63;

}  // namespace

std::optional<std::string> IntroCallName(const std::string& request) {
  const size_t open = request.find('"');
  if (open == std::string::npos) return std::nullopt;
  const size_t close = request.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return request.substr(open + 1, std::min(close - open - 1, kMaxNameBytes));
}

CFlashDialog::CFlashDialog(LauncherHost& host)
    : host_(host), movie_(std::make_unique<flash::CShockwaveFlash>()) {}

CFlashDialog::~CFlashDialog() {
  DestroyWindow();
  movie_.reset();
}

bool CFlashDialog::OnInitDialog() {
  platform::CDialog::OnInitDialog();
  const platform::CSize screen = platform::GetScreenSize();
  MoveWindow(0, 0, screen.cx, screen.cy, true);
  if (!movie_) return true;

  const ConfigSettings& settings = host_.GetConfig().settings();
  SetWindowText(settings.title);
  const platform::CRect whole(0, 0, screen.cx, screen.cy);
  if (movie_->Create(settings.title, whole, this, kMovieControlId)) {
    flash::LoadMovieFromPackage(host_.GetConfig(), movie_.get(), std::string(kMovieEntry).c_str());
    movie_->MoveWindow(GetClientRect(), true);
  } else {
    zklib::LogMessage(zklib::kLogError, "intro: the movie player cannot be made");
  }
  // Every exactly-white pixel, the movie's included, is invisible and lets
  // presses through; the dialog's own background is white too.
  SetBackgroundColor(kWhite);
  SetLayeredColorKey(kWhite);
  return true;
}

void CFlashDialog::OnOK() {
  // Created without an owner: only the ending applies.
  if (platform::CDialog* owner = GetOwner(); owner && owner->IsWindow()) owner->SendCloseRequest();
  platform::CDialog::OnOK();
}

// The movie is drawn only while the dialog can be seen: it is made before
// the dialog is shown, so it starts undrawn and follows the dialog from here.
void CFlashDialog::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) {
  if (movie_) movie_->FollowOwnerState();
}

void CFlashDialog::OnShowWindow(bool /*show*/) {
  if (movie_) movie_->FollowOwnerState();
}

bool CFlashDialog::OnCommand(int id) {
  switch (id) {
    case kMinimizeCommand:
      ShowWindow(platform::kSwMinimize);
      return true;
    case kCloseCommand:
      OnOK();
      return true;
    default:
      return platform::CDialog::OnCommand(id);
  }
}

bool CFlashDialog::PreTranslateMessage(platform::Message& msg) {
  switch (msg.message) {
    case platform::kWmKeyDown:
      // Enter and Esc go on to ordinary dispatch: they never end the intro.
      if (msg.key == platform::kVkReturn || msg.key == platform::kVkEscape) return false;
      break;
    case platform::kWmRButtonDown:
    case platform::kWmRButtonDblClk:
      return true;  // the movie's own context menu never opens
    case platform::kWmLButtonDown:
    case platform::kWmLButtonDblClk:
      left_button_held_ = true;
      break;
    case platform::kWmLButtonUp:
      left_button_held_ = false;
      break;
    case platform::kWmMouseMove:
      if (left_button_held_) return true;
      break;
    default:
      break;
  }
  return IsDialogMessage(msg);
}

void CFlashDialog::OnFSCommand(int control_id, const std::string& command,
                               const std::string& args) {
  if (control_id != kMovieControlId) return;
  if (command == "quit") {
    EndDialog(platform::kIdCancelCommand);
    return;
  }
  // What a movie expects of "start" with "enter" is not settled: compared,
  // nothing done either way.
  if (command == "start" && args == "enter") return;
}

void CFlashDialog::OnFlashCall(int control_id, const std::u16string& request) {
  if (control_id != kMovieControlId) return;
  std::string text;
  if (!zklib::string::Utf16ToUtf8(request, text)) return;
  if (const std::optional<std::string> name = IntroCallName(text)) OnMovieCall(*name);
}

void CFlashDialog::OnMovieCall(const std::string& name) {
  zklib::LogMessage(zklib::kLogInfo, "intro: movie call \"%s\"", name.c_str());
  if (name.size() > 1 && name[0] == '!') {
    const int number = std::atoi(name.c_str() + 1);
    const std::vector<LinkRecord>& links = host_.GetConfig().settings().links;
    if (number >= 1 && number <= static_cast<int>(links.size())) {
      const std::string& url = links[number - 1].url;
      // The address goes to the desktop's handler: only web addresses.
      if (widgets::CxSkinButton::IsOpenableAddress(url)) {
        platform::OpenAddress(url);
      } else {
        zklib::LogMessage(zklib::kLogError, "intro: link %d is not a web address: %s", number,
                          url.c_str());
      }
      return;
    }
  }
  if (name == "quit") {
    SendCommand(kCloseCommand);
  } else if (name == "minimal") {
    SendCommand(kMinimizeCommand);
  } else if (name == "end") {
    EndIntro();
  }
}

void CFlashDialog::EndIntro() {
  if (movie_) movie_->Stop();
  OnOK();
  // Off screen now: the launcher, and the game after it, run inside this
  // call, long before the intro's own modal run returns.
  ShowWindow(platform::kSwHide);
  host_.ShowLauncherWindow();
}

}  // namespace launcher
