// The movie control with the real player (Ruffle in a WebKit view) on a
// real X server (run under Xvfb; skipped without a display, without the
// player files or without the test movies). Every wait spins the real GLib
// loop under a time limit, so none can hang. The test movies (movies/)
// report through JsCallClient("5", kind, ...).

#include "flash/gtk/web_player.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileserver/check_value.h"
#include "fileserver/resource_manager.h"
#include "flash/gtk/install_player.h"
#include "flash/gtk/player_files.h"
#include "flash/gtk/web_extension.h"
#include "flash/invoke_text.h"
#include "flash/movie_loading.h"
#include "flash/script_bridge.h"
#include "flash/shockwave_flash.h"
#include "http/http_client.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_compat.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "zklib/log.h"
#include "zklib/string/strings.h"

// Last: Xlib's macros (None, Status) clash with the names above.
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace flash {
namespace {

using platform::CRect;

// The game test movie's own ClientCallJs codes: 100 sends its argument back
// as a JsCallClient command, 101 fetches a file through the file server.
constexpr auto kTestCommand = static_cast<MovieCall>(100);
constexpr auto kTestFetch = static_cast<MovieCall>(101);
using platform::gtk::GObjectPtr;

constexpr int kControlId = 170;
constexpr int kMovieWidth = 640;
constexpr int kMovieHeight = 480;
// The first call of a movie compiles Ruffle (14 MB of WebAssembly) on a
// shared machine: generous limits; the benchmark measures the real time.
constexpr int kStartLimitMs = 30000;
constexpr int kLimitMs = 10000;

std::string MoviePath(const char* name) {
  return std::string(LAUNCHER_MOVIES_DIR) + "/" + name;
}

bool FileExists(const std::string& path) {
  return std::ifstream(path).good();
}

// Runs the main loop until `done` or the time limit; returns `done()`.
bool SpinUntil(const std::function<bool()>& done, int limit_ms = kLimitMs) {
  const gint64 end = g_get_monotonic_time() + gint64{limit_ms} * 1000;
  const guint wake = g_timeout_add_full(
      G_PRIORITY_LOW, 20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return done();
}

void SpinFor(int ms) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  SpinUntil([&] { return g_get_monotonic_time() >= end; }, ms + 100);
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  zklib::string::Utf16ToUtf8(text, out);
  return out;
}

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  zklib::string::Utf8ToUtf16(text, out);
  return out;
}

// One FlashCall event as the owner saw it.
struct Received {
  std::string request;  // the invoke text, UTF-8
  bool inside_call;     // arrived while a CallFunction of the owner ran
  std::string Name() const {
    InvokeCall call;
    return ParseHostInvoke(Utf16(request), &call) ? call.name : std::string();
  }
  // The argument texts as the game window reads them (JsCallClient only).
  std::vector<std::string> Texts() const {
    return ParseFlashCall(Utf16(request)).value_or(std::vector<std::string>{});
  }
};

class MovieDialog : public platform::CDialog, public FlashEventSink {
 public:
  explicit MovieDialog(CRect window = CRect::FromXYWH(40, 40, kMovieWidth, kMovieHeight)) {
    MoveWindow(window);
  }
  ~MovieDialog() override { flash.DestroyWindow(); }
  // As the game window does: the movie is drawn only while it can be seen.
  void OnSize(unsigned, int, int) override { flash.FollowOwnerState(); }
  void OnShowWindow(bool) override { flash.FollowOwnerState(); }

  bool CreateWithControl() {
    if (!Create(true) ||
        !flash.Create("", CRect(0, 0, kMovieWidth, kMovieHeight), this, kControlId))
      return false;
    static_cast<gtk::WebPlayer*>(flash.peer())->SetMovieReadyObserver([this](bool ok) {
      movie_ready = ok;
    });
    return true;
  }
  // Until the player counts the movie's first frame as run (calls made
  // before then are held, not run inside CallFunction).
  bool WaitForMovieReady() {
    return SpinUntil([&] { return movie_ready; }, kStartLimitMs);
  }

  void OnFlashCall(int control_id, const std::u16string& request) override {
    EXPECT_EQ(control_id, kControlId);
    received.push_back({Utf8(request), calls_running > 0});
    if (on_flash_call) on_flash_call(received.back());
  }
  void OnFSCommand(int control_id, const std::string& command, const std::string& args) override {
    EXPECT_EQ(control_id, kControlId);
    fs_commands.emplace_back(command, args);
  }

  // CallFunction with the invoke text the host writes, counting nesting.
  bool Call(const std::string& request_utf8, std::string* response = nullptr) {
    ++calls_running;
    std::u16string answer;
    const bool ok = flash.CallFunction(Utf16(request_utf8), &answer);
    --calls_running;
    if (response) *response = Utf8(answer);
    return ok;
  }

  // The index of the first JsCallClient report whose texts start with
  // `prefix`, or -1.
  int FindReport(const std::vector<std::string>& prefix) const {
    for (size_t i = 0; i < received.size(); ++i) {
      const std::vector<std::string> texts = received[i].Texts();
      if (texts.size() >= prefix.size() &&
          std::equal(prefix.begin(), prefix.end(), texts.begin())) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  bool WaitForReport(const std::vector<std::string>& prefix, int limit_ms = kLimitMs) {
    return SpinUntil([&] { return FindReport(prefix) >= 0; }, limit_ms);
  }

  CShockwaveFlash flash;
  std::vector<Received> received;
  std::vector<std::pair<std::string, std::string>> fs_commands;
  std::function<void(const Received&)> on_flash_call;
  int calls_running = 0;
  bool movie_ready = false;
};

std::string ClientCallJs(const std::vector<std::string>& args) {
  std::string text = "<invoke name=\"ClientCallJs\"><arguments>";
  for (const std::string& a : args) text += "<string>" + a + "</string>";
  return text + "</arguments></invoke>";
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

 private:
  GObjectPtr<GdkPixbuf> pixbuf_;
};

bool Near(uint32_t a, uint32_t b, int tolerance = 6) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class WebPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The player keeps its web storage under the user's data and cache
    // directories: a private pair for the tests.
    home_dir_ = std::make_unique<test_support::TempDir>("flashplayer-test-");
    home_ = home_dir_->path();
    if (!home_.empty()) {
      g_setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), TRUE);
      g_setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), TRUE);
    }
    // The player's log lines go with the test output.
    zklib::SetLogSink([](int, const char* text, int length) -> int32_t {
      std::fprintf(stderr, "log: %.*s\n", length, text);
      return length;
    });
    installed_ = platform::gtk::Install(nullptr, nullptr);
    if (installed_) gtk::InstallPlayerFactory();
  }
  static void TearDownTestSuite() { home_dir_.reset(); }
  void SetUp() override {
    if (!installed_) GTEST_SKIP() << "no X display";
    if (gtk::FindPlayerDirectory().empty()) GTEST_SKIP() << "player files not installed";
    if (!FileExists(MoviePath("game_test.swf")) || !FileExists(MoviePath("intro_test.swf")))
      GTEST_SKIP() << "test movies not built (haxe missing)";
  }

  static bool installed_;
  static std::unique_ptr<test_support::TempDir> home_dir_;
  static std::string home_;  // home_dir_'s path
};
bool WebPlayerTest::installed_ = false;
std::unique_ptr<test_support::TempDir> WebPlayerTest::home_dir_;
std::string WebPlayerTest::home_;

