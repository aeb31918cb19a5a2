// The launcher's html area page (a WebKit view) on a real X server (run
// under Xvfb; skipped without a display), against a loopback HTTP server the
// test starts. Every wait spins the real GLib loop under a time limit.

#include "launcher/gtk/html_view.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/gtk/install_html_view.h"
#include "launcher/html_view_peer.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_compat.h"
#include "tests/support/local_http_server.h"
#include "tests/support/temp_dir.h"
#include "zklib/log.h"

// Xlib's macros last.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace launcher::gtk {
namespace {

using platform::CRect;
using platform::gtk::GObjectPtr;

// The first page starts a web process (sandboxed) on a shared machine.
constexpr int kLimitMs = 30000;
constexpr int kWindowX = 60;
constexpr int kWindowY = 50;
const CRect kArea = CRect::FromXYWH(20, 30, 400, 240);

bool SpinUntil(const std::function<bool()>& done, int limit_ms = kLimitMs) {
  const gint64 end = g_get_monotonic_time() + gint64{limit_ms} * 1000;
  const guint wake = platform::gtk::AddRepeatingTimeout(
      20, [] {}, G_PRIORITY_LOW);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return done();
}

void SpinFor(int ms) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  SpinUntil([&] { return g_get_monotonic_time() >= end; }, ms + 100);
}

// Two pages, a link, a redirect and pages that try what a page may not.
class PageServer {
 public:
  PageServer() {
    Page("/a.html",
         "<body style='margin:0;background:#2060a0'>"
         "<a id=link href='/b.html' style='display:block;width:200px;height:100px;"
         "background:#e0c020'>to b</a>"
         "<div style='height:3000px;width:3000px'></div></body>");
    Page("/b.html", "<body style='margin:0;background:#30a050'>page b</body>");
    httplib::Server& server = server_.server();
    server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=1; Max-Age=3600; Path=/");
      res.set_content("<!doctype html><html><body>in</body></html>", "text/html");
    });
    Page("/blank.html",
         "<body style='margin:0'><a id=link href='/b.html' target=_blank "
         "style='display:block;width:400px;height:240px;background:#e0c020'>new</a>"
         "<script>setTimeout(() => { document.getElementById('link').click();"
         " window.open('/a.html'); document.title = 'tried'; }, 0)</script></body>");
    Page("/dialogs.html",
         "<script>alert('a');"
         "document.title = String(confirm('c')) + ',' + String(prompt('p', 'x'));</script>"
         "<body>dialogs</body>");
    Page("/frames.html",
         "<body>frames<iframe src='/b.html'></iframe>"
         "<iframe src='data:text/html,<p>d</p>'></iframe><iframe srcdoc='<p>s</p>'></iframe>"
         "<iframe src='about:blank'></iframe></body>");
    server.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(Url("/b.html"));
    });
    server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    server.Get("/file.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'z'), "application/zip");
    });
    // The web engine keeps connections open: one request each, so that
    // stopping the server does not wait for them to time out.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server_.Start();
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }

 private:
  void Page(const char* path, std::string body) {
    server_.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><html>" + body + "</html>", "text/html");
    });
  }

  test_support::LocalHttpServer server_;
};

// A loopback port nothing listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Whether a web process of ours runs, and each one inside bubblewrap (WebKit's
// sandbox): the process tree from /proc.
bool WebProcessesSandboxed() {
  std::map<int, std::pair<int, std::string>> processes;  // pid -> parent, name
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir)) {
    const int pid = std::atoi(name);
    if (pid <= 0) continue;
    gchar* text = nullptr;
    if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &text, nullptr,
                             nullptr))
      continue;
    // pid (comm) state ppid ...
    const std::string stat(text);
    g_free(text);
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const int parent = std::atoi(stat.c_str() + close + 4);
    processes[pid] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  g_dir_close(dir);
  int found = 0;
  for (const auto& [pid, info] : processes) {
    if (info.second.rfind("WebKitWebProces", 0) != 0) continue;
    bool sandboxed = false;
    int up = info.first;
    while (up > 1 && up != getpid() && processes.count(up)) {
      sandboxed |= processes[up].second == "bwrap";
      up = processes[up].first;
    }
    if (up != getpid()) continue;  // another program's
    if (!sandboxed) return false;
    ++found;
  }
  return found > 0;
}

