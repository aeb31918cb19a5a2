// Start-up through the windowing front end on the display-free backend (real
// clock), against the demo site on 127.0.0.1: the update dialog prepares the
// game start and the program goes on to the game window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/launcher_app.h"
#include "config/zip_writer.h"
#include "fileserver/resource_manager.h"
#include "frontend/window_front_end.h"
#include "http/http_client.h"
#include "platform/headless/session.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/platform/test_images.h"
#include "tests/support/temp_dir.h"
#include "tools/cdn-publish/publish.h"
#include "tools/demo-site/demo_site.h"

namespace frontend {
namespace {

using platform::CBitmap;

// Reads the whole file as bytes; a path that cannot be opened gives an empty string rather than an
// error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Creates the parent folders first so a path under a not-yet-existing folder can be written; an
// existing file is overwritten.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A w × h bitmap of one fully opaque colour, used below as PNG entries of the package.
CBitmap Solid(int w, int h, platform::Color color) {
  CBitmap b;
  b.Create(w, h);
  b.Fill(platform::OpaqueArgb(color));
  return b;
}

// SetUp publishes a content folder under the sandbox and serves the whole site folder; MakeProgram
// needs the running site for its addresses, so it is only usable after SetUp.
class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sandbox_.path();
    ASSERT_FALSE(dir_.empty());
    cdn_ = dir_ + "/site/cdn";
    WriteFile(cdn_ + "/GameFrame.swf", "FWS stand-in movie\n");
    WriteFile(cdn_ + "/res/a.txt", "resource\n");
    WriteFile(dir_ + "/site/launcher/version.txt", "1.0\n");
    cdn_publish::PublishOptions publish;
    publish.folder = cdn_;
    cdn_publish::PublishResult result;
    std::string error;
    // Publishing writes hashdict.txt into the content folder; the first test expects the
    // launcher's cache to hold the same file.
    ASSERT_TRUE(cdn_publish::Publish(publish, result, error)) << error;

    demo_site::SiteOptions options;
    options.root = dir_ + "/site";
    // Port 0 lets the site pick its own port; the real one is read back through site_->port() when
    // the settings are built.
    options.port = 0;
    site_ = std::make_unique<demo_site::DemoSite>(options);
    ASSERT_TRUE(site_->Start(error)) << error;
  }
  // Stops the site before the fixture's members are destroyed; sandbox_ is declared first, so its
  // folder goes last.
  void TearDown() override { site_.reset(); }

  // A program file (a copy of a small ELF) with the package appended.
  // `first_url` null: the sample's own setting, the game address from the
  // launcher page.
  std::string MakeProgram(const std::string* first_url = nullptr) {
    const std::string settings =
        "[global]\nlinkCount=1\ntitle=Game\nspid=cache\nconnectPort=9027\n"
        "gameheader=#go#\nfirstUrl=" +
        (first_url ? *first_url : site_->Url("/startgame")) +
        "\nserver=127.0.0.1\nport=" + std::to_string(site_->port()) +
        "\nversionUrl=/launcher/version.txt\nversion=1.0\n"
        "picCount=19\ntipmsg1=connecting\ntipmsg2=step %d\n"
        "[link1]\ntype=4\nx=10\ny=10\nwidth=100\nheight=80\nurl=http://127.0.0.1:1/portal\n"
        "[gamePic17]\nx=10\ny=60\nwidth=210\nheight=76\n"
        "[gamePic18]\nwidth=8\nheight=8\n"
        "[gamePic19]\nx=200\ny=2\ncount=9\n";
    config::ZipWriter zip;
    EXPECT_TRUE(zip.Add("config/cg.txt", settings));
    EXPECT_TRUE(zip.Add("config/main1.png", platform_test::EncodePng(Solid(4, 4, 0))));
    EXPECT_TRUE(zip.Add("config/update.png",
                        platform_test::EncodePng(Solid(240, 100, platform::RGB(30, 30, 80)))));
    EXPECT_TRUE(zip.Add("config/style.png",
                        platform_test::EncodePng(Solid(16, 16, platform::RGB(200, 150, 0)))));
    EXPECT_TRUE(zip.Add("config/9_n.png", platform_test::EncodePng(Solid(20, 20, 255))));
    EXPECT_TRUE(zip.Add("config/9_d.png", platform_test::EncodePng(Solid(20, 20, 128))));
    auto archive = zip.Finish();
    EXPECT_TRUE(archive.has_value());
    const std::string path = dir_ + "/bin/game-launcher";
    std::filesystem::create_directories(dir_ + "/bin");
    // The bytes of /bin/true head the file and the zip follows them; the first test expects the
    // cache in bin/cache/ next to this file.
    std::string program = ReadFile("/bin/true");
    program.append(reinterpret_cast<const char*>(archive->data()), archive->size());
    WriteFile(path, program);
    return path;
  }

  test_support::TempDir sandbox_{"frontend-test-"};
  std::string dir_;  // sandbox_'s path
  std::string cdn_;
  std::unique_ptr<demo_site::DemoSite> site_;
};