// The game window's order: load from memory, start, then _InitGameParams at
// once, while the movie is still loading; the movie registers the callback
// in its first frame and must receive the variables as they stand.
TEST_F(WebPlayerTest, GameMovieGetsInitParamsAndTalksBothWays) {
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));

  const std::string vars = "server=s1&name=<a b>,c&x=1,,2";
  // Code 0 sends its text as it stands (no formatting).
  CallMovie(&dlg.flash, MovieCall::kInitGameParams, {vars});  // held until the first frame ran
  ASSERT_TRUE(dlg.WaitForReport({"5", "init"}, kStartLimitMs)) << "no init report";
  const int ready = dlg.FindReport({"5", "ready"});
  const int init = dlg.FindReport({"5", "init"});
  EXPECT_GE(ready, 0);
  EXPECT_LT(ready, init);
  EXPECT_EQ(dlg.received[init].Texts(), (std::vector<std::string>{"5", "init", vars}));
  // Escaped the way a Flash player writes its requests.
  EXPECT_NE(dlg.received[init].request.find("server=s1&amp;name=&lt;a b&gt;,c&amp;x=1,,2"),
            std::string::npos)
      << dlg.received[init].request;

  // Host -> movie synchronously: the callback's result comes back, and the
  // movie's calls made inside it arrive before CallFunction returns, in
  // order.
  const size_t before = dlg.received.size();
  std::string response;
  ASSERT_TRUE(dlg.Call(ClientCallJs({"100", "5", "first"}), &response));
  EXPECT_NE(response.find("ok"), std::string::npos) << response;
  ASSERT_TRUE(dlg.Call(ClientCallJs({"100", "5", "second", "x&y"})));
  ++dlg.calls_running;
  CallMovie(&dlg.flash, kTestCommand, {"5,third,<z>"});
  --dlg.calls_running;
  ASSERT_TRUE(dlg.Call(ClientCallJs({"7", "a,b", "&"}), &response));
  ASSERT_EQ(dlg.received.size(), before + 4);
  EXPECT_EQ(dlg.received[before].Texts(), (std::vector<std::string>{"5", "first"}));
  EXPECT_EQ(dlg.received[before + 1].Texts(), (std::vector<std::string>{"5", "second", "x&y"}));
  EXPECT_EQ(dlg.received[before + 2].Texts(), (std::vector<std::string>{"5", "third", "<z>"}));
  EXPECT_EQ(dlg.received[before + 3].Texts(),
            (std::vector<std::string>{"5", "clientcalljs", "7", "a,b", "&"}));
  for (size_t i = before; i < dlg.received.size(); ++i) {
    EXPECT_TRUE(dlg.received[i].inside_call) << "event " << i << " was queued, not handled at once";
    EXPECT_EQ(dlg.received[i].Name(), "JsCallClient");
  }

  // A command that calls back into the movie from inside the event
  // (command 7 answers with ClientCallJs 5): nested calls work.
  dlg.on_flash_call = [&](const Received& r) {
    if (r.Texts() == std::vector<std::string>{"5", "nest"}) {
      EXPECT_TRUE(dlg.Call(ClientCallJs({"100", "5", "nested"})));
    }
  };
  ASSERT_TRUE(dlg.Call(ClientCallJs({"100", "5", "nest"})));
  dlg.on_flash_call = nullptr;
  EXPECT_GE(dlg.FindReport({"5", "nested"}), 0);

  // Failures reach the caller: no such callback.
  EXPECT_FALSE(dlg.Call("<invoke name=\"NoSuchCallback\"><arguments></arguments></invoke>"));

  // Play / Stop / IsPlaying map to the player.
  EXPECT_TRUE(dlg.flash.IsPlaying());
  dlg.flash.Stop();
  EXPECT_FALSE(dlg.flash.IsPlaying());
  dlg.flash.Play();
  EXPECT_TRUE(dlg.flash.IsPlaying());
}

