// The tray icon of the GTK backend against the three desktops it meets,
// each made here: none (no watcher on the session bus, no XEmbed manager),
// a StatusNotifierWatcher with a host on a private session bus that the
// binary starts (GTestDBus), and an XEmbed tray manager that owns
// _NET_SYSTEM_TRAY_S0 in this process and docks icons into GtkSockets. Also
// the tray's menu at the screen's corners. Run under Xvfb by
// scripts/test.sh; skipped without a display. Every wait is bounded.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/messages.h"
#include "platform/shell.h"

// Xlib's macros last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace platform {
namespace {

using gtk::ErrorPtr;
using gtk::GObjectPtr;

// Runs the main loop until `done` or the time limit; returns `done()`.
bool SpinUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  const gint64 end = g_get_monotonic_time() + gint64{limit_ms} * 1000;
  const guint wake = gtk::AddRepeatingTimeout(
      20, [] {}, G_PRIORITY_LOW);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return done();
}

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// ---- a private session bus for the whole binary ----

class PrivateSessionBus : public ::testing::Environment {
 public:
  static bool Up() { return up_; }
  void SetUp() override {
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display) return;  // the GUI tests skip anyway
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) return;
    g_free(daemon);
    // GTK's accessibility bridge would look for its own bus on ours.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    const std::string keep_display = display;
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // also clears DISPLAY, which the tests need
    g_setenv("DISPLAY", keep_display.c_str(), TRUE);
    up_ = g_test_dbus_get_bus_address(bus_) != nullptr;
  }
  void TearDown() override {
    if (!bus_) return;
    // Stops the daemon without waiting for every connection to be dropped.
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
    bus_ = nullptr;
  }

 private:
  static bool up_;
  GTestDBus* bus_ = nullptr;
};
bool PrivateSessionBus::up_ = false;
[[maybe_unused]] const auto* const kPrivateBus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

GObjectPtr<GDBusConnection> ConnectToSessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return nullptr;
  GError* raw = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  return GObjectPtr<GDBusConnection>(bus);
}

// ---- a StatusNotifierWatcher on its own thread ----
//
// The backend asks the watcher with blocking calls from this (the GUI)
// thread, so the watcher answers from a thread and main context of its own.

constexpr char kWatcherXml[] = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface>
</node>)";

class FakeWatcher {
 public:
  explicit FakeWatcher(bool host_registered) : host_registered_(host_registered) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return state_ != kStarting; });
  }
  ~FakeWatcher() {
    if (loop_) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    thread_.join();
  }
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool ready() const { return state_ == kReady; }
  // The services registered so far.
  std::vector<std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  enum State { kStarting, kReady, kFailed };

  void Run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GObjectPtr<GDBusConnection> bus = ConnectToSessionBus();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    GDBusInterfaceVTable vtable{};
    vtable.method_call = OnMethod;
    vtable.get_property = OnGetProperty;
    guint object = 0;
    bool owned = false;
    if (bus && info) {
      object =
          g_dbus_connection_register_object(bus.get(), "/StatusNotifierWatcher",
                                            info->interfaces[0], &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      owned = object != 0 && result == 1;
    }
    if (owned) loop_ = g_main_loop_new(context_, FALSE);
    {
      std::lock_guard lock(mutex_);
      state_ = owned ? kReady : kFailed;
    }
    cv_.notify_all();
    if (owned) {
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    if (object) g_dbus_connection_unregister_object(bus.get(), object);
    // Closing gives the name up: the bus tells everyone the watcher left.
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    bus.reset();
    if (info) g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                       gpointer self) {
    auto* watcher = static_cast<FakeWatcher*>(self);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(args, "(&s)", &service);
      std::lock_guard lock(watcher->mutex_);
      watcher->items_.emplace_back(service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self) {
    auto* watcher = static_cast<FakeWatcher*>(self);
    const std::string_view p(property);
    if (p == "IsStatusNotifierHostRegistered")
      return g_variant_new_boolean(watcher->host_registered_);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  const bool host_registered_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_ = kStarting;
  std::vector<std::string> items_;
};

// ---- an XEmbed tray manager ----
//
// A separate X client (its own connection, polled from the loop) that owns
// the selection and docks by the protocol's requests themselves: reparent,
// map, and the embedded notification.

class FakeXEmbedTray {
 public:
  static constexpr int kIconSize = 24;
  static constexpr CPoint kIconAt{4, 4};  // inside the manager's window at (0, 0)

  FakeXEmbedTray() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // stays at (0, 0) under any window manager
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    manager_ = XCreateWindow(display_, root, 0, 0, 120, 32, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, manager_);
    selection_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(display_, selection_, manager_, CurrentTime);
    // Icons made before the manager learn of it from this announcement.
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection_);
    announce.xclient.data.l[2] = static_cast<long>(manager_);
    XSendEvent(display_, root, False, StructureNotifyMask, &announce);
    XSync(display_, False);
    poll_ = gtk::AddRepeatingTimeout(
        10, [this] { Poll(); }, G_PRIORITY_DEFAULT);
  }
  ~FakeXEmbedTray() {
    if (!display_) return;
    g_source_remove(poll_);
    XCloseDisplay(display_);  // gives up the selection and the window
  }
  FakeXEmbedTray(const FakeXEmbedTray&) = delete;
  FakeXEmbedTray& operator=(const FakeXEmbedTray&) = delete;

  bool running() const { return display_ != nullptr; }
  // An icon asked to dock and its window shows inside ours.
  bool IconShown() const {
    if (icon_ == None) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, icon_, &attributes) && attributes.map_state == IsViewable;
  }

 private:
  void Poll() {
    constexpr long kRequestDock = 0;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == opcode_ &&
          event.xclient.data.l[1] == kRequestDock)
        Dock(static_cast<Window>(event.xclient.data.l[2]));
    }
  }

  void Dock(Window icon) {
    icon_ = icon;
    // As panels do: should the manager go, the icon's window survives it.
    XAddToSaveSet(display_, icon);
    XReparentWindow(display_, icon, manager_, kIconAt.x, kIconAt.y);
    XResizeWindow(display_, icon, kIconSize, kIconSize);
    XMapRaised(display_, icon);
    XEvent notify{};
    constexpr long kEmbeddedNotify = 0;
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = XInternAtom(display_, "_XEMBED", False);
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = kEmbeddedNotify;
    notify.xclient.data.l[3] = static_cast<long>(manager_);
    XSendEvent(display_, icon, False, NoEventMask, &notify);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  Window manager_ = None;
  Atom selection_ = None;
  Atom opcode_ = None;
  Window icon_ = None;
  guint poll_ = 0;
};

