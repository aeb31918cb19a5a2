#pragma once
// The application object: runs the start-up sequence once per process, holds
// the values that travel between screens, and runs the exit sequence.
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
#include "zklib/sync/lock.h"

class CCurlHttpClient;
class CCurlHttpResponse;

// Leftovers of a self-update, deleted at start-up.
inline constexpr char kBackupFileName[] = "Launcher_back_up";
inline constexpr char kUpdateScriptName[] = "Launcher_update.sh";
inline constexpr std::string_view kMainImageEntry = config::kMainImageEntry;

class LauncherApp {
 public:
  LauncherApp();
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

  // The steps of Run(), for tests: InitInstance() returns whether start-up
  // reached its first screen.
  bool InitInstance(const std::vector<std::string>& args);
  int ExitInstance();

  // Overrides where the program's own file lies (tests, tools); by default
  // the running executable.
  void SetProgramPathForTesting(std::string path) { program_path_ = std::move(path); }
  void SetDesktopDirectoryForTesting(std::string path) { desktop_dir_ = std::move(path); }

  // ---- Operations for the screens ----
  void SetGameAddress(std::string address) { game_address_ = std::move(address); }
  const std::string& GetGameAddress() const { return game_address_; }
  // Runs the update dialog; when it closed with the enter-game flag set,
  // the game window. Returns the result of the last dialog run.
  int EnterGame();
  int ShowLauncherWindow();
  void MarkEnterGame() { enter_game_ = true; }
  bool GetEnterGame() const { return enter_game_; }
  // Thread: any (the version checker installs from the thread that
  // dispatches its answers).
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
  // 0}, not saved to a file); the answer comes back through OnRequestDone.
  // False, logged, when no client runs or the client refused the request.
  // Thread: any (the version checker also sends from the file server's data
  // thread).
  bool SendRequest(uint32_t tag, const std::string& address);
  // Routes an answer by its tag: version-check tags to the version checker,
  // every other tag to the update dialog; dropped when that handler is not
  // registered. Thread: the DispatchCompleted() caller's.
  void OnRequestDone(CCurlHttpResponse* response);
  // Register the handlers (not owned; null unregisters). Unregistering waits
  // for a call in progress, so the handler may be destroyed once it returns.
  // Thread: any.
  void SetUpdateDialogRouter(IRequestRouter* router);
  void SetVersionCheckRouter(IRequestRouter* router);
  // The client SendRequest queues on; by default the process-wide client
  // once start-up has started it. For tests and tools; set before requests
  // are sent.
  void SetHttpClient(CCurlHttpClient* client) { http_client_ = client; }

  // Queues a task to run on the user-interface thread. Thread: any.
  using UiPoster = std::function<void(std::function<void()>)>;
  // Replaces platform::RunOnUiThread (tests, tools); set before Run().
  void SetUiPoster(UiPoster poster) { ui_poster_ = std::move(poster); }

  // Ends every running screen (self-update: a new launcher and its update
  // script are in place), so that start-up returns and the exit sequence
  // starts the script. The request is posted to the user-interface thread
  // and carried out there once per process: the front end's
  // QuitAllScreens(), and no screen opens after it. Thread: any (the
  // version checker also answers on the file server's data thread).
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
  bool started_ = false;                    // start-up got past the platform steps
  bool http_started_ = false;               // the HTTP client was started by us
  CCurlHttpClient* http_client_ = nullptr;  // set for tests and tools
  UiPoster ui_poster_;
  // Tasks posted to the user-interface thread hold a weak reference, so one
  // that runs after the application object is gone does nothing.
  std::shared_ptr<LauncherApp*> self_ = std::make_shared<LauncherApp*>(this);

  // Guards the two routers; held while one runs so that unregistering waits.
  zklib::sync::lock::CCSLock router_lock_;
  IRequestRouter* update_dialog_router_ = nullptr;
  IRequestRouter* version_check_router_ = nullptr;
  FirstScreen first_screen_ = FirstScreen::kNone;
};
