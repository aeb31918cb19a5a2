/*
 * Tests LauncherApp start-up, exit, address handling, answer routing and cross-thread quitting,
 * using real files in a temporary directory. The fixture builds each program file by copying
 * /bin/true and appending a zip package that holds config/cg.txt and, optionally,
 * config/main1.png. It swaps the message-box presenter for one that records "caption: text" and
 * answers OK. Each app gets a RecordingFrontEnd that logs every screen request into the fixture's
 * Log instead of showing a window. Tests drive Run, or InitInstance and ExitInstance, then compare
 * the logged calls, the recorded boxes and the files on disk. The cross-thread tests use a
 * headless session whose posted tasks run only when the test calls RunPosted.
 */
#include "app/launcher_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "config/zip_writer.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"
#include "platform/headless/session.h"
#include "platform/message_box.h"
#include "tests/support/temp_dir.h"

namespace {

// stat succeeds for files and directories alike.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Records what start-up asked of the front end.
class RecordingFrontEnd : public LauncherFrontEnd {
 public:
  // Owned by the fixture and shared by reference with every RecordingFrontEnd; tests reset it with
  // "log_ = {}" between cases.
  struct Log {
    std::vector<std::string> calls;
    // Starts true, so a test sees false only when a version check actually ran and found no update
    // script.
    bool update_script_present_at_version_check = true;
    bool mark_enter_game = false;
    // Runs inside the update dialog's "modal loop".
    std::function<void(LauncherApp&)> during_update_dialog;
    // Filled by QuitAllScreens so a test can check which thread ended the screens.
    std::thread::id quit_thread;
  };
  explicit RecordingFrontEnd(Log& log) : log_(log) {}

  // Samples the cache folder at the moment of the version check, which shows whether a stale
  // update script was deleted before it.
  void StartVersionCheck(LauncherApp& app) override {
    log_.calls.push_back("version");
    log_.update_script_present_at_version_check =
        Exists(app.GetCacheDirectory() + kUpdateScriptName);
  }
  // Each screen returns its own nonzero number; FirstScreenChoice still expects Run to give 0.
  int RunUpdateDialog(LauncherApp& app) override {
    log_.calls.push_back("update:" + app.GetGameAddress());
    // Marking before the dialog returns makes start-up open the game window next, as the fifth
    // FirstScreenChoice row shows.
    if (log_.mark_enter_game) app.MarkEnterGame();
    if (log_.during_update_dialog) log_.during_update_dialog(app);
    return 1;
  }
  int RunGameWindow(LauncherApp&) override {
    log_.calls.push_back("game");
    return 2;
  }
  int RunLauncherWindow(LauncherApp& app) override {
    // Logs the autorun flag, so "/autorun" on the command line shows up as "launcher:1".
    log_.calls.push_back("launcher:" + std::to_string(app.GetAutorun()));
    return 3;
  }
  int RunFlashDialog(LauncherApp&) override {
    log_.calls.push_back("flash");
    return 4;
  }
  void QuitAllScreens() override {
    log_.calls.push_back("quit");
    log_.quit_thread = std::this_thread::get_id();
  }
  void DestroyScreens() override { log_.calls.push_back("destroy"); }

