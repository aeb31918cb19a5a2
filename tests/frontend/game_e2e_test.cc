// The demo game end to end on the X server the test runs under: the packed
// launcher with the sample settings gets the start data from the demo site,
// brings the demo game movie into its cache through the update dialog and
// opens the game window; the movie fetches its pictures through the
// launcher's file server (downloaded on the first run, answered from the
// cache on the second), shows them, and its "Title" button changes the
// window's title. Screenshots check the frame, the buttons, the logo, the
// title and the pictures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/launcher_config.h"
#include "platform/bitmap.h"
#include "tools/cdn-publish/publish.h"
#include "tools/demo-site/demo_site.h"

// Xlib's macros last.
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include "tests/frontend/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using platform::CBitmap;
using Clock = std::chrono::steady_clock;

// The demo game's stage and where it puts things (movies/demo_game).
constexpr int kStageWidth = 960;
constexpr int kStageHeight = 600;
// The first picture (200 × 200, 8-pixel border) centred in the first of two
// picture cells: cell 305 × 420 at (20, 64); the second cell is 315 further
// right.
constexpr double kHeroX = 20 + (305 - 200) / 2.0, kHeroY = 64 + (420 - 200) / 2.0;
constexpr double kCellStep = 305 + 10;
constexpr int kPictureBorder = 8, kPictureSize = 200;
// Its buttons: 260 × 40 at x 668, from y 72 every 56; "Client info" is the
// fourth, "Title" the fifth, "Close" the seventh.
constexpr double kButtonCentreX = 668 + 130;
constexpr double kClientInfoButtonY = 72 + 3 * 56 + 20, kTitleButtonY = 72 + 4 * 56 + 20,
                 kCloseButtonY = 72 + 6 * 56 + 20;
// The pictures' field colours (tools/demo-site/demo_pictures.py).
using e2e::LoadPng;
using e2e::Near;
using e2e::Of;
using e2e::ReadFile;
using e2e::Rgb;
using e2e::ScreenShot;
using e2e::TempDir;
using test_support::ChildProcess;

constexpr Rgb kHeroField{224, 64, 48}, kMapField{48, 160, 96};

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  double cx() const { return (left + right) / 2.0; }
  double cy() const { return (top + bottom) / 2.0; }
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << "]";
}

// The bounding box of the pixels near `colour` in `area`, and their count.
Box FindColour(const ScreenShot& shot, const Box& area, const Rgb& colour, int* count) {
  Box box{area.right + 1, area.bottom + 1, -1, -1};
  *count = 0;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (Near(shot.At(x, y), colour, 6)) {
        ++*count;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
  if (*count == 0) return Box{};
  return box;
}

// A window listed by XQueryTree may be gone by the time it is asked about
// (the launcher closes its update dialog while the test looks): Xlib's
// default handler would end the test program on that BadWindow.
int IgnoreXError(Display* /*display*/, XErrorEvent* /*event*/) {
  return 0;
}

// The top-level window whose _NET_WM_NAME (or WM_NAME) is `name`, with its
// place on the screen.
std::optional<Box> FindWindow(Display* display, const std::string& name) {
  XSync(display, False);
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  struct Restore {
    Display* display;
    XErrorHandler previous;
    ~Restore() {
      XSync(display, False);  // errors of this look arrive before the handler goes back
      XSetErrorHandler(previous);
    }
  } restore{display, previous};
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Box> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    std::string title;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], net_name, 0, 1024, False, utf8, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    if (title.empty()) {
      char* wm_name = nullptr;
      if (XFetchName(display, children[i], &wm_name) && wm_name) {
        title = wm_name;
        XFree(wm_name);
      }
    }
    if (title != name) continue;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child)) continue;
    found = Box{x, y, x + attributes.width - 1, y + attributes.height - 1};
  }
  if (children) XFree(children);
  return found;
}