TEST_F(WebPlayerTest, GameMovieShowsItsStage) {
  MovieDialog dlg(CRect::FromXYWH(100, 80, kMovieWidth, kMovieHeight));
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  ASSERT_TRUE(dlg.WaitForReport({"5", "ready"}, kStartLimitMs));
  // The stage's background colour, where the movie draws nothing else.
  uint32_t seen[2] = {};
  EXPECT_TRUE(SpinUntil([&] {
    const Screenshot shot;
    seen[0] = shot.At(100 + 600, 80 + 440);
    seen[1] = shot.At(100 + 5, 80 + 470);
    return Near(seen[0], 0x2060A0) && Near(seen[1], 0x2060A0);
  })) << std::hex
      << seen[0] << " " << seen[1];

  // Still, the stage is not drawn again: Ruffle's frames that draw the same
  // picture reach neither the canvas nor the view.
  WebKitWebView* view = static_cast<gtk::WebPlayer*>(dlg.flash.peer())->view();
  int draws = 0;
  const gulong counter = g_signal_connect(
      view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return FALSE;
      }),
      &draws);
  SpinFor(500);
  draws = 0;
  SpinFor(1000);
  EXPECT_EQ(draws, 0);
  g_signal_handler_disconnect(view, counter);
}

// Ruffle's WebAssembly reaches the page through the player's web process
// extension, in one message, and the movie plays from it.
TEST_F(WebPlayerTest, RuffleReachesThePageInOneMessage) {
  if (gtk::BuiltInWebExtension().empty()) GTEST_SKIP() << "built without the extension";
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  ASSERT_TRUE(dlg.WaitForReport({"5", "ready"}, kStartLimitMs));
  EXPECT_EQ(static_cast<gtk::WebPlayer*>(dlg.flash.peer())->files_by_message(), 1);
}

// The intro movie calls names that are not script identifiers; every call
// reaches the owner with its name, in order, and fscommand as FSCommand.
TEST_F(WebPlayerTest, IntroMovieCallsArriveWithTheirNames) {
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  std::ifstream in(MoviePath("intro_test.swf"), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  FlashMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  IPersistStreamInit* persist = dlg.flash.GetPersistStreamInit();
  ASSERT_NE(persist, nullptr);
  EXPECT_EQ(persist->InitNew(), kSOk);
  EXPECT_EQ(persist->Load(&stream), kSOk);
  bytes.clear();  // the control keeps its own copy
  dlg.flash.Play();

  ASSERT_TRUE(SpinUntil([&] { return !dlg.fs_commands.empty(); }, kStartLimitMs));
  std::vector<std::string> names;
  for (const Received& r : dlg.received) names.push_back(r.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"!1", "!2", "minimal", "quit", "end"}));
  EXPECT_EQ(dlg.received.size() > 1 ? dlg.received[1].request : "",
            "<invoke name=\"!2\" returntype=\"xml\"><arguments></arguments></invoke>");
  ASSERT_EQ(dlg.fs_commands.size(), 1u);
  EXPECT_EQ(dlg.fs_commands[0], (std::pair<std::string, std::string>{"quit", ""}));
}

// A new movie replaces the old one; InitNew leaves none (calls fail).
TEST_F(WebPlayerTest, ReloadingReplacesTheMovieAndInitNewEmptiesIt) {
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  EXPECT_FALSE(dlg.Call(ClientCallJs({"7"})));  // no movie yet
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("intro_test.swf")));
  ASSERT_TRUE(SpinUntil([&] { return !dlg.fs_commands.empty(); }, kStartLimitMs));
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  CallMovie(&dlg.flash, kTestCommand, {"5,after-reload"});
  ASSERT_TRUE(dlg.WaitForReport({"5", "after-reload"}, kStartLimitMs));
  EXPECT_EQ(dlg.fs_commands.size(), 1u);

  ASSERT_EQ(dlg.flash.GetPersistStreamInit()->InitNew(), kSOk);
  EXPECT_FALSE(dlg.Call(ClientCallJs({"100", "5", "gone"})));
  EXPECT_FALSE(dlg.flash.IsPlaying());
}

// The control outlives nothing: destroying it while its movie calls back
// from inside CallFunction is safe.
TEST_F(WebPlayerTest, ControlDestroyedFromItsOwnEventInsideACall) {
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  ASSERT_TRUE(dlg.WaitForMovieReady());
  dlg.on_flash_call = [&](const Received&) { dlg.flash.DestroyWindow(); };
  dlg.Call(ClientCallJs({"100", "5", "bye"}));
  EXPECT_EQ(dlg.flash.peer(), nullptr);
  EXPECT_FALSE(dlg.Call(ClientCallJs({"100", "5", "again"})));
  SpinFor(300);  // late answers of the page reach nothing
}

// A loopback listener that records the first request it is sent.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~LoopbackListener() {
    if (client_ >= 0) ::close(client_);
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Accepts and reads without blocking; true once a request head is in.
  bool Poll() {
    if (client_ < 0) client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client_ < 0) return false;
    ++connections_;
    char buffer[4096];
    const ssize_t n = ::read(client_, buffer, sizeof buffer);
    if (n > 0) request_.append(buffer, static_cast<size_t>(n));
    return request_.find("\r\n\r\n") != std::string::npos;
  }
  bool connected() const { return client_ >= 0; }
  const std::string& request() const { return request_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  int client_ = -1;
  int connections_ = 0;
  std::string request_;
};