// The log lines of the run (the sink may be called from any thread).
std::mutex log_mutex;
std::vector<std::string> log_lines;
bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(log_mutex);
  return std::any_of(log_lines.begin(), log_lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

struct Event {
  char kind;  // 'N' before navigate, 'C' document complete
  std::string address;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << e.kind << ":" << e.address;
}

class Screenshot {
 public:
  Screenshot() {
    GdkWindow* root = gdk_get_default_root_window();
    gdk_display_sync(gdk_display_get_default());
    pixbuf_.reset(gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                             gdk_window_get_height(root)));
  }
  uint32_t At(int x, int y) const {  // 0xRRGGBB
    if (!pixbuf_) return 0xFFFFFFFF;
    const int n = gdk_pixbuf_get_n_channels(pixbuf_.get());
    const guchar* p =
        gdk_pixbuf_get_pixels(pixbuf_.get()) + y * gdk_pixbuf_get_rowstride(pixbuf_.get()) + x * n;
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  // For looking at: LAUNCHER_TEST_SCREENSHOTS names a folder to save into.
  void Save(const char* name) const {
    const char* dir = g_getenv("LAUNCHER_TEST_SCREENSHOTS");
    if (!dir || !pixbuf_) return;
    const std::string path = std::string(dir) + "/" + name + ".png";
    gdk_pixbuf_save(pixbuf_.get(), path.c_str(), "png", nullptr, nullptr);
  }

 private:
  GObjectPtr<GdkPixbuf> pixbuf_;
};

class OwnerDialog : public platform::CDialog {
 public:
  OwnerDialog() { MoveWindow(CRect::FromXYWH(kWindowX, kWindowY, 440, 300)); }
};

class HtmlViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Cookies and cache live under the user's data and cache directories:
    // a private pair for the tests.
    home_dir_ = std::make_unique<test_support::TempDir>("launcher-gtk-test-");
    home_ = home_dir_->path();
    if (!home_.empty()) {
      g_setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), TRUE);
      g_setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), TRUE);
    }
    // Classic scroll bars, which a still screenshot shows (overlay ones
    // show only while scrolling).
    g_setenv("GTK_OVERLAY_SCROLLING", "0", TRUE);
    zklib::SetLogSink([](int, const char* text, int length) -> int32_t {
      std::fprintf(stderr, "log: %.*s\n", length, text);
      std::lock_guard<std::mutex> lock(log_mutex);
      log_lines.emplace_back(text, length);
      return length;
    });
    installed_ = platform::gtk::Install(nullptr, nullptr);
    if (installed_) server_ = std::make_unique<PageServer>();
  }
  static void TearDownTestSuite() {
    server_.reset();
    home_dir_.reset();
  }
  void SetUp() override {
    if (!installed_) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(dlg_.Create(true));
    view_ = HtmlView::Create(dlg_, Recorder(), [this](const std::string& address) {
      opened_.push_back(address);
      return true;
    });
    ASSERT_NE(view_, nullptr);
    view_->SetGeometry(kArea);
    view_->SetScrollBars(false);
    view_->SetSilent(true);
  }
  void TearDown() override {
    view_.reset();
    dlg_.DestroyWindow();
  }

  HtmlViewEvents Recorder() {
    HtmlViewEvents events;
    events.before_navigate = [this](const std::string& a) { events_.push_back({'N', a}); };
    events.document_complete = [this](const std::string& a) { events_.push_back({'C', a}); };
    return events;
  }
  bool WaitFor(const Event& e, int limit_ms = kLimitMs) {
    return SpinUntil([&] { return std::find(events_.begin(), events_.end(), e) != events_.end(); },
                     limit_ms);
  }
  // Loads the first page the launcher's way: about:blank, then the page.
  void Open(const std::string& address) {
    view_->Navigate("about:blank");
    view_->Navigate(address);
    ASSERT_TRUE(WaitFor({'C', address})) << ::testing::PrintToString(events_);
  }
  bool WaitForTitle(const std::string& title, int limit_ms = kLimitMs) {
    return SpinUntil([&] { return Title() == title; }, limit_ms);
  }
  std::string Title() {
    const char* title = webkit_web_view_get_title(view_->view());
    return title ? title : "";
  }
  std::string Uri() {
    const char* uri = webkit_web_view_get_uri(view_->view());
    return uri ? uri : "";
  }
  // Runs script in the page and waits until it ran.
  void RunScript(const std::string& script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        view_->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          GObjectPtr<JSCValue> value(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
          *static_cast<bool*>(data) = true;
        },
        &done);
    ASSERT_TRUE(SpinUntil([&] { return done; }));
  }

  static bool installed_;
  static std::unique_ptr<test_support::TempDir> home_dir_;
  static std::string home_;  // home_dir_'s path
  static std::unique_ptr<PageServer> server_;
  OwnerDialog dlg_;
  std::unique_ptr<HtmlView> view_;
  std::vector<Event> events_;
  std::vector<std::string> opened_;
};
bool HtmlViewTest::installed_ = false;
std::unique_ptr<test_support::TempDir> HtmlViewTest::home_dir_;
std::string HtmlViewTest::home_;
std::unique_ptr<PageServer> HtmlViewTest::server_;

