// The game window on a real X server (run under Xvfb by scripts/test.sh;
// skipped when no display can be opened), with the test skin and a fake
// player: the screen shows the title bar, a button, the logo and the title
// where the layout puts them; a double click on the title bar restores the
// window and the normal frame shows; dragging the title bar moves it.
// Input comes through the X server (XTEST).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gamewindow/game_dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_compat.h"
#include "tests/gamewindow/game_window_fixture.h"
#include "tests/support/temp_dir.h"

// Xlib's macros last.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace gamewindow {
namespace {

using namespace gamewindow_test;
using platform::CPoint;
using platform::CRect;

bool SpinUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  const gint64 end = g_get_monotonic_time() + gint64{limit_ms} * 1000;
  const guint wake = platform::gtk::AddRepeatingTimeout(
      20, [] {}, G_PRIORITY_LOW);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return done();
}

class Screenshot {
 public:
  Screenshot() {
    GdkWindow* root = gdk_get_default_root_window();
    gdk_display_sync(gdk_display_get_default());
    pixbuf_ = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                         gdk_window_get_height(root));
  }
  ~Screenshot() {
    if (pixbuf_) g_object_unref(pixbuf_);
  }
  Screenshot(const Screenshot&) = delete;
  Screenshot& operator=(const Screenshot&) = delete;
  platform::Color At(int x, int y) const {
    if (!pixbuf_ || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pixbuf_) ||
        y >= gdk_pixbuf_get_height(pixbuf_))
      return 0xFFFFFFFF;
    const int n = gdk_pixbuf_get_n_channels(pixbuf_);
    const guchar* p =
        gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_) + x * n;
    return platform::RGB(p[0], p[1], p[2]);
  }
  // Pixels of `color` in a rectangle.
  int Count(const CRect& r, platform::Color color) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == color;
    return n;
  }

 private:
  GdkPixbuf* pixbuf_ = nullptr;
};

Display* XDisplay() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void XMoveTo(CPoint p) {
  XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
  XFlush(XDisplay());
}

void XButton(bool down) {
  XTestFakeButtonEvent(XDisplay(), 1, down ? True : False, CurrentTime);
  XFlush(XDisplay());
}

class GameWindowGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { installed_ = platform::gtk::Install(nullptr, nullptr); }
  void SetUp() override {
    if (!installed_) GTEST_SKIP() << "no X display";
    ASSERT_FALSE(sandbox_.path().empty());
    cache_ = std::filesystem::path(sandbox_.path());
    std::ofstream(cache_ / "GameFrame.swf", std::ios::binary) << "FWS\x0a movie";
    previous_factory_ = flash::SetPlayerFactory(
        [this](platform::CDialog&, flash::PlayerEvents) -> std::unique_ptr<flash::PlayerPeer> {
          return std::make_unique<FakePlayer>(player_);
        });
  }
  void TearDown() override {
    if (!installed_) return;
    flash::SetPlayerFactory(previous_factory_);
  }

  static bool installed_;
  test_support::TempDir sandbox_{"gamewindow-gui-test-"};
  std::filesystem::path cache_;  // sandbox_
  flash::PlayerFactory previous_factory_;
  PlayerLog player_;
};
bool GameWindowGuiTest::installed_ = false;

TEST_F(GameWindowGuiTest, ShowsItsSkinRestoresByDoubleClickAndMovesByTheTitleBar) {
  std::unique_ptr<Package> package = MakePackage("demo");
  ASSERT_NE(package, nullptr);
  CGameDialog dlg(package->config, cache_.string() + "/", kFlashVars, {});
  ASSERT_TRUE(dlg.Create(true));
  const CRect work = platform::GetWorkArea();
  ASSERT_EQ(dlg.GetWindowRect(), work);

  // Maximised: the top bar across the width, the close button at the right
  // edge, the logo and the yellow title.
  const int W = work.Width();
  const auto maximised_shown = [&] {
    const Screenshot shot;
    return shot.At(work.left + 100, work.top + 25) == kPieceColors[1] &&
           shot.At(work.left + W - 40, work.top + 26) == kPieceColors[1] &&
           shot.At(work.left + W - 28 + 10, work.top + 10) == kCloseNormal &&
           shot.At(work.left + 15, work.top + 10) == kLogo &&
           shot.Count(CRect(140, 6, 220, 24), platform::RGB(255, 255, 0)) > 10;
  };
  ASSERT_TRUE(SpinUntil(maximised_shown)) << "the maximised window does not show its skin";

  // A double click on the title bar restores: the normal frame shows at the
  // first restore rectangle.
  const CPoint bar(work.left + 400, work.top + 10);
  XMoveTo(bar);
  for (int i = 0; i < 2; ++i) {
    XButton(true);
    XButton(false);
  }
  ASSERT_TRUE(SpinUntil([&] { return !dlg.IsMaximized(); })) << "no restore";
  const CRect normal = dlg.GetWindowRect();
  EXPECT_EQ(normal.Size(), platform::CSize(std::min(1000, work.Width()), 640));
  const auto normal_shown = [&](const CRect& r) {
    const Screenshot shot;
    return shot.At(r.left + 1, r.top + 1) == kPieceColors[0] &&
           shot.At(r.left + 1, r.top + 300) == kPieceColors[3] &&
           shot.At(r.right - 2, r.top + 300) == kPieceColors[4] &&
           shot.At(r.left + 500, r.bottom - 1) == kPieceColors[6] &&
           shot.At(r.right - 31 + 10, r.top + 10) == kCloseNormal;
  };
  EXPECT_TRUE(SpinUntil([&] { return normal_shown(normal); })) << "the normal frame does not show";

  // Drag by the title bar: the window follows the pointer.
  const CPoint grab(normal.left + 300, normal.top + 12);
  XMoveTo(grab);
  SpinUntil([] { return false; }, 100);
  XButton(true);
  for (int step = 1; step <= 5; ++step) {
    XMoveTo(grab + CPoint(10 * step, 4 * step));
    SpinUntil([] { return false; }, 40);
  }
  XButton(false);
  CRect moved = normal;
  moved.OffsetRect(50, 20);
  EXPECT_TRUE(SpinUntil([&] { return dlg.GetWindowRect() == moved; }))
      << dlg.GetWindowRect().left << "," << dlg.GetWindowRect().top;
  EXPECT_TRUE(SpinUntil([&] { return normal_shown(moved); })) << "the moved frame does not show";
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace gamewindow