 private:
  Log& log_;
};

class LauncherAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sandbox_.path();
    ASSERT_FALSE(dir_.empty());
    ::mkdir((dir_ + "/bin").c_str(), 0755);
    ::mkdir((dir_ + "/Desktop").c_str(), 0755);
    // The previous presenter is kept so TearDown can restore it; every box is recorded and
    // answered with OK.
    previous_ = platform::SetMessageBoxPresenter(
        [this](std::string_view text, std::string_view caption, unsigned) {
          boxes_.push_back(std::string(caption) + ": " + std::string(text));
          return platform::kIdOk;
        });
  }
  void TearDown() override { platform::SetMessageBoxPresenter(previous_); }

  // A program file (a copy of a small ELF) with a package appended.
  std::string MakeProgram(const std::string& settings, bool with_main_image = true) {
    // The settings go in as config/cg.txt; the optional PNG goes in as config/main1.png.
    config::ZipWriter zip;
    EXPECT_TRUE(zip.Add("config/cg.txt", settings));
    if (with_main_image) {
      EXPECT_TRUE(zip.Add("config/main1.png", main_image_bytes_));
    }
    auto archive = zip.Finish();
    EXPECT_TRUE(archive.has_value());
    // /bin/true gives a real executable body, and the package is appended after its last byte.
    std::ifstream in("/bin/true", std::ios::binary);
    std::string program((std::istreambuf_iterator<char>(in)), {});
    // The counter gives every program its own file (game-launcher-1, -2, ...), so a new program
    // never overwrites one an earlier app still reads.
    const std::string path = dir_ + "/bin/game-launcher-" + std::to_string(++programs_);
    std::ofstream out(path, std::ios::binary);
    out << program;
    out.write(reinterpret_cast<const char*>(archive->data()),
              static_cast<std::streamsize>(archive->size()));
    return path;
  }

  // Swaps in bad image bytes for a single program and then restores them, so later programs get
  // the valid PNG again.
  std::string MakeBrokenImageProgram() {
    const std::string good = main_image_bytes_;
    main_image_bytes_ = "not a png";
    std::string path = MakeProgram(Settings(""));
    main_image_bytes_ = good;
    return path;
  }

  // What the application context would hand the application.
  LauncherApp::Uses Uses(std::string program = {}, std::optional<std::string> desktop = {}) {
    // Shares the fixture's HTTP client and resource manager. An absent desktop folder makes the
    // app look it up from the user's XDG settings, as DesktopEntryWhenAskedFor shows.
    return {http_, resources_, {}, std::move(program), std::move(desktop)};
  }

  std::unique_ptr<LauncherApp> MakeApp(const std::string& program) {
    // Programs live in dir_/bin and the desktop is dir_/Desktop, so the program never counts as
    // running from the desktop.
    auto app = std::make_unique<LauncherApp>(Uses(program, dir_ + "/Desktop"));
    app->SetFrontEnd(std::make_unique<RecordingFrontEnd>(log_));
    return app;
  }

  static std::string Settings(const std::string& extra) {
    // The minimum a package needs: one link, and spid "cache", which names the cache folder. The
    // extra keys land in [global] before [link1].
    return "[global]\nlinkCount=1\nspid=cache\n" + extra + "[link1]\nurl=http://x/\n";
  }

  // A 2x1 PNG; tests that need a broken one replace it.
  std::string main_image_bytes_ = std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
      "\x00\x01\x08\x06\x00\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63"
      "\xf8\xcf\xc0\x00\x42\xff\x01\x0f\xf9\x03\xfd\x85\x11\x99\x76\x00\x00\x00\x00\x49\x45\x4e"
      "\x44\xae\x42\x60\x82",
      71);
  test_support::TempDir sandbox_{"app-test-"};
  std::string dir_;  // sandbox_'s path
  CCurlHttpClient http_;
  // Built over http_, so it must be declared after it.
  fileserver::ResourceManager resources_{http_};
  int programs_ = 0;
  std::vector<std::string> boxes_;
  RecordingFrontEnd::Log log_;
  platform::MessageBoxPresenter previous_;
};

TEST_F(LauncherAppTest, FirstScreenChoice) {
  // Each row gives the settings keys, the command line, whether the update dialog marks "enter
  // game", and the expected front-end calls. With a firstUrl the version check is logged twice;
  // "firstUrl=1" takes the address from the command line and skips the "-v" switch.
  struct Case {
    const char* settings;
    std::vector<std::string> args;
    bool mark_enter_game;
    std::vector<std::string> calls;
  } cases[] = {
      {"", {"x"}, false, {"version", "launcher:0", "destroy"}},
      {"", {"x", "/autorun"}, false, {"version", "launcher:1", "destroy"}},
      {"BoPlaySwf=1\n", {"x"}, false, {"version", "flash", "destroy"}},
      {"firstUrl=http://site/g?a=1\n",
       {"x"},
       false,
       {"version", "version", "update:http://site/g?a=1", "destroy"}},
      {"firstUrl=http://site/g\n",
       {"x"},
       true,
       {"version", "version", "update:http://site/g", "game", "destroy"}},
      {"firstUrl=1\n",
       {"x", "-v", "http://cmd/g"},
       false,
       {"version", "version", "update:http://cmd/g", "destroy"}},
  };
  // Every case gets a fresh log and its own program file.
  for (const Case& c : cases) {
    log_ = {};
    log_.mark_enter_game = c.mark_enter_game;
    auto app = MakeApp(MakeProgram(Settings(c.settings)));
    EXPECT_EQ(app->Run(c.args), 0) << c.settings;
    EXPECT_EQ(log_.calls, c.calls) << c.settings;
  }
  // None of the start-up paths showed a box.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LauncherAppTest, LeftoversDeletedAndCacheDirectoryPrepared) {
  const std::string program = MakeProgram(Settings(""));
  // Leftovers from an earlier self-update, placed beside the program.
  for (const char* leftover : {"/bin/Launcher_back_up", "/bin/Launcher_update.sh"})
    std::ofstream(dir_ + leftover) << "old";
  ::mkdir((dir_ + "/bin/cache").c_str(), 0755);
  // A stale update script in the cache folder the app will use.
  std::ofstream(dir_ + "/bin/cache/Launcher_update.sh") << "old";

  auto app = MakeApp(program);
  // InitInstance alone already starts the version check, as the flag checked below shows.
  ASSERT_TRUE(app->InitInstance({"x"}));
  // Program folder plus spid plus a slash: dir_/bin + "/cache/".
  EXPECT_EQ(app->GetCacheDirectory(), dir_ + "/bin/cache/");
  EXPECT_FALSE(Exists(dir_ + "/bin/Launcher_back_up"));
  EXPECT_FALSE(Exists(dir_ + "/bin/Launcher_update.sh"));
  // The stale script was gone before the version check looked for it.
  EXPECT_FALSE(log_.update_script_present_at_version_check);
  // The 2x1 main image was decoded from the package.
  EXPECT_EQ(app->GetMainImage().Width(), 2);
  EXPECT_EQ(app->GetMainImage().Height(), 1);
  app->ExitInstance();
}