TEST_F(FrontEndTest, StartUpPreparesTheGameStartThroughTheUpdateDialog) {
  // The test options with a real clock and a 30-second limit for each modal run, since the update
  // dialog waits on real HTTP answers.
  platform::headless::HeadlessOptions options = platform::headless::TestOptions();
  options.virtual_clock = false;  // the HTTP answers come in real time
  options.modal_time_limit_ms = 30000;
  platform::headless::Session session(options);

  CCurlHttpClient http;
  fileserver::ResourceManager resources(http);
  LauncherApp app({http, resources, {}, MakeProgram(), dir_ + "/Desktop"});
  // The raw pointer is kept before ownership moves into the app, so the script and checks can
  // still reach the front end's windows.
  auto owned = std::make_unique<WindowFrontEnd>();
  WindowFrontEnd* front_end = owned.get();
  app.SetFrontEnd(std::move(owned));
  // The game window opens after the update dialog; the test ends it.
  int game_window_runs = 0;
  // Called for every modal dialog; only the game window is ended here, so the update dialog runs
  // and closes by itself.
  session.backend().SetModalScript([&](platform::CDialog& dialog) {
    if (&dialog != front_end->game_window()) return;
    ++game_window_runs;
    dialog.EndDialog(platform::kIdOkCommand);
  });

  ASSERT_TRUE(app.InitInstance({"game-launcher"}));
  EXPECT_EQ(app.GetFirstScreen(), LauncherApp::FirstScreen::kUpdateDialog);
  ASSERT_NE(front_end->update_dialog(), nullptr);
  EXPECT_TRUE(app.GetEnterGame());
  // 1000 is the progress the update dialog shows once the start is prepared.
  EXPECT_EQ(front_end->update_dialog()->GetProgressPos(), 1000);
  // The dictionary and the movie may arrive in either order.
  const std::string status = front_end->update_dialog()->GetStatusText();
  // The status comes from tipmsg2 "step %d", so its number depends on which download finished
  // last.
  EXPECT_TRUE(status == "step 3" || status == "step 4") << status;
  EXPECT_NE(front_end->version_checker(), nullptr);
  EXPECT_EQ(app.GetContentAddress(), site_->Url("/cdn/"));
  EXPECT_FALSE(app.GetFlashVars().empty());
  const std::string cache = dir_ + "/bin/cache/";
  EXPECT_EQ(app.GetCacheDirectory(), cache);
  EXPECT_EQ(ReadFile(cache + "GameFrame.swf"), ReadFile(cdn_ + "/GameFrame.swf"));
  EXPECT_EQ(ReadFile(cache + "hashdict.txt"), ReadFile(cdn_ + "/hashdict.txt"));
  EXPECT_TRUE(session.boxes().empty());
  EXPECT_EQ(game_window_runs, 1);
  ASSERT_NE(front_end->game_window(), nullptr);
  // The window text is the title setting followed by " V" and the version, here "Game" and "1.0".
  EXPECT_EQ(front_end->game_window()->GetWindowText(), "Game V1.0");

  EXPECT_EQ(app.ExitInstance(), 0);
  // ExitInstance must leave no update dialog behind.
  EXPECT_FALSE(update::UpdateDlg::IsAlive());
}

TEST_F(FrontEndTest, LauncherPageStartsTheGame) {
  platform::headless::HeadlessOptions options = platform::headless::TestOptions();
  options.virtual_clock = false;
  options.modal_time_limit_ms = 30000;
  platform::headless::Session session(options);
  launcher_test::FakeViews views;

  // Packs an empty firstUrl, so start-up shows the launcher window instead of the update dialog.
  const std::string empty;
  CCurlHttpClient http;
  fileserver::ResourceManager resources(http);
  LauncherApp app({http, resources, {}, MakeProgram(&empty), dir_ + "/Desktop"});
  auto owned = std::make_unique<WindowFrontEnd>();
  WindowFrontEnd* front_end = owned.get();
  app.SetFrontEnd(std::move(owned));
  int game_window_runs = 0;
  session.backend().SetModalScript([&](platform::CDialog& dialog) {
    if (&dialog == front_end->launcher_window()) {
      // The page loads, then its start link is followed.
      views[0].events.document_complete("about:blank");
      views[0].events.before_navigate("#go#" + site_->Url("/startgame"));
    } else if (&dialog == front_end->game_window()) {
      ++game_window_runs;
      dialog.EndDialog(platform::kIdOkCommand);
    }
  });

  ASSERT_TRUE(app.InitInstance({"game-launcher"}));
  EXPECT_EQ(app.GetFirstScreen(), LauncherApp::FirstScreen::kLauncherWindow);
  EXPECT_EQ(app.GetGameAddress(), site_->Url("/startgame"));
  EXPECT_TRUE(app.GetEnterGame());
  EXPECT_EQ(game_window_runs, 1);
  // Starting the game closes the launcher window.
  EXPECT_FALSE(front_end->launcher_window()->IsWindow());
  EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(FrontEndTest, LauncherWindowWithoutDisplayOrWebViewFailsTheStart) {
  platform::headless::Session session;
  const std::string empty;
  // Without a display the error text names the display; with a display but no web view installed
  // it names WebKitGTK.
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display);
    CCurlHttpClient http;
    fileserver::ResourceManager resources(http);
    LauncherApp app({http, resources, {}, MakeProgram(&empty), dir_ + "/Desktop"});
    app.SetFrontEnd(std::make_unique<WindowFrontEnd>(display));  // no web view installed
    EXPECT_FALSE(app.InitInstance({"game-launcher"}));
    ASSERT_FALSE(session.boxes().empty());
    // Each failed start shows one message box, and the newest one is checked.
    EXPECT_EQ(session.boxes().back().caption, "启动失败");
    EXPECT_NE(session.boxes().back().text.find(display ? "WebKitGTK" : "display"),
              std::string::npos);
    // Called even after the failed InitInstance so each loop round ends the app; its result is not
    // checked here.
    app.ExitInstance();
  }
}

}  // namespace
}  // namespace frontend