void Click(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// Polls `ready` every 200 ms until it holds or `seconds` have passed.
bool WaitFor(int seconds, const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return ready();
}

class GameEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
    if (!LAUNCHER_HAVE_MOVIES || !fs::exists(movie_))
      GTEST_SKIP() << "the demo game movie is not built (haxe missing)";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "the X display cannot be opened";
    root_ = dir_.path();
    ASSERT_FALSE(root_.empty());

    // The content folder: the demo game as the game frame movie and its
    // pictures, published.
    cdn_ = root_ + "/site/cdn";
    fs::create_directories(cdn_);
    fs::copy_file(movie_, cdn_ + "/GameFrame.swf");
    const std::string pictures =
        "python3 '" DEMO_PICTURES_SCRIPT "' '" + cdn_ + "/pics' >/dev/null";
    ASSERT_EQ(std::system(pictures.c_str()), 0);
    cdn_publish::PublishOptions publish;
    publish.folder = cdn_;
    cdn_publish::PublishResult published;
    std::string error;
    ASSERT_TRUE(cdn_publish::Publish(publish, published, error)) << error;

    demo_site::SiteOptions options;
    options.root = root_ + "/site";
    options.port = 0;
    site_ = std::make_unique<demo_site::DemoSite>(options);
    ASSERT_TRUE(site_->Start(error)) << error;

    // The sample settings on this site's port.
    config_ = root_ + "/config";
    fs::create_directories(config_);
    {
      std::ifstream in(std::string(SAMPLES_DIR) + "/demo/cg.txt");
      std::ofstream out(config_ + "/cg.txt");
      const std::string port = std::to_string(site_->port());
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("firstUrl=", 0) == 0)
          line = "firstUrl=" + (from_launcher_window_ ? "" : site_->Url("/startgame"));
        if (line.rfind("port=", 0) == 0) line = "port=" + port;
        if (with_intro_ && line.rfind("BoPlaySwf=", 0) == 0) line = "BoPlaySwf=1";
        for (size_t at; (at = line.find("127.0.0.1:18080")) != std::string::npos;)
          line.replace(at, 15, "127.0.0.1:" + port);
        out << line << "\n";
      }
    }
    const std::string generate =
        "python3 '" SAMPLES_DIR "/generate_images.py' '" + config_ + "' >/dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    if (with_intro_)
      fs::copy_file(LAUNCHER_MOVIES_DIR "/intro_demo.swf", config_ + "/launcher.swf");
    program_ = root_ + "/game-launcher";
    const std::string pack = "'" LAUNCHER_PACK_PROGRAM "' --launcher '" LAUNCHER_PROGRAM
                             "' --config '" +
                             config_ + "' --output '" + program_ + "' >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
  }

  void TearDown() override {
    site_.reset();
    if (display_) XCloseDisplay(display_);
  }

  std::vector<std::string> Environment() const {
    // The web engine's and the desktop's files stay in the test's folder.
    return {"LAUNCHER_AUTOMATION=ok", "LAUNCHER_LOG=1", "XDG_CACHE_HOME=" + root_ + "/xdg-cache",
            "XDG_DATA_HOME=" + root_ + "/xdg-data", "XDG_CONFIG_HOME=" + root_ + "/xdg-config"};
  }

  int Hits(const std::string& name) { return site_->Hits("/cdn/" + name); }

  // Packs the sample's own empty firstUrl: the game starts from the
  // launcher window's page.
  bool from_launcher_window_ = false;
  // Packs the demo intro as config/launcher.swf with BoPlaySwf=1.
  bool with_intro_ = false;
  const std::string movie_ = LAUNCHER_MOVIES_DIR "/demo_game.swf";
  TempDir dir_{"game-e2e"};
  std::string root_, cdn_, config_, program_;
  std::unique_ptr<demo_site::DemoSite> site_;
  Display* display_ = nullptr;
};