// ---- the tests ----

// Records the tray's messages; with `menu_item` set, a right-button release
// opens a menu at the pointer, as the screens do.
class TrayOwner : public CDialog {
 public:
  static constexpr int kMenuCommand = 77;
  std::vector<unsigned> messages;
  std::string menu_item;
  int chosen = -1;
  int OnTrayNotify(unsigned id, unsigned message) override {
    if (id != kTrayIconId) return 1;
    messages.push_back(message);
    if (message == kWmRButtonUp && !menu_item.empty()) {
      CMenu menu;
      menu.AppendMenu(kMenuCommand, menu_item);
      chosen = TrackPopupMenu(menu, GetCursorPos(), false);
    }
    return 0;
  }
  bool Got(unsigned message) const {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }
};

class GtkTrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { installed_ = gtk::Install(nullptr, nullptr); }
  void SetUp() override {
    if (!installed_) GTEST_SKIP() << "no X display";
    owner_.MoveWindow(CRect::FromXYWH(300, 300, 200, 100));
    ASSERT_TRUE(owner_.Create());
    icon_.owner = &owner_;
    icon_.tip = "Star online";
  }
  void TearDown() override {
    if (installed_) owner_.DestroyWindow();
  }

  static bool installed_;
  TrayOwner owner_;
  TrayIconData icon_;
};
bool GtkTrayTest::installed_ = false;

// What the process writes to standard error meanwhile: GTK, cairo and
// pixman report their faults there ("*** BUG ***").
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (file_) dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() { Finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Finish() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    if (!file_) return text_;
    std::rewind(file_);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    std::fputs(text_.c_str(), stderr);  // still shown in the test's log
    return text_;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
  std::string text_;
};

TEST_F(GtkTrayTest, WithoutAnyTrayNoIconIsAdded) {
  EXPECT_FALSE(AddTrayIcon(icon_));
  EXPECT_FALSE(ModifyTrayIcon(icon_));
  EXPECT_TRUE(RemoveTrayIcon(&owner_, kTrayIconId));
  // A watcher without a host shows nothing either.
  if (PrivateSessionBus::Up()) {
    FakeWatcher watcher(/*host_registered=*/false);
    ASSERT_TRUE(watcher.ready());
    EXPECT_FALSE(AddTrayIcon(icon_));
    EXPECT_TRUE(watcher.items().empty());
  }
}

