#include "app/launcher_app.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/desktop_entry.h"
#include "app/package_loaders.h"
#include "app/startup_rules.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "platform/engine_environment.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "zklib/log.h"
#include "zklib/stream/directory.h"
#include "zklib/string/strings.h"

namespace {

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Stale files that cannot be deleted are left alone.
void DeleteIfPresent(const std::string& path) {
  if (FileExists(path)) ::unlink(path.c_str());
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const char* ScreenName(LauncherApp::FirstScreen screen) {
  switch (screen) {
    case LauncherApp::FirstScreen::kUpdateDialog:
      return "update dialog";
    case LauncherApp::FirstScreen::kFlashDialog:
      return "launcher movie dialog";
    case LauncherApp::FirstScreen::kLauncherWindow:
      return "translucent launcher window";
    case LauncherApp::FirstScreen::kNone:
      break;
  }
  return "none";
}

}  // namespace

LauncherApp::LauncherApp(Uses uses)
    : http_(uses.http),
      resources_(uses.resources),
      ui_poster_(std::move(uses.post_to_ui)),
      program_path_(std::move(uses.program_path)),
      desktop_dir_(std::move(uses.desktop_directory)) {}

LauncherApp::~LauncherApp() = default;

void LauncherApp::SetFrontEnd(std::unique_ptr<LauncherFrontEnd> front_end) {
  front_end_ = std::move(front_end);
}

int LauncherApp::Run(const std::vector<std::string>& args) {
  const bool reached_first_screen = InitInstance(args);
  const int status = ExitInstance();
  return reached_first_screen ? status : 1;
}

bool LauncherApp::InitInstance(const std::vector<std::string>& args) {
  // The socket layer needs no start-up here, but a peer that closes while we
  // send must not kill the process: writes report EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  started_ = true;

  if (program_path_.empty()) program_path_ = platform::GetExecutablePath();
  const std::string exe_dir = DirectoryOf(program_path_);
  DeleteLeftovers(exe_dir);

  config::Result loaded = config_.OpenPackage(program_path_);
  if (loaded) loaded = config_.LoadSettingsEntry();
  if (loaded) loaded = config_.LoadConfig();
  if (!loaded) {
    app::ShowConfigError(loaded.error());
    zklib::LogMessage(zklib::kLogError, "start-up: configuration not loaded: %s",
                      config_.LoadError().c_str());
    return false;
  }
  const ConfigSettings& settings = config_.settings();
  zklib::LogMessage(zklib::kLogInfo, "start-up: launcher version %s (pid %d)",
                    settings.version.c_str(), static_cast<int>(::getpid()));

  // An absent entry is reported by the loader; one that does not decode
  // ends start-up as well.
  if (!app::LoadPictureEntry(config_, kMainImageEntry, main_image_)) return false;

  resources_.SetSuffixList(settings.suffix);

  app::ApplyDesktopIntegration(
      settings, {program_path_, desktop_dir_ ? *desktop_dir_ : platform::GetDesktopDirectory()});

  PrepareCacheDirectory(exe_dir);
  DeleteIfPresent(cache_directory_ + kUpdateScriptName);
  StartVersionCheck();

  const app::GameAddressChoice choice = app::ChooseGameAddress(settings.firstUrl, args);
  if (choice.autorun) SetAutorun(choice.autorun);
  if (choice.address) {
    first_screen_ = FirstScreen::kUpdateDialog;
    StartVersionCheck();
    SetGameAddress(*choice.address);
  } else if (settings.BoPlaySwf) {
    first_screen_ = FirstScreen::kFlashDialog;
  } else {
    first_screen_ = FirstScreen::kLauncherWindow;
  }
  zklib::LogMessage(zklib::kLogInfo, "start-up: first screen: %s", ScreenName(first_screen_));

  if (!front_end_) {
    std::fprintf(stderr, "launcher: first screen: %s (no window front end in this build)\n",
                 ScreenName(first_screen_));
    return true;
  }
  int result = 0;
  switch (first_screen_) {
    case FirstScreen::kUpdateDialog:
      result = EnterGame();
      break;
    case FirstScreen::kFlashDialog:
      result = front_end_->RunFlashDialog(*this);
      break;
    case FirstScreen::kLauncherWindow:
      result = ShowLauncherWindow();
      break;
    case FirstScreen::kNone:
      break;
  }
  // A first screen that could not be made at all (reported) is a failed
  // start, not a clean exit.
  return result != LauncherFrontEnd::kScreenUnavailable;
}

void LauncherApp::DeleteLeftovers(const std::string& exe_dir) {
  DeleteIfPresent(exe_dir + "/" + kBackupFileName);
  DeleteIfPresent(exe_dir + "/" + kUpdateScriptName);
}

void LauncherApp::PrepareCacheDirectory(const std::string& exe_dir) {
  // The client belongs to the application context; start-up starts it
  // here, before the first request (the version check) is sent.
  if (!http_.Start())
    zklib::LogMessage(zklib::kLogError, "start-up: the HTTP client did not start");
  const std::string desktop = desktop_dir_ ? *desktop_dir_ : platform::GetDesktopDirectory();
  cache_directory_ = app::ComputeCacheDirectory(exe_dir, desktop, config_.settings().spid);
  // A directory that cannot be created is still used; whoever stores files
  // there reports what fails.
  if (!zklib::stream::CreateDirectoryPath(cache_directory_))
    zklib::LogMessage(zklib::kLogError, "start-up: cannot create cache directory %s",
                      cache_directory_.c_str());
}

void LauncherApp::StartVersionCheck() {
  if (front_end_) front_end_->StartVersionCheck(*this);
}

int LauncherApp::EnterGame() {
  // After a self-update's quit no screen opens: the exit sequence starts
  // the new launcher.
  if (!front_end_ || quit_requested_) return 0;
  const int result = front_end_->RunUpdateDialog(*this);
  if (!enter_game_ || quit_requested_) return result;
  return front_end_->RunGameWindow(*this);
}

int LauncherApp::ShowLauncherWindow() {
  if (!front_end_ || quit_requested_) return 0;
  return front_end_->RunLauncherWindow(*this);
}

bool LauncherApp::SetContentAddress(std::string address) {
  address = std::string(zklib::string::CutUtf8(address, 260));
  if (address.size() < 2) {
    platform::MessageBox("cdn address is nill", "");
    return false;
  }
  if (address.back() == '\\')
    address.back() = '/';
  else if (address.back() != '/')
    address += '/';
  content_address_ = std::move(address);
  resources_.SetResourceAddress(content_address_);
  return true;
}

bool LauncherApp::SendRequest(uint32_t tag, const std::string& address) {
  auto request = std::make_unique<CCurlHttpRequest>();
  request->SetUrl(address);
  request->SetMethod(CCurlHttpRequest::kMethodGet);
  // The completion runs on the network thread and only hands the answer
  // over: the handlers run on the user-interface thread as soon as it
  // gets there, not at the next tick of a timer.
  request->SetImmediateCallback(true);
  request->SetSaveToFile(false);
  request->SetCallerContext(tag, "", 0, 0, 0);
  std::weak_ptr<LauncherApp*> alive = self_;
  UiPoster post = ui_poster_;
  request->SetCallback([alive, post](CCurlHttpResponse& response) {
    auto answer = std::make_shared<RequestAnswer>();
    answer->tag = response.Request()->Context().id;
    answer->ok = response.Success();
    answer->body = std::move(response.MutableBody());
    answer->address = response.Request()->Url();
    answer->status = TransferStatus{response.StatusCode(), response.ErrorText()};
    auto task = [alive, answer] {
      if (auto app = alive.lock()) (*app)->OnRequestDone(*answer);
    };
    if (post)
      post(std::move(task));
    else
      platform::RunOnUiThread(std::move(task));
  });
  if (http_.AddRequest(request) != 0) {
    zklib::LogMessage(zklib::kLogError, "request %u refused by the HTTP client: %s", tag,
                      address.c_str());
    return false;
  }
  return true;
}

void LauncherApp::OnRequestDone(const RequestAnswer& answer) {
  IRequestRouter* router =
      request_tag::IsVersionCheckTag(answer.tag) ? version_check_router_ : update_dialog_router_;
  if (!router) return;
  router->OnResponse(answer.tag, answer.ok, answer.body, answer.address, answer.status);
}

void LauncherApp::PostToUi(std::function<void()> task) {
  std::weak_ptr<LauncherApp*> alive = self_;
  auto guarded = [alive, task = std::move(task)] {
    if (alive.lock()) task();
  };
  if (ui_poster_)
    ui_poster_(std::move(guarded));
  else
    platform::RunOnUiThread(std::move(guarded));
}

void LauncherApp::QuitAllScreens() {
  // Once per process: a second request (another answer, another thread)
  // must not end screens that opened since, nor post again.
  if (quit_requested_.exchange(true)) return;
  zklib::LogMessage(zklib::kLogInfo, "quit requested: the running screens close");
  // Only the user-interface thread may end modal loops, so even a request
  // made there is carried out from its loop, never from inside a handler.
  PostToUi([this] { CarryOutQuit(); });
}

void LauncherApp::CarryOutQuit() {
  zklib::LogMessage(zklib::kLogInfo, "quit: ending the running screens");
  if (front_end_) front_end_->QuitAllScreens();
}

int LauncherApp::ExitInstance() {
  if (front_end_) front_end_->DestroyScreens();
  // The file server fetches with the client: it stops first. Both objects
  // stay with their owner, which destroys them after this.
  resources_.Shutdown();
  http_.Stop();
  if (!started_) return 0;
  RunUpdateScript();
  return 0;
}

void LauncherApp::RunUpdateScript() {
  // Once: the script starts the new launcher.
  if (!run_update_script_.exchange(false)) return;
  // Detached in a session of its own, without waiting; a failing start is
  // only logged. Normal priority, not idle: the script ends by starting the
  // new launcher, which would inherit the idle class, and an unprivileged
  // process cannot leave it again.
  const std::string script = cache_directory_ + kUpdateScriptName;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const char* argv[] = {"/bin/sh", script.c_str(), nullptr};
  // Without what this program set for the web engine (the new launcher
  // sets it again).
  const platform::ChildEnvironment env;
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), env.get()) == 0)
    zklib::LogMessage(zklib::kLogInfo, "update script started: %s", script.c_str());
  else
    zklib::LogMessage(zklib::kLogError, "update script not started: %s", script.c_str());
  posix_spawnattr_destroy(&attr);
}