// Where the movie's stage lies on the screen, found from the first picture.
struct StageMapping {
  double scale = 0, x0 = 0, y0 = 0;
  int X(double stage_x) const { return static_cast<int>(x0 + stage_x * scale + 0.5); }
  int Y(double stage_y) const { return static_cast<int>(y0 + stage_y * scale + 0.5); }
};

TEST_F(GameEndToEnd, DemoGameLoadsItsPicturesThroughTheFileServer) {
  const std::string title = "星辰传说 V1.0";
  const CBitmap style = LoadPng(config_ + "/style.png");
  const CBitmap logo = LoadPng(config_ + "/logo.png");
  ASSERT_FALSE(style.IsNull() || logo.IsNull());

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ChildProcess launcher;
    const std::string log = root_ + "/launcher-" + std::to_string(run) + ".log";
    ASSERT_TRUE(launcher.Start({program_}, {.env_add = Environment(), .output_file = log}));

    std::optional<Box> window;
    ASSERT_TRUE(WaitFor(60, [&] { return (window = FindWindow(display_, title)).has_value(); }))
        << "no game window\n"
        << ReadFile(log);

    // Both pictures on the screen, each a square of its field colour.
    const int title_bar = 27;  // the height of the sample's top bar piece
    const Box movie_area{window->left, window->top + title_bar, window->right, window->bottom};
    Box hero, map;
    std::optional<ScreenShot> shot;
    const bool shown = WaitFor(60, [&] {
      shot.emplace(display_, 0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                   DisplayHeight(display_, DefaultScreen(display_)));
      int hero_count = 0, map_count = 0;
      hero = FindColour(*shot, movie_area, kHeroField, &hero_count);
      map = FindColour(*shot, movie_area, kMapField, &map_count);
      return hero_count > 400 && map_count > 400;
    });
    if (shot)
      shot->Save(std::string(SCREENSHOT_DIR) + "/game_window_run" + std::to_string(run) + ".png");
    ASSERT_TRUE(shown) << "the pictures did not show; hero " << hero << ", map " << map << "\n"
                       << ReadFile(log);

    // The first run downloads each picture once; the second answers both
    // from the cache. The movie itself came through the update dialog.
    EXPECT_EQ(Hits("pics/hero.png"), 1);
    EXPECT_EQ(Hits("pics/map.png"), 1);
    EXPECT_EQ(Hits("GameFrame.swf"), 1);
    for (const char* name : {"pics/hero.png", "pics/map.png"})
      EXPECT_GT(fs::exists(root_ + "/star_cache/" + name)
                    ? fs::file_size(root_ + "/star_cache/" + name)
                    : 0u,
                0u)
          << name << " is not in the cache";

    // The stage's place from the first picture's field (184 stage pixels
    // wide); the second lies one cell further right, at the same height.
    StageMapping stage;
    stage.scale = hero.width() / double(kPictureSize - 2 * kPictureBorder);
    stage.x0 = hero.left - (kHeroX + kPictureBorder) * stage.scale;
    stage.y0 = hero.top - (kHeroY + kPictureBorder) * stage.scale;
    EXPECT_NEAR(hero.width(), hero.height(), 2) << hero;
    EXPECT_NEAR(map.width(), hero.width(), 2) << map;
    EXPECT_NEAR(map.top, hero.top, 2) << map;
    EXPECT_NEAR(map.left - hero.left, kCellStep * stage.scale, 3) << map;
    // The stage is scaled to fit the movie's rectangle, centred across it
    // and wholly inside it.
    const double fit = std::min(movie_area.width() / double(kStageWidth),
                                movie_area.height() / double(kStageHeight));
    EXPECT_NEAR(stage.scale, fit, 0.02) << hero;
    EXPECT_NEAR(stage.x0, movie_area.left + (movie_area.width() - kStageWidth * fit) / 2, 4);
    EXPECT_GE(stage.y0, movie_area.top - 3);
    EXPECT_LE(stage.y0 + kStageHeight * stage.scale, movie_area.bottom + 3);

    // The frame: the maximised window shows the top bar (sample piece 2,
    // uniform along the bar) where nothing else is drawn.
    const int wx = window->left, wy = window->top, ww = window->width();
    for (int y : {0, 8, 20, 26})
      EXPECT_TRUE(Near(shot->At(wx + ww - 420, wy + y), Of(style.GetPixel(30, y)), 2))
          << "top bar row " << y << ": " << shot->At(wx + ww - 420, wy + y);
    // The logo at (8, 2).
    int logo_mismatches = 0;
    for (int y = 0; y < logo.Height(); y += 3)
      for (int x = 0; x < logo.Width(); x += 3)
        logo_mismatches += !Near(shot->At(wx + 8 + x, wy + 2 + y), Of(logo.GetPixel(x, y)), 8);
    EXPECT_LT(logo_mismatches, 10);
    // The close button (picture 9 at the window's right edge - 31, 1) and
    // the restore button (picture 11 at - 61) in their normal look.
    for (const auto& [button_x, sheet_x] : std::vector<std::pair<int, int>>{{31, 0}, {61, 60}})
      for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 12}, {22, 6}, {14, 21}})
        EXPECT_TRUE(Near(shot->At(wx + ww - button_x + x, wy + 1 + y),
                         Of(style.GetPixel(sheet_x + x, 32 + y)), 8))
            << "button at -" << button_x << " pixel " << x << "," << y;
    // The title: white text at (140, 6).
    const Box title_area{wx + 140, wy + 4, wx + 420, wy + 24};
    int title_pixels = 0;
    FindColour(*shot, title_area, Rgb{255, 255, 255}, &title_pixels);
    EXPECT_GT(title_pixels, 30);

    if (run == 1) {
      // The movie's "Title" button sends command 6: the drawn title changes.
      auto title_pattern = [&](const ScreenShot& s) {
        std::vector<bool> pattern;
        for (int y = title_area.top; y <= title_area.bottom; ++y)
          for (int x = title_area.left; x <= title_area.right; ++x)
            pattern.push_back(Near(s.At(x, y), Rgb{255, 255, 255}, 60));
        return pattern;
      };
      const std::vector<bool> before = title_pattern(*shot);
      Click(display_, stage.X(kButtonCentreX), stage.Y(kTitleButtonY));
      std::optional<ScreenShot> after;
      const bool changed = WaitFor(15, [&] {
        after.emplace(display_, 0, 0, shot->width(), shot->height());
        return title_pattern(*after) != before;
      });
      if (after) after->Save(std::string(SCREENSHOT_DIR) + "/game_window_title.png");
      EXPECT_TRUE(changed) << "the title did not change\n" << ReadFile(log);
      int white = 0;
      FindColour(*after, title_area, Rgb{255, 255, 255}, &white);
      EXPECT_GT(white, 30) << "the new title is not drawn";

      // "Client info" (command 7) asks the sample's IP-echo page, this site.
      Click(display_, stage.X(kButtonCentreX), stage.Y(kClientInfoButtonY));
      EXPECT_TRUE(WaitFor(15, [&] { return site_->Hits("/ic.asp") == 1; }))
          << "the echo page was not asked\n"
          << ReadFile(log);
    }

    // The movie's "Close" button ends the window at once (command 1).
    Click(display_, stage.X(kButtonCentreX), stage.Y(kCloseButtonY));
    const std::optional<int> status = launcher.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the launcher did not end\n" << ReadFile(log);
    EXPECT_EQ(*status, 0) << ReadFile(log);
  }
  EXPECT_EQ(Hits("pics/hero.png"), 1);
  EXPECT_EQ(Hits("pics/map.png"), 1);
}