// The movie's socket to the file server's port becomes a WebSocket opening
// from the page's origin, which the server's WebSocket face checks. The
// port is bound after the control was made: its page is remade for it.
TEST_F(WebPlayerTest, MovieSocketOpensAWebSocketFromThePlayerOrigin) {
  LoopbackListener server;
  ASSERT_GT(server.port(), 0);
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(SpinUntil(
      [&] { return static_cast<gtk::WebPlayer*>(dlg.flash.peer())->page_ready(); }, kStartLimitMs));
  SetFileServerPort(server.port());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  SetFileServerPort(0);
  CallMovie(&dlg.flash, kTestFetch, {std::to_string(server.port()), "pic.png"});
  ASSERT_TRUE(SpinUntil([&] { return server.Poll(); }, kStartLimitMs)) << server.request();
  const std::string& head = server.request();
  EXPECT_EQ(head.rfind("GET / HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find(std::string("\r\nOrigin: ") + kPlayerOrigin + "\r\n"), std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nUpgrade: websocket\r\n"), std::string::npos) << head;
}

// Runs `body` in the page and waits for its (promised) result, as text.
std::string EvaluateInPage(WebKitWebView* view, const char* body, const std::string& url) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "url", g_variant_new_string(url.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value) {
          char* text = jsc_value_to_string(value.get());
          out->text = text ? text : "";
          g_free(text);
        }
        out->done = true;
      },
      &outcome);
  return SpinUntil([&] { return outcome.done; }) ? outcome.text : "(no answer)";
}

// The page reaches nothing but its own files and the file server's port
// (the socket proxy): neither its script nor a navigation reaches another
// loopback server.
TEST_F(WebPlayerTest, PageReachesNoOtherServer) {
  LoopbackListener file_server;
  LoopbackListener other;
  ASSERT_GT(file_server.port(), 0);
  ASSERT_GT(other.port(), 0);
  SetFileServerPort(file_server.port());
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  SetFileServerPort(0);
  ASSERT_TRUE(dlg.WaitForMovieReady());
  WebKitWebView* view = static_cast<gtk::WebPlayer*>(dlg.flash.peer())->view();

  const std::string port = std::to_string(other.port());
  const std::string http = "http://127.0.0.1:" + port + "/";
  const char* kFetch = "return fetch(url).then(() => 'fetched', e => 'refused: ' + e);";
  const char* kSocket =
      "return new Promise(done => { try { const s = new WebSocket(url); "
      "s.onopen = () => done('open'); s.onerror = () => done('refused'); } "
      "catch (e) { done('refused: ' + e); } });";
  const char* kImage =
      "return new Promise(done => { const i = new Image(); i.onload = () => done('loaded'); "
      "i.onerror = () => done('refused'); i.src = url; });";
  EXPECT_EQ(EvaluateInPage(view, kFetch, http).rfind("refused", 0), 0u);
  EXPECT_EQ(EvaluateInPage(view, kFetch, "http://localhost:" + port + "/").rfind("refused", 0), 0u);
  EXPECT_EQ(EvaluateInPage(view, kSocket, "ws://127.0.0.1:" + port + "/").rfind("refused", 0), 0u);
  EXPECT_EQ(EvaluateInPage(view, kImage, http + "a.png"), "refused");
  EXPECT_EQ(EvaluateInPage(view, kFetch, "file:///etc/hostname").rfind("refused", 0), 0u);
  EvaluateInPage(view, "location.href = url; return 0;", http);
  SpinFor(500);
  EXPECT_FALSE(other.Poll() || other.connected()) << other.request();
  EXPECT_EQ(webkit_web_view_get_uri(view), gtk::PageUri(file_server.port()));

  // The movie still plays.
  CallMovie(&dlg.flash, kTestCommand, {"5,still-here"});
  EXPECT_GE(dlg.FindReport({"5", "still-here"}), 0);
}