TEST_F(HtmlViewTest, FirstPageLinkAndRedirectReachTheEventsInOrder) {
  const std::string a = server_->Url("/a.html");
  const std::string b = server_->Url("/b.html");
  Open(a);
  EXPECT_EQ(events_,
            (std::vector<Event>{{'N', "about:blank"}, {'C', "about:blank"}, {'N', a}, {'C', a}}));
  // Its web process runs in the sandbox.
  EXPECT_TRUE(WebProcessesSandboxed());

  events_.clear();
  RunScript("document.getElementById('link').click()");
  ASSERT_TRUE(WaitFor({'C', b}));
  EXPECT_EQ(events_, (std::vector<Event>{{'N', b}, {'C', b}}));

  // Each hop of a redirect is a navigation of its own, whether the page or
  // the launcher went there.
  const std::vector<Event> redirected = {{'N', server_->Url("/redirect")}, {'N', b}, {'C', b}};
  events_.clear();
  RunScript("location.href = '/redirect'");
  ASSERT_TRUE(WaitFor({'C', b}));
  EXPECT_EQ(events_, redirected);
  events_.clear();
  view_->Navigate(server_->Url("/redirect"));
  ASSERT_TRUE(WaitFor({'C', b}));
  EXPECT_EQ(events_, redirected);
}

// Addresses other than http, https and about:blank: neither from the
// launcher nor from the page, nor as a redirect's target; the page stays.
TEST_F(HtmlViewTest, OtherSchemesAreRefused) {
  const std::string a = server_->Url("/a.html");
  Open(a);
  const char* refused[] = {"file:///etc/passwd",
                           "data:text/html,<p>x</p>",
                           "javascript:document.title='x'",
                           "zkgame://start/1",
                           "about:config",
                           "FILE:///etc/hostname",
                           "blob:http://127.0.0.1/x"};
  events_.clear();
  for (const char* address : refused) view_->Navigate(address);
  // One at a time: a page's next navigation would cancel the one before.
  for (const char* address : refused) {
    RunScript(std::string("location.href = ") + "'" + address + "'");
    SpinFor(100);
  }
  RunScript("location.href = URL.createObjectURL(new Blob(['<p>b</p>'], {type: 'text/html'}))");
  SpinFor(100);
  view_->Navigate(server_->Url("/to-file"));
  view_->Navigate(server_->Url("/file.zip"));  // not shown, not downloaded
  SpinFor(500);
  EXPECT_EQ(Uri(), a);
  for (const Event& e : events_) {
    EXPECT_EQ(e.kind == 'C' ? e.address : std::string(), e.kind == 'C' ? a : std::string()) << e;
    EXPECT_TRUE(e.address.rfind("http://", 0) == 0) << e;
  }
  // The page still runs.
  RunScript("document.title = 'alive'");
  EXPECT_TRUE(WaitForTitle("alive")) << Title();
}

