// The GTK backend on a real X server (run under Xvfb by scripts/test.sh;
// skipped when no display can be opened). Every test spins the real GLib
// loop under a time limit, so none can hang. Pixels are checked in
// screenshots of the root window; clicks and keys come from the XTEST
// extension, so they travel through the X server like real input.

#include "platform/gtk/gtk_backend.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/button.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/keys.h"
#include "platform/message_box.h"
#include "tests/platform/test_images.h"

// Xlib's macros (None, Bool, Status...) last, after every C++ header.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace platform {
namespace {

using gtk::GObjectPtr;

// These are packed RGB values, the form Screenshot::At returns, not ARGB like the bitmap pixels.
constexpr Color kRed = RGB(255, 0, 0);
constexpr Color kGreen = RGB(0, 255, 0);
constexpr Color kBlue = RGB(0, 0, 255);
constexpr Color kYellow = RGB(255, 255, 0);
constexpr Color kWhite = RGB(255, 255, 255);

// A GLib timeout that lives as long as the object.
class Timeout {
 public:
  // The timeout repeats until the object is destroyed; the destructor removes the source by its
  // id.
  Timeout(unsigned ms, std::function<void()> fire, int priority = G_PRIORITY_DEFAULT_IDLE)
      : id_(gtk::AddRepeatingTimeout(ms, std::move(fire), priority)) {}
  ~Timeout() { g_source_remove(id_); }

 private:
  guint id_;
};

// Runs the main loop until `done` or the time limit; returns `done()`.
bool SpinUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  // g_get_monotonic_time counts microseconds, so the default 5000 ms becomes 5,000,000.
  const gint64 end = g_get_monotonic_time() + gint64{limit_ms} * 1000;
  // g_main_context_iteration blocks until some source is ready. This no-op wake-up makes it return
  // at least every 20 ms, so the deadline is checked even when nothing else happens.
  Timeout wake(
      20, [] {}, G_PRIORITY_LOW);  // below repainting
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  // The condition is checked again after the loop, so success on the last iteration is reported
  // even when time ran out.
  return done();
}

class Screenshot {
 public:
  Screenshot() {
    GdkWindow* root = gdk_get_default_root_window();
    // The sync waits until the X server has handled the requests sent so far, so the capture
    // includes them.
    gdk_display_sync(gdk_display_get_default());
    pixbuf_.reset(gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                             gdk_window_get_height(root)));
  }
  Color At(int x, int y) const {
    // With no capture, At returns 0xFFFFFFFF, which matches none of the RGB constants.
    if (!pixbuf_) return 0xFFFFFFFF;
    const int n = gdk_pixbuf_get_n_channels(pixbuf_.get());
    // The byte offset is y * rowstride + x * channels, and the first three bytes are read as red,
    // green and blue. There is no bounds check, so x and y must lie on the root window.
    const guchar* p =
        gdk_pixbuf_get_pixels(pixbuf_.get()) + y * gdk_pixbuf_get_rowstride(pixbuf_.get()) + x * n;
    return RGB(p[0], p[1], p[2]);
  }

 private:
  GObjectPtr<GdkPixbuf> pixbuf_;
};

