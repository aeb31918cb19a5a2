/*
 * Builds in memory the launcher package that the window tests load. It is a zip holding the
 * settings text, a 400 by 300 skin with transparent corners, and normal and pressed images for
 * links 2 to 4, which MakePackage then opens and parses through LauncherConfig. FakeHost stands in
 * for the application: it counts game entries and launcher windows, and stores the address and
 * autorun byte it is given. It keeps a reference to the package's config, so the package must
 * outlive it. FakeViews puts its own html view factory in place for its lifetime and keeps one
 * ViewLog per view made, which FakeView writes and the tests read or fire events from.
 */
#pragma once
// What the launcher window tests share: a package with a skin (background
// with transparent corners, three buttons, html areas), a host that
// records what the launcher asks of the application, and a fake web view.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/launcher_config.h"
#include "config/zip_writer.h"
#include "launcher/html_view_peer.h"
#include "launcher/launcher_host.h"
#include "platform/bitmap.h"
#include "tests/platform/test_images.h"

namespace launcher_test {

using platform::CBitmap;
using platform::CRect;
using platform::OpaqueArgb;
using platform::RGB;

inline constexpr int kSkinWidth = 400;
inline constexpr int kSkinHeight = 300;
inline constexpr int kCorner = 12;  // transparent square in each corner
inline constexpr platform::Color kSkinColor = RGB(30, 60, 120);

// Links: 1 html area, 2 address button, 3 minimise, 4 close; `extra` adds
// more sections.
inline std::string Settings(const std::string& marker, const std::string& extra = {},
                            int link_count = 4) {
  // The link count limits how many [linkN] sections are meant to be read, so sections added
  // through `extra` (such as a [link5]) go with a larger count, as the tests pass 5. Link 2's
  // width and height of 99 are there to show that buttons take their image size instead: the
  // window test expects 18 by 16.
  return "[global]\nlinkCount=" + std::to_string(link_count) +
         "\ntitle=Star\nversion=1.2\ngameheader=" + marker +
         "\ninitname=Star Launcher\ncloseMsg=Leave?\nnotityTitle=Star tray\n"
         "notifyCloseTitle=Quit\nlogintexts=Loading\nloginTextX=40\nloginTextY=100\n"
         "[link1]\ntype=4\nx=20\ny=40\nwidth=300\nheight=200\nurl=http://portal.test/news\n"
         "[link2]\ntype=1\nx=330\ny=10\nwidth=99\nheight=99\nurl=http://site.test/\n"
         "[link3]\ntype=2\nx=350\ny=260\n"
         "[link4]\ntype=3\nx=370\ny=260\n" +
         extra;
}

// Fills the whole bitmap opaque, then zeroes (fully transparent ARGB) a kCorner square in each
// corner by mirroring x and y. For x=0, y=0 that sets (0,0), (399,0), (0,299) and (399,299).
inline CBitmap Skin() {
  CBitmap b;
  b.Create(kSkinWidth, kSkinHeight);
  b.Fill(OpaqueArgb(kSkinColor));
  for (int y = 0; y < kCorner; ++y) {
    for (int x = 0; x < kCorner; ++x) {
      b.SetPixel(x, y, 0);
      b.SetPixel(kSkinWidth - 1 - x, y, 0);
      b.SetPixel(x, kSkinHeight - 1 - y, 0);
      b.SetPixel(kSkinWidth - 1 - x, kSkinHeight - 1 - y, 0);
    }
  }
  return b;
}

using platform_test::Solid;

// Holds the zip bytes in the same object as the config that was opened over them, so both live and
// die together.
struct Package {
  std::vector<uint8_t> bytes;
  LauncherConfig config;
};

// Button images: link N gets N×4+10 by 16 pixels.
inline std::unique_ptr<Package> MakePackage(
    const std::string& settings, const std::string& leave_out = {},
    const std::vector<std::pair<std::string, std::string>>& more = {}) {
  auto package = std::make_unique<Package>();
  config::ZipWriter zip;
  zip.Add("config/cg.txt", std::string_view(settings));
  // Extra entries, such as the intro movie, go in before the skin and button images.
  for (const auto& [name, bytes] : more) zip.Add(name, std::string_view(bytes));
  zip.Add("config/main1.png", platform_test::EncodePng(Skin()));
  // For links 2 to 4, both a normal (_n) and a pressed (_d) image are added. Link 2 is 2×4+10 = 18
  // wide and link 4 is 26 wide, which matches the window test's button rectangles. `leave_out`
  // drops exactly one of these names.
  for (int n = 2; n <= 4; ++n) {
    for (const char* kind : {"_n", "_d"}) {
      const std::string name = "config/" + std::to_string(n) + kind + ".png";
      if (name == leave_out) continue;
      zip.Add(name, platform_test::EncodePng(Solid(n * 4 + 10, 16, RGB(200, 10 * n, 0))));
    }
  }
  package->bytes = *zip.Finish();
  // A failure at any of the three steps yields null, so each caller asserts on the result before
  // using it.
  if (!package->config.OpenArchive(package->bytes.data(), package->bytes.size()) ||
      !package->config.LoadSettingsEntry() || !package->config.LoadConfig())
    return nullptr;
  return package;
}

// What the application was asked.
class FakeHost : public launcher::LauncherHost {
 public:
  explicit FakeHost(const LauncherConfig& config) : config_(config) {}
  const LauncherConfig& GetConfig() const override { return config_; }
  uint8_t GetAutorun() const override { return autorun; }
  void SetAutorun(uint8_t value) override { autorun = value; }
  void SetGameAddress(std::string address) override { game_address = std::move(address); }
  // The count is raised before the hook runs, so a hook already sees `games` at its new value. The
  // return value is always 1.
  int EnterGame() override {
    ++games;
    if (on_enter_game) on_enter_game();
    return 1;
  }
  // Returns the new count, so the first call returns 1.
  int ShowLauncherWindow() override { return ++launcher_windows; }
  std::string GetProgramPath() const override { return "/opt/games/star-launcher.bin"; }