// Frames of the page show their documents (pages, srcdoc, data:, whose
// document the page cannot read) without events: the area reports its main
// frame only.
TEST_F(HtmlViewTest, FramesShowTheirDocumentsWithoutEvents) {
  const std::string page = server_->Url("/frames.html");
  Open(page);
  RunScript(
      "setTimeout(() => { document.title = [...document.querySelectorAll('iframe')]"
      ".map(f => f.contentDocument ? f.contentDocument.body.textContent : '-').join('|') },"
      " 300)");
  EXPECT_TRUE(WaitForTitle("page b|-|s|")) << Title();
  EXPECT_EQ(events_, (std::vector<Event>{
                         {'N', "about:blank"}, {'C', "about:blank"}, {'N', page}, {'C', page}}));
}

// The page fills the area edge to edge: no border, and no scroll bars
// although it is larger than the area; with scroll bars asked for, they
// show where the page's edges were.
TEST_F(HtmlViewTest, PageFillsTheAreaWithoutBorderOrScrollBars) {
  view_->SetVisible(true);
  Open(server_->Url("/a.html"));
  const int left = kWindowX + kArea.left;
  const int top = kWindowY + kArea.top;
  const int right = kWindowX + kArea.right - 1;
  const int bottom = kWindowY + kArea.bottom - 1;
  auto edges = [&](const Screenshot& shot) {
    return std::vector<uint32_t>{shot.At(left, top + 80), shot.At(right, top + 150),
                                 shot.At(left + 300, bottom), shot.At(right, bottom)};
  };
  const std::vector<uint32_t> page = {0xE0C020, 0x2060A0, 0x2060A0, 0x2060A0};
  std::vector<uint32_t> seen;
  EXPECT_TRUE(SpinUntil([&] {
    const Screenshot shot;
    seen = edges(shot);
    if (seen == page) shot.Save("html_view");
    return seen == page;
  })) << ::testing::PrintToString(seen);
  // Scrolling shows no bars either (overlay scroll bars show then).
  RunScript("scrollBy(10, 10)");
  const gint64 end = g_get_monotonic_time() + 400 * 1000;
  while (g_get_monotonic_time() < end) {
    SpinFor(50);
    seen = edges(Screenshot());
    ASSERT_EQ(seen, page) << ::testing::PrintToString(seen);
  }

  view_->SetScrollBars(true);
  view_->Navigate(server_->Url("/a.html"));
  EXPECT_TRUE(SpinUntil([&] {
    const Screenshot shot;
    seen = edges(shot);
    if (seen[0] == page[0] && seen[1] != page[1] && seen[2] != page[2]) {
      shot.Save("html_view_scroll_bars");
      return true;
    }
    return false;
  })) << ::testing::PrintToString(seen);
}

// Silent: alert returns at once, confirm answers false, prompt null; no
// dialog waits for anyone.
TEST_F(HtmlViewTest, ScriptDialogsDoNotBlockWhenSilent) {
  const std::string page = server_->Url("/dialogs.html");
  Open(page);
  EXPECT_TRUE(WaitForTitle("false,null")) << Title();
}

