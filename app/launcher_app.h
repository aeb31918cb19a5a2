#pragma once
// The application object: runs the start-up sequence once per process, holds
// the values that travel between screens, and runs the exit sequence.
//
// Thread: user-interface thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "config/launcher_config.h"

// Leftovers of a self-update, deleted at start-up.
inline constexpr char kBackupFileName[] = "Launcher_back_up";
inline constexpr char kUpdateScriptName[] = "Launcher_update.sh";
inline constexpr char kMainImageEntry[] = "config/main1.png";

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
  void MarkRunUpdateScript() { run_update_script_ = true; }
  bool GetRunUpdateScript() const { return run_update_script_; }
  void SetAutorun(uint8_t value) { autorun_ = value; }
  uint8_t GetAutorun() const { return autorun_; }
  void SetFlashVars(std::string vars) { flash_vars_ = std::move(vars); }
  const std::string& GetFlashVars() const { return flash_vars_; }
  void SetContentAddress(std::string address);
  const std::string& GetContentAddress() const { return content_address_; }
  // Always ends with "/".
  const std::string& GetCacheDirectory() const { return cache_directory_; }
  const LauncherConfig& GetConfig() const { return config_; }
  // The undecoded "config/main1.png"; the front end decodes it.
  const std::vector<uint8_t>& GetMainImageBytes() const { return main_image_; }

  // Which first screen start-up chose (tests, logs).
  enum class FirstScreen { kNone, kUpdateDialog, kFlashDialog, kLauncherWindow };
  FirstScreen GetFirstScreen() const { return first_screen_; }

 private:
  void DeleteLeftovers(const std::string& exe_dir);
  void PrepareCacheDirectory(const std::string& exe_dir);
  void StartVersionCheck();
  void RunUpdateScript();

  std::string program_path_;
  std::optional<std::string> desktop_dir_;
  std::unique_ptr<LauncherFrontEnd> front_end_;

  LauncherConfig config_;
  std::vector<uint8_t> main_image_;
  std::string game_address_;
  std::string flash_vars_;
  std::string content_address_;
  std::string cache_directory_;
  bool enter_game_ = false;
  uint8_t autorun_ = 0;
  bool run_update_script_ = false;
  bool started_ = false;  // start-up got past the platform steps
  FirstScreen first_screen_ = FirstScreen::kNone;
};