// Calls a method without blocking (the item answers from this thread) and
// spins until the answer; null on error or timeout.
VariantPtr Call(GDBusConnection* bus, const std::string& service, const char* iface,
                const char* method, GVariant* args) {
  struct Result {
    bool done = false;
    VariantPtr reply;
  } result;
  g_dbus_connection_call(
      bus, service.c_str(), "/StatusNotifierItem", iface, method, args, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        r->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
        r->done = true;
      },
      &result);
  SpinUntil([&] { return result.done; });
  return std::move(result.reply);
}

VariantPtr Property(GDBusConnection* bus, const std::string& service, const char* name) {
  VariantPtr reply = Call(bus, service, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}

bool NameHasOwner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  gboolean has = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  return has;
}

TEST_F(GtkTrayTest, StatusNotifierItemRegistersAndTurnsHostCallsIntoMouseMessages) {
  if (!PrivateSessionBus::Up()) GTEST_SKIP() << "no dbus-daemon";
  auto watcher = std::make_unique<FakeWatcher>(/*host_registered=*/true);
  ASSERT_TRUE(watcher->ready());
  ASSERT_TRUE(AddTrayIcon(icon_));
  ASSERT_EQ(watcher->items().size(), 1u);
  const std::string service = watcher->items()[0];
  EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-", 0), 0u) << service;

  GObjectPtr<GDBusConnection> host = ConnectToSessionBus();
  ASSERT_NE(host, nullptr);
  // What a panel reads: an active item that is no menu, the application's
  // icon by name and as ARGB images, the tip.
  VariantPtr status = Property(host.get(), service, "Status");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(g_variant_get_string(status.get(), nullptr), "Active");
  VariantPtr is_menu = Property(host.get(), service, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
  VariantPtr name = Property(host.get(), service, "IconName");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(g_variant_get_string(name.get(), nullptr), "applications-games");
  VariantPtr pixmaps = Property(host.get(), service, "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_GT(g_variant_n_children(pixmaps.get()), 0u);
  for (size_t i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    gint32 w = 0;
    gint32 h = 0;
    GVariant* raw_bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &w, &h, &raw_bytes);
    VariantPtr bytes(raw_bytes);
    EXPECT_GT(w, 0);
    EXPECT_EQ(g_variant_n_children(bytes.get()), static_cast<size_t>(w) * h * 4);
  }
  VariantPtr tip = Property(host.get(), service, "ToolTip");
  ASSERT_NE(tip, nullptr);
  const gchar* title = nullptr;
  g_variant_get(tip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  EXPECT_STREQ(title, "Star online");

  // The host's calls: primary click, context menu; the middle button's
  // SecondaryActivate means nothing here.
  const char* kItem = "org.kde.StatusNotifierItem";
  ASSERT_NE(Call(host.get(), service, kItem, "SecondaryActivate", g_variant_new("(ii)", 5, 5)),
            nullptr);
  ASSERT_NE(Call(host.get(), service, kItem, "Activate", g_variant_new("(ii)", 5, 5)), nullptr);
  ASSERT_TRUE(SpinUntil([&] { return owner_.Got(kWmLButtonUp); }));
  ASSERT_NE(Call(host.get(), service, kItem, "ContextMenu", g_variant_new("(ii)", 5, 5)), nullptr);
  ASSERT_TRUE(SpinUntil([&] { return owner_.Got(kWmRButtonUp); }));
  EXPECT_EQ(owner_.messages, (std::vector<unsigned>{kWmLButtonUp, kWmRButtonUp}));

  // A new tip is read anew.
  icon_.tip = "Star away";
  EXPECT_TRUE(ModifyTrayIcon(icon_));
  tip = Property(host.get(), service, "Title");
  ASSERT_NE(tip, nullptr);
  EXPECT_STREQ(g_variant_get_string(tip.get(), nullptr), "Star away");

  // The panel restarts: the new watcher gets the item again.
  watcher.reset();
  watcher = std::make_unique<FakeWatcher>(true);
  ASSERT_TRUE(watcher->ready());
  EXPECT_TRUE(SpinUntil([&] { return !watcher->items().empty(); }));
  EXPECT_EQ(watcher->items(), std::vector<std::string>{service});

  // Removing the icon takes its name off the bus, which drops the item.
  EXPECT_TRUE(RemoveTrayIcon(&owner_, kTrayIconId));
  EXPECT_TRUE(SpinUntil([&] { return !NameHasOwner(host.get(), service); }));
}

// Docked, clicked, hidden behind it, its menu opened at the pointer by the
// right button and an item chosen: the path a player takes, with no
// toolkit or drawing fault reported on the way.
TEST_F(GtkTrayTest, XEmbedTrayDocksTheStatusIconAndItsClicksArrive) {
  StderrCapture errors;
  FakeXEmbedTray tray;
  ASSERT_TRUE(tray.running());
  ASSERT_TRUE(AddTrayIcon(icon_));
  ASSERT_TRUE(SpinUntil([&] { return tray.IconShown(); })) << "the icon never docked";
  SpinUntil([] { return false; }, 100);  // its size settles
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const CPoint middle = FakeXEmbedTray::kIconAt + CPoint(12, 12);
  XTestFakeMotionEvent(display, -1, middle.x, middle.y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  EXPECT_TRUE(SpinUntil([&] { return owner_.Got(kWmLButtonUp); }));
  EXPECT_EQ(owner_.messages, (std::vector<unsigned>{kWmLButtonDown, kWmLButtonUp}));

  owner_.ShowWindow(kSwHide);
  owner_.menu_item = "Quit";
  const guint choose = gtk::AddRepeatingTimeout(50, [] {
    GtkWidget* grab = gtk_grab_get_current();
    if (!grab || !GTK_IS_MENU(grab)) return;
    GList* items = gtk_container_get_children(GTK_CONTAINER(grab));
    if (items) gtk_menu_shell_activate_item(GTK_MENU_SHELL(grab), GTK_WIDGET(items->data), TRUE);
    g_list_free(items);
  });
  XTestFakeButtonEvent(display, 3, True, CurrentTime);
  XTestFakeButtonEvent(display, 3, False, CurrentTime);
  XFlush(display);
  EXPECT_TRUE(SpinUntil([&] { return owner_.chosen != -1; })) << "no menu";
  g_source_remove(choose);
  EXPECT_EQ(owner_.chosen, TrayOwner::kMenuCommand);
  EXPECT_TRUE(owner_.Got(kWmRButtonUp));
  EXPECT_TRUE(RemoveTrayIcon(&owner_, kTrayIconId));
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(errors.Finish().find("*** BUG ***"), std::string::npos);
}

// The tray's menu opens at the pointer, which is at a screen edge: it must
// lie wholly inside the work area whatever corner it opens at.
TEST_F(GtkTrayTest, MenuAtTheScreenCornersOpensWhollyInsideTheWorkArea) {
  StderrCapture errors;
  owner_.ShowWindow(kSwHide);  // as when the window is in the tray
  const CRect work = GetWorkArea();
  CMenu menu;
  menu.AppendMenu(kIdCancelCommand, "Quit the game and close every window");
  menu.AppendMenu(3, "Second item");
  for (const CPoint corner : {CPoint(work.right - 1, work.bottom - 1), CPoint(work.right - 1, 0),
                              CPoint(0, work.bottom - 1), CPoint(0, 0)}) {
    CRect shown;
    const guint probe = gtk::AddRepeatingTimeout(50, [&] {
      GtkWidget* grab = gtk_grab_get_current();
      if (!grab) return;
      GdkWindow* w = gtk_widget_get_window(gtk_widget_get_toplevel(grab));
      if (!w || !gdk_window_is_visible(w)) return;
      gint x = 0;
      gint y = 0;
      gdk_window_get_origin(w, &x, &y);
      shown = CRect::FromXYWH(x, y, gdk_window_get_width(w), gdk_window_get_height(w));
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(grab));
    });
    const guint watchdog = gtk::AddRepeatingTimeout(3000, [] {
      ADD_FAILURE() << "menu never closed";
      if (GtkWidget* g = gtk_grab_get_current()) gtk_widget_hide(g);
    });
    EXPECT_EQ(owner_.TrackPopupMenu(menu, corner), 0);
    g_source_remove(probe);
    g_source_remove(watchdog);
    EXPECT_FALSE(shown.IsRectEmpty()) << corner.x << "," << corner.y;
    EXPECT_TRUE(work.left <= shown.left && shown.right <= work.right && work.top <= shown.top &&
                shown.bottom <= work.bottom)
        << "at " << corner.x << "," << corner.y << ": " << shown.left << "," << shown.top << " "
        << shown.Width() << "x" << shown.Height();
  }
  EXPECT_EQ(errors.Finish().find("*** BUG ***"), std::string::npos);
}

}  // namespace
}  // namespace platform