// The packed launcher carries the movie player: copied alone into an empty
// folder, with no installed player anywhere it looks, it plays the demo.
TEST_F(GameEndToEnd, PackedLauncherCopiedAlonePlaysFromItsOwnPlayer) {
  const std::string alone = root_ + "/alone";
  fs::create_directories(alone);
  const std::string program = alone + "/game-launcher";
  fs::copy_file(program_, program);
  std::vector<std::string> env = Environment();
  env.push_back("LAUNCHER_PLAYER_DIR=" + root_ + "/no-player-here");

  ChildProcess launcher;
  const std::string log = root_ + "/alone.log";
  ASSERT_TRUE(launcher.Start({program}, {.env_add = env, .output_file = log}));
  std::optional<Box> window;
  ASSERT_TRUE(
      WaitFor(60, [&] { return (window = FindWindow(display_, "星辰传说 V1.0")).has_value(); }))
      << "no game window\n"
      << ReadFile(log);
  const Box movie_area{window->left, window->top + 27, window->right, window->bottom};
  Box hero;
  std::optional<ScreenShot> shot;
  const bool shown = WaitFor(60, [&] {
    shot.emplace(display_, 0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                 DisplayHeight(display_, DefaultScreen(display_)));
    int count = 0;
    hero = FindColour(*shot, movie_area, kHeroField, &count);
    return count > 400;
  });
  ASSERT_TRUE(shown) << "the demo did not play\n" << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("player: files the package"), std::string::npos) << ReadFile(log);
  EXPECT_TRUE(fs::exists(alone + "/star_cache/pics/hero.png"));
  StageMapping stage;
  stage.scale = hero.width() / double(kPictureSize - 2 * kPictureBorder);
  stage.x0 = hero.left - (kHeroX + kPictureBorder) * stage.scale;
  stage.y0 = hero.top - (kHeroY + kPictureBorder) * stage.scale;
  Click(display_, stage.X(kButtonCentreX), stage.Y(kCloseButtonY));
  EXPECT_EQ(launcher.Wait(std::chrono::seconds(30)), std::optional<int>(0)) << ReadFile(log);
}