// A PNG file of one colour.
std::string SolidPng(int width, int height, uint32_t rgb) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  gdk_pixbuf_fill(pixbuf.get(), (rgb << 8) | 0xFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

// A free loopback port (bound and released).
int FreePort() {
  LoopbackListener probe;
  return probe.port();
}

// The movie's socket through the socket proxy to a real file server's
// WebSocket face: the magic, the greeting, a get-file frame for a cached
// picture, which the movie then shows.
TEST_F(WebPlayerTest, GameMovieFetchesAPictureThroughTheFileServer) {
  using fileserver::testing::Scrambled;
  using fileserver::testing::TempDir;
  using fileserver::testing::WriteBytes;
  using fileserver::testing::WriteDictionary;
  constexpr uint32_t kPictureColour = 0xE03020;
  const std::string png = SolidPng(64, 48, kPictureColour);
  ASSERT_FALSE(png.empty());
  TempDir root;
  const std::string cache = root.path() + "/";
  WriteBytes(cache + "pic.png", Scrambled(png));
  const std::string suffixes(fileserver::kDefaultSuffixList);
  const int32_t value = fileserver::CheckValueOfBuffer(
      fileserver::ClassifyPath("pic.png", suffixes), png.data(), png.size());
  WriteDictionary(cache + "hashdict.txt", {{"pic.png", value}});

  // The page's origin, as the launcher gives it to its file server.
  CCurlHttpClient http;
  ASSERT_TRUE(http.Start());
  fileserver::ResourceManager manager(http);
  manager.SetWebSocketOrigin(kPlayerOrigin);
  const int port = manager.BindPort(FreePort());
  ASSERT_GT(port, 0);
  manager.SetSuffixList(suffixes);
  ASSERT_TRUE(manager.StartServing());
  ASSERT_TRUE(manager.LoadHashDictionary(cache + "hashdict.txt"));
  manager.SetLocalDirectory(cache);
  SetFileServerPort(port);

  MovieDialog dlg(CRect::FromXYWH(60, 50, kMovieWidth, kMovieHeight));
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  CallMovie(&dlg.flash, kTestFetch, {std::to_string(port), "pic.png"});
  const bool answered = SpinUntil(
      [&] {
        return dlg.FindReport({"5", "file"}) >= 0 || dlg.FindReport({"5", "socket-error"}) >= 0;
      },
      kStartLimitMs);
  SetFileServerPort(0);
  ASSERT_TRUE(answered);
  ASSERT_GE(dlg.FindReport({"5", "file"}), 0)
      << dlg.received[dlg.FindReport({"5", "socket-error"})].request;
  EXPECT_EQ(dlg.received[dlg.FindReport({"5", "file"})].Texts(),
            (std::vector<std::string>{"5", "file", "pic.png", "0", std::to_string(png.size())}));

  // The picture shows at (20, 60) of the stage.
  uint32_t seen = 0;
  EXPECT_TRUE(SpinUntil([&] {
    seen = Screenshot().At(60 + 20 + 32, 50 + 60 + 24);
    return Near(seen, kPictureColour);
  })) << std::hex
      << seen;
  manager.Shutdown();
}

// The launcher makes a player before its first control (in a hidden
// window) and the control adopts it: the view moves into the control's
// window and plays there.
TEST_F(WebPlayerTest, SparePlayerAdoptedByAControlPlaysThere) {
  std::unique_ptr<gtk::WebPlayer> spare = gtk::WebPlayer::CreateSpare(gtk::FindPlayerDirectory());
  ASSERT_TRUE(spare);
  ASSERT_TRUE(SpinUntil([&] { return spare->page_ready(); }, kStartLimitMs));
  PlayerFactory previous = SetPlayerFactory(
      [&](platform::CDialog& owner, PlayerEvents events) -> std::unique_ptr<PlayerPeer> {
        if (spare && spare->Adopt(owner, events)) return std::move(spare);
        return nullptr;
      });
  MovieDialog dlg(CRect::FromXYWH(200, 150, kMovieWidth, kMovieHeight));
  const bool created = dlg.CreateWithControl();
  SetPlayerFactory(std::move(previous));
  ASSERT_TRUE(created);
  EXPECT_FALSE(spare);

  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  CallMovie(&dlg.flash, MovieCall::kInitGameParams, {"a=1&b=<2>"});
  ASSERT_TRUE(dlg.WaitForReport({"5", "init"}, kStartLimitMs));
  EXPECT_EQ(dlg.received[dlg.FindReport({"5", "init"})].Texts(),
            (std::vector<std::string>{"5", "init", "a=1&b=<2>"}));
  uint32_t seen = 0;
  EXPECT_TRUE(SpinUntil([&] {
    seen = Screenshot().At(200 + 600, 150 + 440);
    return Near(seen, 0x2060A0);
  })) << std::hex
      << seen;
}

// A movie that reaches a spare while Ruffle is still building the spare's
// warm-up player: the warm-up player is destroyed once built, not left in
// the page's memory running detached.
TEST_F(WebPlayerTest, SpareWarmUpPlayerIsDestroyedWhenTheMovieComesFirst) {
  std::unique_ptr<gtk::WebPlayer> spare = gtk::WebPlayer::CreateSpare(gtk::FindPlayerDirectory());
  ASSERT_TRUE(spare);
  ASSERT_TRUE(SpinUntil([&] { return spare->page_ready(); }, kStartLimitMs));
  WebKitWebView* view = spare->view();
  ASSERT_EQ(
      EvaluateInPage(view,
                     "window.warmUpPlayer = document.getElementById('stage').firstElementChild;"
                     "return window.warmUpPlayer ? 'found' : 'none';",
                     ""),
      "found");
  PlayerFactory previous = SetPlayerFactory(
      [&](platform::CDialog& owner, PlayerEvents events) -> std::unique_ptr<PlayerPeer> {
        if (spare && spare->Adopt(owner, events)) return std::move(spare);
        return nullptr;
      });
  MovieDialog dlg;
  const bool created = dlg.CreateWithControl();
  SetPlayerFactory(std::move(previous));
  ASSERT_TRUE(created);
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  CallMovie(&dlg.flash, MovieCall::kInitGameParams, {"a=1"});
  ASSERT_TRUE(dlg.WaitForReport({"5", "init"}, kStartLimitMs));

  constexpr char kWarmUpGone[] =
      "const player = window.warmUpPlayer.ruffle();"
      "return !window.warmUpPlayer.isConnected && player.metadata === null ? 'gone' : 'kept';";
  std::string state;
  EXPECT_TRUE(SpinUntil([&] { return (state = EvaluateInPage(view, kWarmUpGone, "")) == "gone"; }))
      << state;
  // Still gone a while later (a detached player would have read its movie).
  SpinFor(500);
  EXPECT_EQ(EvaluateInPage(view, kWarmUpGone, ""), "gone");
}

// The page's document.hidden, read from the page.
std::optional<bool> PageHidden(WebKitWebView* view) {
  struct Outcome {
    bool done = false;
    std::optional<bool> hidden;
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, "document.hidden", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value && jsc_value_is_boolean(value.get()))
          out->hidden = jsc_value_to_boolean(value.get());
        out->done = true;
      },
      &outcome);
  SpinUntil([&] { return outcome.done; });
  return outcome.hidden;
}