Display* XDisplay() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void XClick(CPoint screen) {
  Display* d = XDisplay();
  // Screen -1 means the pointer's current screen. After moving there, button 1 is pressed and
  // released, and the flush sends all three events at once.
  XTestFakeMotionEvent(d, -1, screen.x, screen.y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

class GtkBackendTest : public ::testing::Test {
 protected:
  // Install runs once for the suite; if it fails, every test skips in SetUp.
  static void SetUpTestSuite() { installed_ = gtk::Install(nullptr, nullptr); }
  void SetUp() override {
    if (!installed_) GTEST_SKIP() << "no X display";
  }
  static bool installed_;
};
bool GtkBackendTest::installed_ = false;

// Ends a modal run that takes too long, so a failing test cannot hang.
class Watchdog {
 public:
  // The lambda holds the dialog by reference, so the dialog must outlive the Watchdog. Ending with
  // -99 gives DoModal a value no test expects.
  Watchdog(CDialog& dialog, unsigned ms)
      : timeout_(ms, [&dialog] {
          ADD_FAILURE() << "modal run timed out";
          dialog.EndDialog(-99);
        }) {}

 private:
  Timeout timeout_;
};

class PaintDialog : public CDialog {
 public:
  CBitmap image = platform_test::Quadrants(200, 150);
  std::function<void()> on_tick;
  bool OnInitDialog() override {
    // The window covers x 50..249 and y 50..199, so the quadrants meet at x 150 and y 125. The
    // test's points (60,60), (240,60), (60,190) and (240,190) fall in one quadrant each.
    MoveWindow(CRect::FromXYWH(50, 50, 200, 150));
    return SetTimer(100, 100);
  }
  void OnPaint(CDC& dc) override { dc.BitBlt(0, 0, image); }
  void OnTimer(unsigned id) override {
    if (id == 100 && on_tick) on_tick();
  }
};

TEST_F(GtkBackendTest, WindowPaintsBitmapAndTimerEndsModalRun) {
  PaintDialog dlg;
  int ticks = 0;
  // Each tick takes a screenshot; the modal run ends with 77 only once all four quadrant colours
  // are visible on screen.
  dlg.on_tick = [&] {
    ++ticks;
    const Screenshot shot;
    if (shot.At(60, 60) == kRed && shot.At(240, 60) == kGreen && shot.At(60, 190) == kBlue &&
        shot.At(240, 190) == kWhite) {
      dlg.EndDialog(77);
    }
  };
  Watchdog watchdog(dlg, 5000);
  EXPECT_EQ(dlg.DoModal(), 77);  // the pixels were seen by a tick of the nested loop
  EXPECT_GE(ticks, 1);
  EXPECT_FALSE(dlg.IsWindow());
}

class CountingDialog : public CDialog {
 public:
  Color fill = kBlue;
  int presses = 0;
  bool OnEraseBkgnd(CDC& dc) override {
    dc.FillSolidRect(GetClientRect(), fill);
    return true;
  }
  void OnLButtonDown(unsigned, CPoint) override { ++presses; }
};

TEST_F(GtkBackendTest, ColourKeyedAndAlphaWindowsShowAndPassClicksThrough) {
  CountingDialog below;
  // This window spans x 400..999 and y 100..349, under both of the others.
  below.MoveWindow(CRect::FromXYWH(400, 100, 600, 250));
  ASSERT_TRUE(below.Create());

  struct Keyed : CountingDialog {
    // The red square covers client (100,50)-(200,150), which is screen (500,150)-(600,250).
    // Everything else in this window is the green key.
    void OnPaint(CDC& dc) override { dc.FillSolidRect(CRect(100, 50, 200, 150), kRed); }
  } keyed;
  keyed.fill = kGreen;
  keyed.MoveWindow(CRect::FromXYWH(400, 100, 300, 200));
  keyed.SetLayeredColorKey(kGreen);
  ASSERT_TRUE(keyed.Create());

  CountingDialog translucent;
  CBitmap surface;
  ASSERT_TRUE(surface.Create(120, 100));
  for (int y = 0; y < 100; ++y)
    for (int x = 60; x < 120; ++x) surface.SetPixel(x, y, OpaqueArgb(kYellow));
  translucent.MoveWindow(CRect::FromXYWH(800, 120, 120, 100));
  translucent.UpdateLayeredWindow(surface);
  ASSERT_TRUE(translucent.Create());

  Color seen[4] = {};
  // The loop polls screenshots until the blue window below shows through both the keyed area and
  // the transparent area.
  ASSERT_TRUE(SpinUntil([&] {
    const Screenshot shot;
    seen[0] = shot.At(410, 110);
    seen[1] = shot.At(550, 200);
    seen[2] = shot.At(810, 150);
    seen[3] = shot.At(900, 150);
    return seen[0] == kBlue && seen[1] == kRed && seen[2] == kBlue && seen[3] == kYellow;
  })) << "keyed or transparent pixels do not show the window below: "
      << std::hex << seen[0] << " " << seen[1] << " " << seen[2] << " " << seen[3];

  XClick({410, 110});  // key colour: reaches the window below
  ASSERT_TRUE(SpinUntil([&] { return below.presses == 1; }));
  XClick({810, 150});  // alpha 0: reaches the window below
  ASSERT_TRUE(SpinUntil([&] { return below.presses == 2; }));
  XClick({550, 200});  // painted: the keyed window takes it
  ASSERT_TRUE(SpinUntil([&] { return keyed.presses == 1; }));
  XClick({900, 150});  // opaque: the translucent window takes it
  ASSERT_TRUE(SpinUntil([&] { return translucent.presses == 1; }));
  // The window below received only the two clicks that passed through; the upper windows took the
  // other two.
  EXPECT_EQ(below.presses, 2);
}

TEST_F(GtkBackendTest, ButtonClickThroughTheServerReachesOnCommand) {
  struct ButtonDialog : CDialog {
    CButton button;
    bool OnInitDialog() override {
      MoveWindow(CRect::FromXYWH(100, 400, 200, 100));
      // Client (20,20), 80×30, in a window at (100,400) puts the button at screen x 120..199 and y
      // 420..449. The click at (160,435) lands inside it.
      return button.Create(this, CRect::FromXYWH(20, 20, 80, 30), 352, "Close");
    }
    bool OnCommand(int id) override {
      if (id == 352) EndDialog(352);
      return CDialog::OnCommand(id);
    }
  } dlg;
  // The click repeats every 300 ms until the modal run returns and this object is destroyed.
  Timeout click(300, [] { XClick({160, 435}); });
  Watchdog watchdog(dlg, 5000);
  EXPECT_EQ(dlg.DoModal(), 352);
}

TEST_F(GtkBackendTest, GlobalHotKeyReachesTheRegisteringDialog) {
  struct HotKeyDialog : CDialog {
    bool registered = false;
    bool OnInitDialog() override {
      MoveWindow(CRect::FromXYWH(100, 600, 100, 50));
      // Home with no modifiers is registered as id 0x5520, and OnHotKey ends the dialog with that
      // id.
      registered = RegisterHotKey(0x5520, 0, kVkHome);
      return true;
    }
    void OnHotKey(int id) override { EndDialog(id); }
  } dlg;
  Timeout press(300, [] {
    Display* d = XDisplay();
    // The virtual key becomes a keysym, then the keycode in the server's keyboard map.
    const KeyCode home = XKeysymToKeycode(d, KeysymFromVirtualKey(kVkHome));
    XTestFakeKeyEvent(d, home, True, CurrentTime);
    XTestFakeKeyEvent(d, home, False, CurrentTime);
    XFlush(d);
  });
  Watchdog watchdog(dlg, 5000);
  EXPECT_EQ(dlg.DoModal(), 0x5520);
  EXPECT_TRUE(dlg.registered);
}

// The last visible message dialog among the top-level windows wins. Only the list itself is freed
// with g_list_free; the windows in it are not released here.
GtkMessageDialog* FindMessageDialog() {
  GList* tops = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* l = tops; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_MESSAGE_DIALOG(l->data);
  }
  g_list_free(tops);
  return found;
}

TEST_F(GtkBackendTest, ConfirmationBoxPreselectsCancel) {
  bool cancel_preselected = false;
  // The callback repeats and returns early until the box is on screen.
  Timeout answer(200, [&] {
    GtkMessageDialog* box = FindMessageDialog();
    if (!box) return;
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    cancel_preselected =
        cancel && gtk_widget_has_default(cancel) && gtk_window_get_focus(GTK_WINDOW(box)) == cancel;
    // Activating the default answers as Enter would, so the box returns Cancel only if Cancel is
    // the default.
    gtk_window_activate_default(GTK_WINDOW(box));  // Enter
  });
  EXPECT_EQ(MessageBox("确定要退出游戏吗?", "游戏", kMbConfirm), kIdCancel);
  EXPECT_TRUE(cancel_preselected);

  // The second box is answered OK directly rather than through its default.
  Timeout ok(200, [] {
    if (GtkMessageDialog* box = FindMessageDialog())
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  });
  EXPECT_EQ(MessageBox("读取图片失败", "启动失败"), kIdOk);
}

TEST_F(GtkBackendTest, PopupMenuReturnsTheChosenCommand) {
  struct MenuDialog : CountingDialog {
    int command = 0;
    bool OnCommand(int id) override {
      command = id;
      return true;
    }
  } dlg;
  dlg.MoveWindow(CRect::FromXYWH(300, 600, 200, 100));
  ASSERT_TRUE(dlg.Create());
  // The menu is tracked against a window that GTK has already mapped.
  ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk::GetGtkWindow(dlg))); }));
  CMenu menu;
  menu.AppendMenu(2035, "重新启动");
  menu.AppendMenu(2039, "开机启动", true);
  int items = 0;
  bool second_checked = false;
  Timeout choose(200, [&] {
    GtkWidget* grab = gtk_grab_get_current();
    // The grab may belong to the menu's top-level window; its child is the GtkMenu.
    if (grab && GTK_IS_WINDOW(grab)) grab = gtk_bin_get_child(GTK_BIN(grab));
    if (!grab || !GTK_IS_MENU(grab)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(grab));
    items = static_cast<int>(g_list_length(children));
    // Index 1 is the item appended with true, which the test expects to be shown checked.
    GtkWidget* second = GTK_WIDGET(g_list_nth_data(children, 1));
    g_list_free(children);
    second_checked = GTK_IS_CHECK_MENU_ITEM(second) &&
                     gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(second));
    // Activating the item closes the menu, so TrackPopupMenu returns 2039, and the command also
    // reaches OnCommand.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(grab), second, TRUE);
  });
  // Hiding the current grab closes a menu that was never chosen from, so TrackPopupMenu still
  // returns.
  Timeout watchdog(5000, [grab_menu = &dlg] {
    ADD_FAILURE() << "menu never closed";
    if (GtkWidget* g = gtk_grab_get_current()) gtk_widget_hide(g);
    (void)grab_menu;
  });
  EXPECT_EQ(dlg.TrackPopupMenu(menu, {350, 650}), 2039);
  EXPECT_EQ(dlg.command, 2039);
  EXPECT_EQ(items, 2);
  EXPECT_TRUE(second_checked);
}

}  // namespace
}  // namespace platform
