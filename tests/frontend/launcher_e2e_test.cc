// The packed launcher against the demo site on 127.0.0.1, on the X server
// the test runs under: the update dialog shows its skin, status line and
// bar, brings the dictionary and the game frame movie into the cache, and
// the program goes on to the game window (the test ends it there).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "tools/cdn-publish/publish.h"
#include "tools/demo-site/demo_site.h"

// Xlib's macros last.
#include "tests/frontend/e2e_support.h"

namespace {

using platform::CBitmap;

using e2e::LoadPng;
using e2e::Of;
using e2e::ReadFile;
using e2e::Rgb;
using e2e::ScreenShot;
using e2e::WriteFile;
using test_support::ChildProcess;

TEST(LauncherEndToEnd, UpdateDialogPreparesTheGameStart) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "X display cannot be opened";

  e2e::TempDir dir("launcher-e2e");
  const std::string root = dir.path();

  // The content folder: a stand-in movie and a few resources, published.
  const std::string cdn = root + "/site/cdn";
  WriteFile(cdn + "/GameFrame.swf", "FWS stand-in game frame movie\n");
  WriteFile(cdn + "/res/ui/texts.txt", "demo texts\n");
  WriteFile(cdn + "/res/map/1.dat", std::string(4096, 'm'));
  cdn_publish::PublishOptions publish;
  publish.folder = cdn;
  cdn_publish::PublishResult published;
  std::string error;
  ASSERT_TRUE(cdn_publish::Publish(publish, published, error)) << error;

  // The site; the movie answers late so that the dialog stays a while.
  demo_site::SiteOptions options;
  options.root = root + "/site";
  options.port = 0;
  options.faults.push_back({"/cdn/GameFrame.swf", {demo_site::FaultKind::kDelay, 3000}});
  demo_site::DemoSite site(options);
  ASSERT_TRUE(site.Start(error)) << error;

  // The sample configuration with the game address of this site.
  const std::string config = root + "/config";
  std::filesystem::create_directories(config);
  {
    std::ifstream in(std::string(SAMPLES_DIR) + "/demo/cg.txt");
    std::ofstream out(config + "/cg.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("firstUrl=", 0) == 0) line = "firstUrl=" + site.Url("/startgame");
      if (line.rfind("port=", 0) == 0) line = "port=" + std::to_string(site.port());
      out << line << "\n";
    }
  }
  const std::string generate =
      "python3 '" SAMPLES_DIR "/generate_images.py' '" + config + "' >/dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const std::string program = root + "/game-launcher";
  const std::string pack = "'" LAUNCHER_PACK_PROGRAM "' --launcher '" LAUNCHER_PROGRAM
                           "' --config '" +
                           config + "' --output '" + program + "' >/dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);

  ChildProcess launcher;
  const std::string log = root + "/launcher.log";
  ASSERT_TRUE(launcher.Start(
      {program}, {.env_add = {"LAUNCHER_AUTOMATION=ok", "LAUNCHER_LOG=1"}, .output_file = log}));

  // The dialog is the skin's size, centred on the screen.
  const CBitmap skin = LoadPng(config + "/update.png");
  const CBitmap close = LoadPng(config + "/9_n.png");
  const CBitmap style = LoadPng(config + "/style.png");
  ASSERT_FALSE(skin.IsNull() || close.IsNull() || style.IsNull());
  const int sw = DisplayWidth(display, DefaultScreen(display));
  const int sh = DisplayHeight(display, DefaultScreen(display));
  const int ox = std::max(0, (sw - skin.Width()) / 2);
  const int oy = std::max(0, (sh - skin.Height()) / 2);
  // Places of the skin that nothing draws over (away from the status
  // line, the bar and the close button; white corners are see-through).
  const std::vector<std::pair<int, int>> skin_points = {
      {12, 100}, {240, 90}, {470, 100}, {100, 185}, {300, 180}, {60, 20}, {200, 150}};
  const auto skin_shown = [&](const ScreenShot& shot) {
    for (const auto& [x, y] : skin_points)
      if (!(shot.At(x, y) == Of(skin.GetPixel(x, y)))) return false;
    return true;
  };

  // Wait for the dialog, then for the bar to reach the movie's stage
  // (75 %: the fill passes 290 of the 398 inner pixels).
  std::optional<ScreenShot> shot;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const int bar_x = 40 + 1 + 5, bar_y = 122 + 1 + 7;    // inside picture 17's bar
  const Rgb fill = Of(style.GetPixel(100 + 5, 0 + 7));  // picture 18's piece
  while (std::chrono::steady_clock::now() < deadline) {
    ScreenShot now(display, ox, oy, skin.Width(), skin.Height());
    if (skin_shown(now) && now.At(bar_x, bar_y) == fill &&
        !(now.At(41 + 290, bar_y) == (Rgb{11, 11, 4}))) {
      shot.emplace(std::move(now));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_TRUE(shot) << "the update dialog did not show with a filled bar\n" << ReadFile(log);
  EXPECT_TRUE(shot->Save(SCREENSHOT_PATH));
  for (const auto& [x, y] : skin_points)
    EXPECT_EQ(shot->At(x, y), Of(skin.GetPixel(x, y))) << x << "," << y;
  // The close button (picture 19 at 448, 10) shows its normal image.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{3, 3}, {10, 10}, {18, 6}})
    EXPECT_EQ(shot->At(448 + x, 10 + y), Of(close.GetPixel(x, y))) << x << "," << y;
  // The bar stands at 750 while the movie is late: 75 % of its inner width
  // (398 pixels) is fill, the rest its dark background (11, 11, 4).
  EXPECT_EQ(shot->At(41 + 297, bar_y), Of(style.GetPixel(100 + 297 % 150, 7)));
  EXPECT_EQ(shot->At(41 + 380, bar_y), (Rgb{11, 11, 4}));
  // The orange status line (255, 128, 32) right of the star.
  int orange = 0;
  for (int y = 50; y < 75; ++y)
    for (int x = 58; x < 420; ++x) {
      const Rgb c = shot->At(x, y);
      orange += c.r > 200 && c.g > 90 && c.g < 170 && c.b < 90;
    }
  EXPECT_GT(orange, 20);

  // The game window follows; the launcher is stopped once it has opened.
  bool game_window = false;
  for (int i = 0; i < 400 && !game_window; ++i) {
    game_window = ReadFile(log).find("launcher: game window opens") != std::string::npos;
    if (!game_window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(game_window) << ReadFile(log);

  const std::string cache = root + "/star_cache";
  EXPECT_EQ(ReadFile(cache + "/GameFrame.swf"), ReadFile(cdn + "/GameFrame.swf"));
  EXPECT_EQ(ReadFile(cache + "/hashdict.txt"), ReadFile(cdn + "/hashdict.txt"));
  EXPECT_FALSE(ReadFile(cache + "/hashdict.txt").empty());
  XCloseDisplay(display);
}

}  // namespace