// A link for a new window goes to the user's browser when the user
// clicked it; a script's new window goes nowhere.
TEST_F(HtmlViewTest, NewWindowLinksGoToTheUsersBrowserOnlyWhenClicked) {
  const std::string page = server_->Url("/blank.html");
  view_->SetVisible(true);
  Open(page);
  events_.clear();
  ASSERT_TRUE(WaitForTitle("tried"));
  SpinFor(200);
  EXPECT_TRUE(opened_.empty());

  ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(view_->view())); }));
  SpinFor(300);  // drawn
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XTestFakeMotionEvent(x, -1, kWindowX + kArea.left + 100, kWindowY + kArea.top + 100, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
  ASSERT_TRUE(SpinUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{server_->Url("/b.html")});
  EXPECT_EQ(Uri(), page);
  SpinFor(200);
  EXPECT_TRUE(events_.empty()) << ::testing::PrintToString(events_);
}

// The launcher enters the game from inside the before-navigate handler: a
// nested loop runs there, in which later events keep arriving, and the view
// is destroyed before the handler returns.
TEST_F(HtmlViewTest, HandlerMayRunALoopAndDestroyTheView) {
  const std::string a = server_->Url("/a.html");
  std::vector<Event> seen;
  bool nested_done = false;
  HtmlViewEvents events;
  events.before_navigate = [&](const std::string& address) {
    seen.push_back({'N', address});
    if (address != a) return;
    nested_done = SpinUntil([&] { return seen.back() == Event{'C', a}; });
    view_.reset();
  };
  events.document_complete = [&](const std::string& address) { seen.push_back({'C', address}); };
  view_ = HtmlView::Create(dlg_, std::move(events), nullptr);
  ASSERT_NE(view_, nullptr);
  view_->Navigate("about:blank");
  view_->Navigate(a);
  ASSERT_TRUE(SpinUntil([&] { return view_ == nullptr; }));
  EXPECT_TRUE(nested_done);
  SpinFor(300);  // nothing more arrives for the view that went
  EXPECT_EQ(seen,
            (std::vector<Event>{{'N', "about:blank"}, {'C', "about:blank"}, {'N', a}, {'C', a}}));
}

// A page that cannot be reached: logged, no error page, no completed
// document; the view keeps its page and goes on working.
TEST_F(HtmlViewTest, UnreachablePageLeavesThePageShown) {
  const std::string a = server_->Url("/a.html");
  Open(a);
  const std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.html";
  events_.clear();
  view_->Navigate(down);
  ASSERT_TRUE(WaitFor({'N', down}));
  EXPECT_TRUE(SpinUntil([&] { return Logged(down + " cannot be loaded"); }));
  SpinFor(300);
  EXPECT_EQ(events_, (std::vector<Event>{{'N', down}}));
  RunScript("document.title = document.body.firstChild.textContent");
  EXPECT_TRUE(WaitForTitle("to b")) << Title();
  Open(server_->Url("/b.html"));
}

// The factory makes views in the owner's window; their cookies persist under
// the user's data folder, and clearing the caches leaves them.
TEST_F(HtmlViewTest, InstalledFactoryMakesViewsThatKeepCookies) {
  ASSERT_TRUE(InstallHtmlViewFactory());
  std::unique_ptr<HtmlViewPeer> peer = GetHtmlViewFactory()(dlg_, Recorder());
  SetHtmlViewFactory(nullptr);
  ASSERT_NE(peer, nullptr);
  const std::string login = server_->Url("/login");
  peer->Navigate(login);
  ASSERT_TRUE(WaitFor({'C', login}));
  ClearHtmlViewCaches();
  const std::string cookies = home_ + "/data/launcher/web/cookies.sqlite";
  EXPECT_TRUE(SpinUntil([&] { return g_file_test(cookies.c_str(), G_FILE_TEST_EXISTS); }));
  peer.reset();
  events_.clear();
  // The cookie reaches a new view of the same context.
  const std::string b = server_->Url("/b.html");
  Open(b);
  RunScript("document.title = document.cookie");
  EXPECT_TRUE(WaitForTitle("session=1", 3000)) << Title();
}

}  // namespace
}  // namespace launcher::gtk