// Minimised or hidden, the player draws nothing (the page is hidden, so
// WebKit neither paints it nor runs its animation frames) while the movie
// runs on: its timer keeps calling the host and its frames keep their pace
// (30 a second).
TEST_F(WebPlayerTest, MinimisedOrHiddenTheMovieRunsOnUndrawn) {
  MovieDialog dlg;
  ASSERT_TRUE(dlg.CreateWithControl());
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
  ASSERT_TRUE(dlg.WaitForReport({"5", "ready"}, kStartLimitMs));
  WebKitWebView* view = static_cast<gtk::WebPlayer*>(dlg.flash.peer())->view();
  int draws = 0;
  g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
                     ++*static_cast<int*>(count);
                     return FALSE;
                   }),
                   &draws);
  auto ticks = [&] {
    return std::count_if(dlg.received.begin(), dlg.received.end(), [](const Received& r) {
      const std::vector<std::string> texts = r.Texts();
      return texts.size() >= 2 && texts[1] == "tick";
    });
  };
  // The movie's frame count, asked for now.
  auto frames = [&]() -> int {
    const size_t asked = dlg.received.size();
    if (!dlg.Call(ClientCallJs({"103"}))) return -1;
    int count = -1;
    SpinUntil([&] {
      for (size_t i = asked; i < dlg.received.size(); ++i) {
        const std::vector<std::string> texts = dlg.received[i].Texts();
        if (texts.size() == 3 && texts[1] == "frames") count = std::atoi(texts[2].c_str());
      }
      return count >= 0;
    });
    return count;
  };
  ASSERT_TRUE(dlg.Call(ClientCallJs({"102", "40"})));
  ASSERT_TRUE(SpinUntil([&] { return ticks() >= 3; }));
  EXPECT_EQ(PageHidden(view), false);

  for (const int command : {platform::kSwMinimize, platform::kSwHide}) {
    SCOPED_TRACE(command == platform::kSwHide ? "hidden" : "minimised");
    dlg.ShowWindow(command);
    EXPECT_TRUE(SpinUntil([&] { return PageHidden(view) == true; }));
    SpinFor(100);
    draws = 0;
    const auto before = ticks();
    SpinFor(1000);
    EXPECT_GE(ticks() - before, 10) << "the movie's timer stopped";
    EXPECT_EQ(draws, 0);
    const int frames_before = frames();
    SpinFor(2000);
    EXPECT_GE(frames() - frames_before, 50) << "frames were dropped";

    dlg.ShowWindow(platform::kSwRestore);
    dlg.ShowWindow(platform::kSwShow);
    EXPECT_TRUE(SpinUntil([&] { return PageHidden(view) == false && draws > 0; }));
  }
  ASSERT_TRUE(dlg.Call(ClientCallJs({"102", "0"})));
}

// A number the page's script `expression` gives; NaN when it gives none.
double PageNumber(WebKitWebView* view, const char* expression) {
  struct Outcome {
    bool done = false;
    double value = std::nan("");
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, expression, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value && jsc_value_is_number(value.get()))
          out->value = jsc_value_to_double(value.get());
        out->done = true;
      },
      &outcome);
  SpinUntil([&] { return outcome.done; });
  return outcome.value;
}

// The page of a control's player, loaded, with no movie; null when it did
// not load.
WebKitWebView* EmptyPlayerPage(MovieDialog& dlg) {
  if (!dlg.CreateWithControl()) return nullptr;
  auto* player = static_cast<gtk::WebPlayer*>(dlg.flash.peer());
  if (!SpinUntil([&] { return player->page_ready(); }, kStartLimitMs)) return nullptr;
  return player->view();
}

// Sound as Ruffle makes it: two buffers in turn, each refilled from the
// mixer and scheduled again when it ends. After a second of silence WebKit
// no longer renders the context, while the buffers' ends still arrive on
// time; the first buffer with sound renders it again.
TEST_F(WebPlayerTest, SilenceIsNotRenderedAndSoundResumes) {
  MovieDialog dlg;
  WebKitWebView* view = EmptyPlayerPage(dlg);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(PageNumber(view, R"(
      (() => {
        const context = new AudioContext();
        const mixer = { loud: false, filled: 0 };
        let time = 0;
        const fill = (buffer) => {
          ++mixer.filled;
          for (let c = 0; c < buffer.numberOfChannels; ++c) {
            buffer.getChannelData(c).fill(mixer.loud ? 0.05 : 0);
          }
        };
        const play = (buffer) => {
          fill(buffer);
          const node = context.createBufferSource();
          node.buffer = buffer;
          node.connect(context.destination);
          node.onended = () => play(buffer);
          time = Math.max(time, context.currentTime);
          node.start(time);
          time += buffer.duration;
        };
        for (let i = 0; i < 2; ++i) play(context.createBuffer(2, 2048, context.sampleRate));
        window.testMixer = mixer;
        return 1;
      })())"),
            1);
  const auto rendering = [&] { return PageNumber(view, "zkPlayer.audioRendering()"); };
  EXPECT_TRUE(SpinUntil([&] { return rendering() == 0; }, 5000)) << "silence still rendered";
  // Quiet, the mixer is still asked for every buffer (about 21 a second).
  const double filled = PageNumber(view, "testMixer.filled");
  SpinFor(1000);
  EXPECT_GE(PageNumber(view, "testMixer.filled") - filled, 10);
  EXPECT_EQ(rendering(), 0);

  PageNumber(view, "testMixer.loud = true, 1");
  EXPECT_TRUE(SpinUntil([&] { return rendering() >= 1; }, 2000)) << "sound not rendered";
  SpinFor(500);
  EXPECT_GE(rendering(), 1);
  PageNumber(view, "testMixer.loud = false, 1");
  EXPECT_TRUE(SpinUntil([&] { return rendering() == 0; }, 5000)) << "silence rendered again";
}