TEST_F(LauncherAppTest, RunningFromTheDesktopPutsTheCacheBesideIt) {
  const std::string program = MakeProgram(Settings(""));
  // The desktop is given as dir_/BIN while the program lives in dir_/bin. The folders compare
  // without regard to case, so the program counts as running from the desktop, and the cache goes
  // into the parent folder.
  auto app = std::make_unique<LauncherApp>(Uses(program, dir_ + "/BIN"));
  app->SetFrontEnd(std::make_unique<RecordingFrontEnd>(log_));
  ASSERT_TRUE(app->InitInstance({"x"}));
  EXPECT_EQ(app->GetCacheDirectory(), dir_ + "/cache/");
  struct stat info {};
  // The cache folder is created, not only named.
  EXPECT_EQ(::stat((dir_ + "/cache").c_str(), &info), 0);
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; every caller here
  // passes a string literal. The old value is read before it is overwritten.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts back the old value, or removes the variable if it did not exist before.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The desktop entry is made only when asked for, in the desktop folder of
// the user's XDG settings.
TEST_F(LauncherAppTest, DesktopEntryWhenAskedFor) {
  ScopedEnv vfs("GIO_USE_VFS", "local");  // no metadata daemon is asked
  // Without BoLihk no entry is made, even though initname is set.
  auto quiet = MakeApp(MakeProgram(Settings("initname=Star\n")));
  ASSERT_TRUE(quiet->InitInstance({"x"}));
  quiet->ExitInstance();
  EXPECT_FALSE(Exists(dir_ + "/Desktop/Star.desktop"));

  // Here the entry is named from initname.
  auto app = MakeApp(MakeProgram(Settings("BoLihk=1\nBoRegedit=1\ninitname=Star\n")));
  ASSERT_TRUE(app->InitInstance({"x"}));
  app->ExitInstance();
  EXPECT_TRUE(Exists(dir_ + "/Desktop/Star.desktop"));

  // Without a folder given, the one user-dirs.dirs names.
  const std::string home = dir_ + "/home";
  ::mkdir(home.c_str(), 0755);
  ::mkdir((home + "/.config").c_str(), 0755);
  ::mkdir((home + "/Schreibtisch").c_str(), 0755);
  // The XDG file sends the desktop to $HOME/Schreibtisch, not to dir_/Desktop.
  std::ofstream(home + "/.config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // HOME is set so that "$HOME" in the file expands inside the sandbox.
  ScopedEnv home_env("HOME", home);
  ScopedEnv config_env("XDG_CONFIG_HOME", home + "/.config");
  const std::string program = MakeProgram(Settings("BoLihk=1\n"));
  // No desktop folder is passed, so the XDG lookup is used.
  auto system = std::make_unique<LauncherApp>(Uses(program));
  system->SetFrontEnd(std::make_unique<RecordingFrontEnd>(log_));
  ASSERT_TRUE(system->InitInstance({"x"}));
  system->ExitInstance();
  // Without initname the entry takes the program file name, which has no extension here and so is
  // used whole.
  const std::string name = program.substr(program.rfind('/') + 1);
  EXPECT_TRUE(Exists(home + "/Schreibtisch/" + name + ".desktop")) << name;
  EXPECT_FALSE(Exists(dir_ + "/Desktop/" + name + ".desktop"));
}

// Each row gives a program and the boxes expected from it. The missing package, the missing main
// image and the bad key length each show one box. Zero links, an image that exists but cannot be
// decoded, and a missing program file all fail silently.
TEST_F(LauncherAppTest, StartupFailuresEndWithNonZeroStatus) {
  struct Case {
    std::string program;
    std::vector<std::string> boxes;
  } cases[] = {
      {"/bin/true", {"启动失败: 没有附加配置文件,请打包配置文件"}},
      {MakeProgram(Settings(""), false), {"启动失败: 读取图片失败"}},
      {MakeProgram("[global]\nlinkCount=0\n"), {}},
      {MakeBrokenImageProgram(), {}},
      {MakeProgram(Settings("aesKey=123456789012345\n")), {"load fail: len error"}},
      {dir_ + "/no-such-program", {}},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    log_ = {};
    auto app = MakeApp(c.program);
    // Run must report failure for every one of them.
    EXPECT_NE(app->Run({"x"}), 0) << c.program;
    EXPECT_EQ(boxes_, c.boxes) << c.program;
    // Only "destroy" is logged: no version check and no screen ran.
    EXPECT_EQ(log_.calls, std::vector<std::string>{"destroy"}) << c.program;
  }
}

TEST_F(LauncherAppTest, ExitRunsTheUpdateScriptOnlyWhenMarked) {
  auto app = MakeApp(MakeProgram(Settings("")));
  ASSERT_TRUE(app->InitInstance({"x"}));
  const std::string marker = dir_ + "/ran";
  // The script only touches a marker file, which proves that it ran.
  std::ofstream(app->GetCacheDirectory() + kUpdateScriptName) << "touch '" << marker << "'\n";
  // The mark is what makes ExitInstance start the script.
  app->MarkRunUpdateScript();
  app->ExitInstance();
  // The script runs in the background, so the test polls for up to 200 × 10 ms = 2 s.
  for (int i = 0; i < 200 && !Exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Exists(marker));

  auto quiet = MakeApp(MakeProgram(Settings("")));
  ASSERT_TRUE(quiet->InitInstance({"x"}));
  std::ofstream(quiet->GetCacheDirectory() + kUpdateScriptName) << "touch '" << marker << "2'\n";
  quiet->ExitInstance();
  // A fixed wait, because nothing should appear when the mark was not set.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Exists(marker + "2"));
}

TEST_F(LauncherAppTest, ContentAddressAlwaysEndsWithSlash) {
  LauncherApp app(Uses());
  app.SetContentAddress("http://cdn/res");
  EXPECT_EQ(app.GetContentAddress(), "http://cdn/res/");
  // A trailing backslash is replaced by a slash, not followed by another one.
  app.SetContentAddress("http://cdn/b\\");
  EXPECT_EQ(app.GetContentAddress(), "http://cdn/b/");
  app.SetContentAddress("x");  // too short: refused, previous value kept
  EXPECT_EQ(app.GetContentAddress(), "http://cdn/b/");
  // The refusal shows one box with an empty caption, which is why the recorded line starts with ":
  // ".
  EXPECT_EQ(boxes_, std::vector<std::string>{": cdn address is nill"});
}

// Records the answers routed to it.
class RecordingRouter : public IRequestRouter {
 public:
  // Records tag, outcome, body and address; failures also add DescribeTransferFailure's text.
  void OnResponse(uint32_t tag, bool ok, std::span<const uint8_t> body, const std::string& address,
                  const TransferStatus& status) override {
    seen.push_back(std::to_string(tag) + (ok ? " ok " : " fail ") +
                   std::string(body.begin(), body.end()) + " " + address +
                   (ok ? "" : " (" + DescribeTransferFailure(status) + ")"));
  }
  std::vector<std::string> seen;
};

// The expected lists show tags 1 to 5 going to the update-dialog router and tags 6 to 8 to the
// version-check router.
TEST_F(LauncherAppTest, AnswersRoutedByTag) {
  LauncherApp app(Uses());
  RecordingRouter dialog, checker;
  // Every answer carries body "b" and an address that ends in its tag. Failures carry status 404
  // and its error text.
  auto answer = [&app](uint32_t tag, bool ok) {
    RequestAnswer a;
    a.tag = tag;
    a.ok = ok;
    a.body = {'b'};
    a.address = "http://u/" + std::to_string(tag);
    a.status = {ok ? 200 : 404, ok ? "" : "The requested URL returned error: 404"};
    app.OnRequestDone(a);
  };
  // It reaches neither recorder, because neither had been registered yet.
  answer(1, true);  // no handler registered yet: dropped
  app.SetUpdateDialogRouter(&dialog);
  app.SetVersionCheckRouter(&checker);
  // Only tag 4 fails.
  for (uint32_t tag = 1; tag <= 8; ++tag) answer(tag, tag != 4);
  // After unregistering with nullptr, tag 6 is dropped: checker holds only one "6" line.
  app.SetVersionCheckRouter(nullptr);
  answer(6, true);
  // A failure is formatted as "HTTP <code>: <message>".
  EXPECT_EQ(dialog.seen,
            (std::vector<std::string>{
                "1 ok b http://u/1", "2 ok b http://u/2", "3 ok b http://u/3",
                "4 fail b http://u/4 (HTTP 404: The requested URL returned error: 404)",
                "5 ok b http://u/5"}));
  EXPECT_EQ(checker.seen, (std::vector<std::string>{"6 ok b http://u/6", "7 ok b http://u/7",
                                                    "8 ok b http://u/8"}));
  // A stopped HTTP client sends nothing.
  http_.Stop();
  // SendRequest reports the refusal as false.
  EXPECT_FALSE(app.SendRequest(1, "http://u/"));
}

TEST_F(LauncherAppTest, QuitFromAnotherThreadIsCarriedOutOnTheInterfaceThreadOnce) {
  // Posted tasks wait in the session's backend until RunPosted runs them on this thread.
  platform::headless::Session session;
  auto app = MakeApp(MakeProgram(Settings("")));
  // Asked for from another thread, twice.
  std::thread([&app] {
    // A second request while already quitting must not lead to a second quit.
    app->QuitAllScreens();
    app->QuitAllScreens();
  }).join();
  EXPECT_TRUE(log_.calls.empty());  // nothing ended off the interface thread
  // The quitting state is visible at once, before the posted task runs.
  EXPECT_TRUE(app->IsQuitting());
  // The two requests from the other thread lead to exactly one posted task.
  EXPECT_EQ(session.backend().RunPosted(), 1);
  EXPECT_EQ(log_.calls, std::vector<std::string>{"quit"});
  // The front end was ended on the test thread, not on the thread that asked.
  EXPECT_EQ(log_.quit_thread, std::this_thread::get_id());
  // No screen opens after it.
  app->SetGameAddress("http://site/g");
  // Once quitting, both screens return 0 without calling the front end.
  EXPECT_EQ(app->EnterGame(), 0);
  EXPECT_EQ(app->ShowLauncherWindow(), 0);
  EXPECT_EQ(log_.calls, std::vector<std::string>{"quit"});
}

TEST_F(LauncherAppTest, SelfUpdateDuringTheUpdateDialogEndsWithOneScriptRun) {
  platform::headless::Session session;
  const std::string marker = dir_ + "/runs";
  // The dialog has also asked for the game before the quit arrives.
  log_.mark_enter_game = true;  // the dialog also finished in that tick
  // Acts as the dialog's modal loop: it writes the script, lets another thread mark and quit, then
  // runs the posted quit.
  log_.during_update_dialog = [&](LauncherApp& app) {
    std::ofstream(app.GetCacheDirectory() + kUpdateScriptName)
        << "echo run >> '" << marker << "'\n";
    std::thread([&app] {
      app.MarkRunUpdateScript();
      app.QuitAllScreens();
    }).join();
    session.backend().RunPosted();  // the dialog's loop goes on
  };
  auto app = MakeApp(MakeProgram(Settings("firstUrl=http://site/g\n")));
  // Even with "enter game" marked, no game window follows the quit.
  EXPECT_EQ(app->Run({"x"}), 0);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"version", "version", "update:http://site/g",
                                                  "quit", "destroy"}));  // no game window
  // Run has already exited once, so a second ExitInstance must not start the script again.
  app->ExitInstance();  // a second exit starts nothing
  for (int i = 0; i < 200 && !Exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An extra wait so that a second run, had it started, would have appended its line too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(marker);
  // Exactly one "run" line means the script ran once.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "run\n");
}

}  // namespace
