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
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using platform::CBitmap;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

CBitmap LoadPng(const std::string& path) {
  const std::string bytes = ReadFile(path);
  CBitmap b;
  b.LoadPng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return b;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb Of(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The pixels of a part of the screen; At() takes coordinates in that part.
class ScreenShot {
 public:
  ScreenShot(Display* display, int x0, int y0, int w, int h) {
    const Window root = DefaultRootWindow(display);
    XImage* image = XGetImage(display, root, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!image) return;
    pixels_.Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels_.SetPixel(x, y, 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu));
    pixels_.MarkDirty();
    XDestroyImage(image);
  }
  Rgb At(int x, int y) const { return Of(pixels_.GetPixel(x, y)); }
  bool Save(const std::string& path) const {
    return !pixels_.IsNull() &&
           cairo_surface_write_to_png(pixels_.surface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
  }

 private:
  CBitmap pixels_;
};

class Child {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& env_add,
             const std::string& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_add.begin(), env_add.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  // The exit status, or nullopt when it did not end in time (then killed).
  std::optional<int> Wait(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/launcher-e2e-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(LauncherEndToEnd, UpdateDialogPreparesTheGameStart) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "X display cannot be opened";

  TempDir dir;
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

  Child launcher;
  const std::string log = root + "/launcher.log";
  ASSERT_TRUE(launcher.Start(program, {"LAUNCHER_AUTOMATION=ok", "LAUNCHER_LOG=1"}, log));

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