// Hidden, the page skips describing what Ruffle makes for its drawing:
// a path changed then must not pass for the one drawn before, the colour
// filter's values set then reach the filter once the page is seen, and the
// matrices made then still serve as transforms.
TEST_F(WebPlayerTest, DrawingMadeWhileHiddenIsRightOnceSeen) {
  MovieDialog dlg;
  WebKitWebView* view = EmptyPlayerPage(dlg);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(PageNumber(view, R"(
      (() => {
        const canvas = document.createElement("canvas");
        canvas.width = 8;
        canvas.height = 8;
        document.body.appendChild(canvas);
        const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
        const filter = document.createElementNS("http://www.w3.org/2000/svg", "filter");
        const matrix = document.createElementNS("http://www.w3.org/2000/svg", "feColorMatrix");
        filter.appendChild(matrix);
        svg.appendChild(filter);
        document.body.appendChild(svg);
        const t = { context: canvas.getContext("2d"), path: new Path2D(), matrix };
        t.path.rect(0, 0, 4, 8);  // the left half
        t.frame = () => {
          t.context.setTransform(1, 0, 0, 1, 0, 0);
          t.context.clearRect(0, 0, 8, 8);
          t.context.fillStyle = "#ff0000";
          t.context.fill(t.path);
        };
        t.red = (x) => t.context.getImageData(x, 4, 1, 1).data[0];
        window.t = t;
        return 1;
      })())"),
            1);
  // Three frames alike: the next one like them is not drawn.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PageNumber(view, "t.frame(), 1"), 1);
  EXPECT_EQ(PageNumber(view, "t.red(2)"), 255);
  EXPECT_EQ(PageNumber(view, "t.red(6)"), 0);

  dlg.ShowWindow(platform::kSwHide);
  ASSERT_TRUE(SpinUntil([&] { return PageHidden(view) == true; }));
  EXPECT_EQ(PageNumber(view, R"(
      (() => {
        const right = new Path2D();
        right.rect(0, 0, 4, 8);
        t.path.addPath(right, new DOMMatrix([1, 0, 0, 1, 4, 0]));  // now the whole canvas
        t.matrix.setAttribute("values", "1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 0.5 0");
        return new DOMMatrix([2, 0, 0, 4, 0, 0]).inverse().d;
      })())"),
            0.25);

  dlg.ShowWindow(platform::kSwShow);
  ASSERT_TRUE(SpinUntil([&] { return PageHidden(view) == false; }));
  ASSERT_EQ(PageNumber(view, "t.frame(), 1"), 1);
  EXPECT_EQ(PageNumber(view, "t.red(6)"), 255) << "a frame with a changed path was dropped";
  EXPECT_EQ(PageNumber(view, R"(t.matrix.getAttribute("values").split(/\s+/).length)"), 20);
  EXPECT_EQ(PageNumber(view, "new DOMMatrix() instanceof DOMMatrixReadOnly ? 1 : 0"), 1);
}

TEST_F(WebPlayerTest, CreationFailsWithoutThePlayerFiles) {
  g_setenv("LAUNCHER_PLAYER_DIR", "/nonexistent/player", TRUE);
  MovieDialog dlg;
  const bool created =
      dlg.Create(true) &&
      dlg.flash.Create("", CRect(0, 0, kMovieWidth, kMovieHeight), &dlg, kControlId);
  g_unsetenv("LAUNCHER_PLAYER_DIR");
  EXPECT_FALSE(created);
  EXPECT_EQ(dlg.flash.GetPersistStreamInit(), nullptr);
  EXPECT_FALSE(LoadGameMovie(&dlg.flash, MoviePath("game_test.swf")));
}

// ---- a colour-keyed movie window ----

bool Composited() {
  return gdk_screen_is_composited(gdk_screen_get_default());
}