// Without a usable player the player is told so in a message box (printed
// under automation) and the log says why, instead of a black window.
TEST_F(GameEndToEnd, MissingOrDamagedPlayerIsToldAndLogged) {
  // A damaged packed player: a run of bytes in the middle of the
  // WebAssembly entry's data (stored as it is) changed: its check value no
  // longer matches.
  const std::string damaged = root_ + "/damaged/game-launcher";
  fs::create_directories(root_ + "/damaged");
  {
    LauncherConfig packed;
    ASSERT_TRUE(packed.OpenPackage(program_));
    std::string bytes = ReadFile(program_);
    // The local header of the entry whose name ends in ".wasm".
    const std::string signature("PK\x03\x04", 4);
    size_t header = packed.PackageOffset();
    auto u16 = [&](size_t at) {
      return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
             static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    };
    for (; (header = bytes.find(signature, header)) != std::string::npos; ++header) {
      const std::string name = bytes.substr(header + 30, u16(header + 26));
      if (name.starts_with("player/") && name.ends_with(".wasm")) break;
    }
    ASSERT_NE(header, std::string::npos) << "no packed WebAssembly entry";
    const size_t middle = header + 30 + u16(header + 26) + u16(header + 28) + 1000000;
    ASSERT_LT(middle + 64, bytes.size());
    for (size_t i = middle; i < middle + 64; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::ofstream(damaged, std::ios::binary) << bytes;
    fs::permissions(damaged, fs::perms::owner_all);
  }
  // No player in the package and none installed.
  const std::string bare = root_ + "/bare/game-launcher";
  fs::create_directories(root_ + "/bare");
  const std::string pack = "'" LAUNCHER_PACK_PROGRAM "' --no-player --launcher '" LAUNCHER_PROGRAM
                           "' --config '" +
                           config_ + "' --output '" + bare + "' >/dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);

  const struct {
    std::string program, why;
  } cases[] = {
      {damaged, "is damaged (its data fails its check)"},
      {bare, "the package holds no player (packed with --no-player), and no installed player"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> env = Environment();
    env.push_back("LAUNCHER_PLAYER_DIR=" + root_ + "/no-player-here");
    ChildProcess launcher;
    const std::string log = c.program + ".log";
    ASSERT_TRUE(launcher.Start({c.program}, {.env_add = env, .output_file = log}));
    EXPECT_TRUE(WaitFor(90, [&] {
      const std::string text = ReadFile(log);
      return text.find("播放器错误: 游戏播放器文件缺失或已损坏") != std::string::npos &&
             text.find("player: the movie player cannot start") != std::string::npos;
    })) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find(c.why), std::string::npos) << ReadFile(log);
  }
}

// The sample's own start: the launcher window with the operator's page
// (firstUrl empty). Transparent skin pixels show and pass on what lies
// behind; the page's start link leads to the update dialog and the game.
class LauncherWindowEndToEnd : public GameEndToEnd {
 protected:
  static constexpr unsigned long kRootPixel = 0x3080C0;

  void SetUp() override {
    from_launcher_window_ = true;
    GameEndToEnd::SetUp();
  }
  // A known colour behind everything (the root window's), and its presses
  // reported to the test.
  Window PaintRootAndWatchPresses() {
    const Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, kRootPixel);
    XClearWindow(display_, root);
    XSelectInput(display_, root, ButtonPressMask);
    XFlush(display_);
    return root;
  }
};