  uint8_t autorun = 0;
  std::string game_address;
  int games = 0;
  int launcher_windows = 0;
  std::function<void()> on_enter_game;

 private:
  // A reference into the package's config. The fixtures declare the package before the host, so
  // members are destroyed host first.
  const LauncherConfig& config_;
};

// One fake view's record; the test fires its events.
struct ViewLog {
  std::vector<std::string> navigations;
  bool visible = false;
  bool silent = false;
  bool scroll_bars = true;
  CRect geometry;
  launcher::HtmlViewEvents events;
  // Set by FakeView's constructor and cleared by its destructor, so a test can tell whether the
  // launcher destroyed the view.
  bool alive = false;
};

class FakeView : public launcher::HtmlViewPeer {
 public:
  explicit FakeView(ViewLog& log) : log_(log) { log_.alive = true; }
  ~FakeView() override { log_.alive = false; }
  void SetGeometry(const CRect& rect) override { log_.geometry = rect; }
  void SetVisible(bool visible) override { log_.visible = visible; }
  void Navigate(const std::string& address) override { log_.navigations.push_back(address); }
  void SetScrollBars(bool shown) override { log_.scroll_bars = shown; }
  void SetSilent(bool silent) override { log_.silent = silent; }

 private:
  ViewLog& log_;
};

// Installs a factory making fake views, one log per view made, for the
// life of the object.
class FakeViews {
 public:
  // The lambda captures `this`, so the factory is usable only while this object lives. The
  // destructor puts the previous factory back.
  FakeViews() {
    previous_ = launcher::SetHtmlViewFactory(
        [this](platform::CDialog&,
               launcher::HtmlViewEvents events) -> std::unique_ptr<launcher::HtmlViewPeer> {
          // A negative fail_after_ never fails. With n ≥ 0, a null view is returned once n logs
          // exist, so FailAfter(0) makes the very first view fail.
          if (fail_after_ >= 0 && static_cast<int>(logs.size()) >= fail_after_) return nullptr;
          // Logs are held by pointer so that each FakeView's reference stays valid when the vector
          // grows.
          logs.push_back(std::make_unique<ViewLog>());
          logs.back()->events = std::move(events);
          return std::make_unique<FakeView>(*logs.back());
        });
  }
  ~FakeViews() { launcher::SetHtmlViewFactory(std::move(previous_)); }
  // Views after the first `n` cannot be made.
  void FailAfter(int n) { fail_after_ = n; }
  // at() throws for an index past the number of views made.
  ViewLog& operator[](size_t i) { return *logs.at(i); }

  std::vector<std::unique_ptr<ViewLog>> logs;

 private:
  launcher::HtmlViewFactory previous_;
  int fail_after_ = -1;
};

}  // namespace launcher_test