// A compositing manager for one test: started by it, ended with it.
class Compositor {
 public:
  Compositor() {
    gchar* program = g_find_program_in_path("xcompmgr");
    if (!program) return;
    const bool started = process_.Start({program});
    g_free(program);
    if (started) running_ = SpinUntil(Composited);
  }
  ~Compositor() {
    if (!process_.started()) return;
    process_.Signal(SIGTERM);
    process_.Wait(std::chrono::seconds(10));
    SpinUntil([] { return !Composited(); });
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  bool running() const { return running_; }

 private:
  test_support::ChildProcess process_;
  bool running_ = false;
};

void XClick(platform::CPoint screen) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XTestFakeMotionEvent(d, -1, screen.x, screen.y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

// Whether the X input shape of `window` (placed at `where`) holds a screen
// point.
bool TakesInputAt(GtkWindow* window, const CRect& where, platform::CPoint screen) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int count = 0;
  int ordering = 0;
  XRectangle* rects =
      XShapeGetRectangles(d, GDK_WINDOW_XID(gdk_window), ShapeInput, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count && !inside; ++i) {
    inside = CRect::FromXYWH(rects[i].x, rects[i].y, rects[i].width, rects[i].height)
                 .PtInRect({screen.x - where.left, screen.y - where.top});
  }
  if (rects) XFree(rects);
  return inside;
}

// An ordinary window of one colour that counts the presses it gets.
class BelowDialog : public platform::CDialog {
 public:
  void OnLButtonDown(unsigned, platform::CPoint) override { ++presses; }
  int presses = 0;
};

constexpr uint32_t kBelowColour = 0xB040B0;
constexpr uint32_t kBlockColour = 0x2050C0;
constexpr uint32_t kSquareColour = 0x20A040;

// whitekey_test.swf (400x300, white) fills the 640x480 control at 1.6 times
// its size: stage (x, y) is control (1.6x, 1.6y).
platform::CPoint StagePoint(const CRect& window, double x, double y) {
  return {window.left + static_cast<int>(x * 1.6), window.top + static_cast<int>(y * 1.6)};
}

class ColorKeyTest : public WebPlayerTest, public ::testing::WithParamInterface<bool> {};

// The movie's exactly white pixels show the window below and pass presses
// on to it; its shapes show and take presses; the see-through part follows
// the movie when a shape moves. With a compositor (alpha) and without (the
// window's shape alone).
TEST_P(ColorKeyTest, WhiteOfTheMovieShowsAndPassesOnWhatLiesBelow) {
  if (!FileExists(MoviePath("whitekey_test.swf"))) GTEST_SKIP() << "whitekey_test.swf not built";
  std::optional<Compositor> compositor;
  if (GetParam()) {
    compositor.emplace();
    if (!compositor->running()) GTEST_SKIP() << "xcompmgr cannot run";
  } else {
    ASSERT_TRUE(SpinUntil([] { return !Composited(); })) << "a compositor runs";
  }
  const CRect where = CRect::FromXYWH(120, 100, kMovieWidth, kMovieHeight);
  BelowDialog below;
  below.MoveWindow(where);
  below.SetBackgroundColor(platform::RGB(0xB0, 0x40, 0xB0));
  ASSERT_TRUE(below.Create(true));
  ASSERT_TRUE(SpinUntil(
      [&] { return Near(Screenshot().At(where.left + 5, where.top + 5), kBelowColour); }));

  MovieDialog dlg(where);
  dlg.SetBackgroundColor(platform::RGB(255, 255, 255));
  ASSERT_TRUE(dlg.CreateWithControl());
  dlg.SetLayeredColorKey(platform::RGB(255, 255, 255));
  ASSERT_TRUE(LoadGameMovie(&dlg.flash, MoviePath("whitekey_test.swf")));
  ASSERT_TRUE(SpinUntil(
      [&] {
        return std::any_of(dlg.received.begin(), dlg.received.end(),
                           [](const Received& r) { return r.Name() == "ready"; });
      },
      2 * kStartLimitMs));

  const platform::CPoint block = StagePoint(where, 100, 150);
  const platform::CPoint square = StagePoint(where, 270, 90);
  const platform::CPoint white[] = {StagePoint(where, 200, 20), StagePoint(where, 350, 250),
                                    StagePoint(where, 20, 150)};
  std::string seen;
  const auto shows = [&](std::vector<std::pair<platform::CPoint, uint32_t>> expected) {
    const Screenshot shot;
    seen.clear();
    bool all = true;
    for (const auto& [p, colour] : expected) {
      char text[64];
      std::snprintf(text, sizeof text, "(%d,%d)=%06x ", p.x, p.y, shot.At(p.x, p.y));
      seen += text;
      all = all && Near(shot.At(p.x, p.y), colour);
    }
    return all;
  };
  EXPECT_TRUE(SpinUntil([&] {
    return shows({{block, kBlockColour},
                  {square, kSquareColour},
                  {white[0], kBelowColour},
                  {white[1], kBelowColour},
                  {white[2], kBelowColour}});
  })) << seen;
  // The window takes input on the shapes only (clicks wait for the shape,
  // which follows the movie a few times a second).
  GtkWindow* window = static_cast<GtkWindow*>(dlg.peer()->NativeHandle());
  const auto input_on = [&](std::vector<platform::CPoint> on, std::vector<platform::CPoint> off) {
    return SpinUntil([&] {
      for (const platform::CPoint& p : on) {
        if (!TakesInputAt(window, where, p)) return false;
      }
      for (const platform::CPoint& p : off) {
        if (TakesInputAt(window, where, p)) return false;
      }
      return true;
    });
  };
  ASSERT_TRUE(input_on({block, square}, {white[0], white[1], white[2]}));

  // A press on white reaches the window below, not the movie.
  XClick(white[0]);
  EXPECT_TRUE(SpinUntil([&] { return below.presses == 1; }));
  // A press on a shape reaches the movie, not the window below.
  const auto pressed = [&] {
    for (const Received& r : dlg.received) {
      if (r.Name() == "pressed") return true;
    }
    return false;
  };
  XClick(block);
  EXPECT_TRUE(SpinUntil(pressed));
  EXPECT_EQ(below.presses, 1);

  // The square moves down: where it was is see-through and passes presses
  // on once the next measure of the movie's area has been applied.
  ASSERT_TRUE(
      dlg.Call("<invoke name=\"place\" returntype=\"xml\"><arguments><string>240</string>"
               "<string>200</string></arguments></invoke>"));
  const platform::CPoint moved = StagePoint(where, 270, 230);
  EXPECT_TRUE(SpinUntil([&] {
    return shows({{moved, kSquareColour}, {square, kBelowColour}, {block, kBlockColour}});
  })) << seen;
  ASSERT_TRUE(input_on({block, moved}, {square}));
  XClick(square);
  EXPECT_TRUE(SpinUntil([&] { return below.presses == 2; }));
  // With a compositor the white was drawn transparent, the window itself
  // is whole; without one the window is cut to the movie's shapes.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  int bounding_shaped = 0;
  int input_shaped = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
  XShapeQueryExtents(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), GDK_WINDOW_XID(gdk_window),
                     &bounding_shaped, &x, &y, &w, &h, &input_shaped, &x, &y, &w, &h);
  EXPECT_EQ(bounding_shaped != 0, !GetParam());
}

INSTANTIATE_TEST_SUITE_P(Compositing, ColorKeyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithCompositor" : "WithoutCompositor";
                         });

}  // namespace
}  // namespace flash