TEST_F(LauncherWindowEndToEnd, PageStartLinkPlaysTheGame) {
  if (IsSkipped()) return;
  const std::string title = "星辰传说 V1.0";
  const CBitmap skin = LoadPng(config_ + "/main1.png");
  ASSERT_FALSE(skin.IsNull());
  const Window root = PaintRootAndWatchPresses();
  ChildProcess launcher;
  const std::string log = root_ + "/launcher.log";
  ASSERT_TRUE(launcher.Start({program_}, {.env_add = Environment(), .output_file = log}));
  std::optional<Box> window;
  ASSERT_TRUE(WaitFor(60,
                      [&] {
                        window = FindWindow(display_, title);
                        return window && window->width() == skin.Width() &&
                               window->height() == skin.Height();
                      }))
      << "no launcher window\n"
      << ReadFile(log);

  // The page in its html area (20, 56; sample link 1): the start link,
  // golden, at page (604, 50) 304 x 78.
  const int link_x = window->left + 20 + 604 + 152, link_y = window->top + 56 + 50 + 39;
  std::optional<ScreenShot> shot;
  const bool page_shown = WaitFor(60, [&] {
    shot.emplace(display_, window->left, window->top, window->width(), window->height());
    return Near(shot->At(link_x - window->left, link_y - window->top), Rgb{240, 179, 58}, 60);
  });
  if (shot) shot->Save(std::string(SCREENSHOT_DIR) + "/launcher_window.png");
  ASSERT_TRUE(page_shown) << "the page's start link is not drawn\n" << ReadFile(log);

  // Skin pixels where no control lies; the transparent corner shows the root.
  EXPECT_EQ(shot->At(0, 0), Of(0xFF000000u | kRootPixel));
  const int opaque_x = 600, opaque_y = 570;  // the bottom bar, no control there
  ASSERT_EQ(skin.GetPixel(opaque_x, opaque_y) >> 24, 0xFFu);
  EXPECT_TRUE(Near(shot->At(opaque_x, opaque_y), Of(skin.GetPixel(opaque_x, opaque_y)), 8))
      << shot->At(opaque_x, opaque_y);

  // A press on the transparent corner reaches what lies behind.
  XEvent event;
  while (XCheckWindowEvent(display_, root, ButtonPressMask, &event)) {
  }
  Click(display_, window->left + 1, window->top + 1);
  EXPECT_TRUE(WaitFor(5, [&] {
    return XCheckWindowEvent(display_, root, ButtonPressMask, &event);
  })) << "the press on a transparent pixel did not pass through";

  // The start link: the update dialog, then the game window, full size.
  Click(display_, link_x, link_y);
  EXPECT_TRUE(WaitFor(
      90, [&] { return ReadFile(log).find("launcher: game window opens") != std::string::npos; }))
      << "the game did not start from the page\n"
      << ReadFile(log);
  // The update dialog asked for the start data (the page's own navigation
  // to the link goes on too, so the site may see it twice).
  EXPECT_GE(site_->Hits("/startgame"), 1);
  EXPECT_TRUE(WaitFor(30, [&] {
    window = FindWindow(display_, title);
    return window && window->width() > skin.Width();
  })) << ReadFile(log);
  XSelectInput(display_, root, NoEventMask);
  EXPECT_EQ(ReadFile(log).find("CRITICAL"), std::string::npos) << ReadFile(log);
}

