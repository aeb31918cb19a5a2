#pragma once
// The application object: runs the start-up sequence once per process, holds
// the values that travel between screens, and runs the exit sequence.
//
// It owns the configuration and the values of the screens; the HTTP client
// and the resource manager it uses belong to the application context
// (app/app_context.h) or to a test, and are handed in by reference.
//
// Thread: user-interface thread, except where an operation says otherwise.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/request_router.h"
#include "config/launcher_config.h"
#include "config/package_entries.h"
#include "platform/bitmap.h"

class CCurlHttpClient;

namespace fileserver {
class ResourceManager;
}

// Leftovers of a self-update, deleted at start-up.
inline constexpr char kBackupFileName[] = "Launcher_back_up";
inline constexpr char kUpdateScriptName[] = "Launcher_update.sh";
inline constexpr std::string_view kMainImageEntry = config::kMainImageEntry;

class LauncherApp {
 public:
  // Queues a task to run on the user-interface thread. Thread: any.
  using UiPoster = std::function<void(std::function<void()>)>;

  // What the application uses without owning it. The client and the
  // manager must outlive the application object.
  struct Uses {
    CCurlHttpClient& http;
    fileserver::ResourceManager& resources;
    // platform::RunOnUiThread when empty.
    UiPoster post_to_ui;
    // The program file whose package start-up opens; the running
    // executable when empty.
    std::string program_path;
    // The user's desktop directory; the platform's when unset.
    std::optional<std::string> desktop_directory;
  };

  explicit LauncherApp(Uses uses);
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  // Installs the front end (windows, version check) before Run(). Without
  // one, start-up stops at the choice of the first screen and logs it.
  void SetFrontEnd(std::unique_ptr<LauncherFrontEnd> front_end);

  // Start-up, first screen, exit sequence. `args` is the command line with
  // the program name first. Returns the process exit status: non-zero when
  // start-up failed (the failure has been reported where the user must see
  // it), otherwise the exit sequence's result.
  int Run(const std::vector<std::string>& args);

  // The steps of Run(): InitInstance() returns whether start-up reached its
  // first screen.
  bool InitInstance(const std::vector<std::string>& args);
  int ExitInstance();

  // ---- Operations for the screens ----
  void SetGameAddress(std::string address) { game_address_ = std::move(address); }
  const std::string& GetGameAddress() const { return game_address_; }
  // Runs the update dialog; when it closed with the enter-game flag set,
  // the game window. Returns the result of the last dialog run.
  int EnterGame();
  int ShowLauncherWindow();
  void MarkEnterGame() { enter_game_ = true; }
  bool GetEnterGame() const { return enter_game_; }
  // Thread: any.
  void MarkRunUpdateScript() { run_update_script_ = true; }
  bool GetRunUpdateScript() const { return run_update_script_; }
  void SetAutorun(uint8_t value) { autorun_ = value; }
  uint8_t GetAutorun() const { return autorun_; }
  void SetFlashVars(std::string vars) { flash_vars_ = std::move(vars); }
  const std::string& GetFlashVars() const { return flash_vars_; }
  // Stores the content-delivery address (at most 260 bytes, "\\" or no
  // final separator made "/") and hands it to the resource manager. False,
  // with "cdn address is nill" shown and nothing stored, when it is shorter
  // than 2 bytes.
  bool SetContentAddress(std::string address);
  const std::string& GetContentAddress() const { return content_address_; }
  // Always ends with "/".
  const std::string& GetCacheDirectory() const { return cache_directory_; }
  const LauncherConfig& GetConfig() const { return config_; }
  // The program file start-up opened (the running executable by default).
  const std::string& GetProgramPath() const { return program_path_; }

  // ---- HTTP requests of the update and game-entry flow ----
  // Queues a GET of `address` tagged `tag` (caller context {tag, "", 0, 0,
  // 0}, not saved to a file). Its completion is posted to the
  // user-interface thread at once, where OnRequestDone routes it. False,
  // logged, when the client refused the request (not started, or
  // stopping). Thread: any.
  bool SendRequest(uint32_t tag, const std::string& address);
  // Routes an answer by its tag: version-check tags to the version checker,
  // every other tag to the update dialog; dropped when that handler is not
  // registered.
  void OnRequestDone(const RequestAnswer& answer);
  // Register the handlers (not owned; null unregisters).
  void SetUpdateDialogRouter(IRequestRouter* router) { update_dialog_router_ = router; }
  void SetVersionCheckRouter(IRequestRouter* router) { version_check_router_ = router; }

  // Runs `task` on the user-interface thread (queued, also when called
  // there), unless the application object is gone by then. Thread: any.
  void PostToUi(std::function<void()> task);

  CCurlHttpClient& GetHttpClient() { return http_; }
  fileserver::ResourceManager& GetResources() { return resources_; }

  // Ends every running screen (self-update: a new launcher and its update
  // script are in place), so that start-up returns and the exit sequence
  // starts the script. The request is posted to the user-interface thread
  // and carried out there once per process: the front end's
  // QuitAllScreens(), and no screen opens after it. Thread: any.
  void QuitAllScreens();
  // A quit was requested; no further screen opens. Thread: any.
  bool IsQuitting() const { return quit_requested_; }

  // The decoded "config/main1.png", background of the launcher window.
  const platform::CBitmap& GetMainImage() const { return main_image_; }

  // Which first screen start-up chose (tests, logs).
  enum class FirstScreen { kNone, kUpdateDialog, kFlashDialog, kLauncherWindow };
  FirstScreen GetFirstScreen() const { return first_screen_; }

 private:
  void DeleteLeftovers(const std::string& exe_dir);
  void PrepareCacheDirectory(const std::string& exe_dir);
  void StartVersionCheck();
  void RunUpdateScript();
  // The posted half of QuitAllScreens (user-interface thread).
  void CarryOutQuit();

  CCurlHttpClient& http_;
  fileserver::ResourceManager& resources_;
  UiPoster ui_poster_;
  std::string program_path_;
  std::optional<std::string> desktop_dir_;
  std::unique_ptr<LauncherFrontEnd> front_end_;

  LauncherConfig config_;
  platform::CBitmap main_image_;
  std::string game_address_;
  std::string flash_vars_;
  std::string content_address_;
  std::string cache_directory_;
  bool enter_game_ = false;
  uint8_t autorun_ = 0;
  std::atomic<bool> run_update_script_{false};
  std::atomic<bool> quit_requested_{false};
  bool started_ = false;  // start-up got past the platform steps
  // Tasks posted to the user-interface thread hold a weak reference, so one
  // that runs after the application object is gone does nothing.
  std::shared_ptr<LauncherApp*> self_ = std::make_shared<LauncherApp*>(this);

  IRequestRouter* update_dialog_router_ = nullptr;
  IRequestRouter* version_check_router_ = nullptr;
  FirstScreen first_screen_ = FirstScreen::kNone;
};