// The intro first (BoPlaySwf=1): a full-screen movie whose white is
// transparent; its "Enter" button opens the launcher window.
class IntroEndToEnd : public LauncherWindowEndToEnd {
 protected:
  void SetUp() override {
    with_intro_ = true;
    LauncherWindowEndToEnd::SetUp();
  }
};

TEST_F(IntroEndToEnd, WhiteShowsWhatLiesBehindAndEnterOpensTheLauncherWindow) {
  if (IsSkipped()) return;
  const int width = DisplayWidth(display_, DefaultScreen(display_));
  const Window root = PaintRootAndWatchPresses();
  ChildProcess launcher;
  const std::string log = root_ + "/launcher.log";
  ASSERT_TRUE(launcher.Start({program_}, {.env_add = Environment(), .output_file = log}));
  // The intro's 960 x 600 stage fills the screen's width from the top; the
  // emblem's golden star turns round its centre at stage (480, 240).
  const double scale = width / 960.0;
  const int star_x = static_cast<int>(480 * scale), star_y = static_cast<int>(240 * scale);
  std::optional<ScreenShot> shot;
  const bool shown = WaitFor(60, [&] {
    shot.emplace(display_, 0, 0, width, DisplayHeight(display_, DefaultScreen(display_)));
    return Near(shot->At(star_x, star_y), Rgb{240, 200, 96}, 40);
  });
  if (shot) shot->Save(std::string(SCREENSHOT_DIR) + "/intro.png");
  ASSERT_TRUE(shown) << "the intro's emblem is not drawn\n" << ReadFile(log);
  // White stage pixels show the root window and pass presses on to it.
  EXPECT_EQ(shot->At(20, 20), Of(0xFF000000u | kRootPixel));
  XEvent event;
  while (XCheckWindowEvent(display_, root, ButtonPressMask, &event)) {
  }
  Click(display_, 20, 20);
  EXPECT_TRUE(WaitFor(5, [&] {
    return XCheckWindowEvent(display_, root, ButtonPressMask, &event);
  })) << "a press on white did not pass through";
  XSelectInput(display_, root, NoEventMask);

  // "Enter" (the first of four 150-pixel buttons at stage y 450); the
  // pointer rests on it first, as a person's would.
  const int enter_x = static_cast<int>((480 - 340 + 10 + 75) * scale);
  const int enter_y = static_cast<int>((250 + 200 + 20) * scale);
  XTestFakeMotionEvent(display_, -1, enter_x - 5, enter_y, CurrentTime);
  XFlush(display_);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Click(display_, enter_x, enter_y);
  const CBitmap skin = LoadPng(config_ + "/main1.png");
  std::optional<Box> window;
  EXPECT_TRUE(WaitFor(60,
                      [&] {
                        window = FindWindow(display_, "星辰传说 V1.0");
                        return window && window->width() == skin.Width();
                      }))
      << "Enter did not open the launcher window\n"
      << ReadFile(log);
}

}  // namespace
