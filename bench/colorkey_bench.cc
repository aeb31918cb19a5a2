// The cost of a colour-keyed movie window (white see-through, input only on
// the movie's other pixels): CPU of this process (where the keying, the
// opaque-area measure and the window's shape are computed; the page and
// the player's processes do the same work either way) while a movie plays
// in a full-screen window, opaque and colour-keyed; and the time of one
// opaque-area measure and of one render of the window with its input area.
// Needs an X display (bench/run.sh runs it under Xvfb).
//
//   colorkey_bench [--movie PATH] [--size WxH] [--seconds N] [--compositor]
//
// Each is measured with the movie still and with a shape of it moving
// (every 100 ms). --compositor starts xcompmgr first (the window then has an alpha channel
// and the key's pixels are drawn transparent); without it the window's
// shape alone cuts them away.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "flash/gtk/install_player.h"
#include "flash/gtk/web_player.h"
#include "flash/movie_loading.h"
#include "flash/shockwave_flash.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_window_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void Spin(const std::function<bool()>& done, double limit_ms) {
  const auto start = Clock::now();
  const guint wake = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && MsSince(start) < limit_ms) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
}

struct Options {
  std::string movie = std::string(LAUNCHER_MOVIES_DIR) + "/whitekey_test.swf";
  int width = 1280;
  int height = 1024;
  double seconds = 10;
  bool compositor = false;
};

class BenchDialog : public platform::CDialog, public flash::FlashEventSink {
 public:
  void OnFlashCall(int, const std::u16string&) override { called = true; }
  void OnFSCommand(int, const std::string&, const std::string&) override {}
  flash::CShockwaveFlash flash;
  bool called = false;
};

// Draws of the window's own content (our painting, under the movie).
int g_window_draws = 0;

// CPU of this process over `seconds` of playing, in % of one core; the
// window's own draws per second go to `draws_per_second`.
// With `animate`, the movie's square moves every 100 ms (the opaque area
// then changes at every measure).
double PlayingCpu(BenchDialog& dlg, bool animate, double seconds, double* draws_per_second) {
  const double cpu = CpuMs();
  const int draws = g_window_draws;
  const auto start = Clock::now();
  auto last_move = Clock::now();
  int step = 0;
  Spin(
      [&] {
        if (animate && MsSince(last_move) >= 100) {
          last_move = Clock::now();
          const int x = 40 + (step++ * 20) % 300;
          const std::string request =
              "<invoke name=\"place\" returntype=\"xml\"><arguments><string>" + std::to_string(x) +
              "</string><string>200</string></arguments></invoke>";
          std::u16string request16(request.begin(), request.end());
          dlg.flash.CallFunction(request16);
        }
        return false;
      },
      seconds * 1000);
  const double ms = MsSince(start);
  *draws_per_second = (g_window_draws - draws) * 1000.0 / ms;
  return 100.0 * (CpuMs() - cpu) / ms;
}

int Run(const Options& options) {
  if (!platform::gtk::Install(nullptr, nullptr)) {
    std::fprintf(stderr, "colorkey_bench: no X display\n");
    return 2;
  }
  GPid compositor = 0;
  if (options.compositor) {
    gchar* argv[] = {const_cast<gchar*>("xcompmgr"), nullptr};
    if (!g_spawn_async(nullptr, argv, nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &compositor, nullptr)) {
      std::fprintf(stderr, "colorkey_bench: cannot start xcompmgr\n");
      return 2;
    }
    Spin([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }, 10000);
  }
  const bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  if (!flash::gtk::InstallPlayerFactory(false)) {
    std::fprintf(stderr, "colorkey_bench: the player files are not installed\n");
    return 2;
  }
  BenchDialog dlg;
  const platform::CRect client(0, 0, options.width, options.height);
  dlg.MoveWindow(client);
  dlg.SetBackgroundColor(platform::RGB(255, 255, 255));
  if (!dlg.Create(true) || !dlg.flash.Create("", client, &dlg, 500)) {
    std::fprintf(stderr, "colorkey_bench: cannot create the movie control\n");
    return 2;
  }
  auto* player = static_cast<flash::gtk::WebPlayer*>(dlg.flash.peer());
  // The window's own handler ends the draw emission: an emission hook
  // sees every draw.
  if (auto* peer = dynamic_cast<platform::gtk::GtkWindowPeer*>(dlg.peer())) {
    g_signal_add_emission_hook(
        g_signal_lookup("draw", GTK_TYPE_WIDGET), 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer area) -> gboolean {
          if (g_value_get_object(&values[0]) == area) ++g_window_draws;
          return TRUE;
        },
        peer->area(), nullptr);
  }
  if (!flash::LoadGameMovie(&dlg.flash, options.movie)) {
    std::fprintf(stderr, "colorkey_bench: cannot load %s\n", options.movie.c_str());
    return 2;
  }
  Spin([&] { return dlg.called; }, 60000);
  Spin([] { return false; }, 2000);  // settled

  std::printf("colorkey_bench: %dx%d, %s, %s\n", options.width, options.height,
              options.movie.c_str(), composited ? "compositor" : "no compositor");
  double draws_per_second = 0;
  for (bool animate : {false, true}) {
    const double cpu = PlayingCpu(dlg, animate, options.seconds, &draws_per_second);
    std::printf("  opaque window, %s:       %5.1f%% of a core, window draws %.1f/s\n",
                animate ? "moving" : "still ", cpu, draws_per_second);
  }

  dlg.SetLayeredColorKey(platform::RGB(255, 255, 255));
  Spin([&] { return !dlg.flash.opaque_area().empty(); }, 10000);
  Spin([] { return false; }, 1000);
  for (bool animate : {false, true}) {
    const double cpu = PlayingCpu(dlg, animate, options.seconds, &draws_per_second);
    std::printf("  colour-keyed window, %s: %5.1f%% of a core, window draws %.1f/s\n",
                animate ? "moving" : "still ", cpu, draws_per_second);
  }

  // One measure of the opaque area (after a new frame was drawn) and one
  // render of the window with its input area, which follows each change.
  std::vector<double> measures;
  std::vector<double> renders;
  for (int i = 0; i < 20; ++i) {
    Spin([] { return false; }, 50);
    const auto start = Clock::now();
    if (player->MeasureOpaqueArea()) measures.push_back(MsSince(start));
    const auto render_start = Clock::now();
    const platform::CBitmap rendered = dlg.RenderToBitmap();
    const auto area = dlg.InputArea(rendered);
    renders.push_back(MsSince(render_start));
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("  one opaque-area measure: %.2f ms (median of %zu); every %u ms\n", median(measures),
              measures.size(), flash::gtk::WebPlayer::kOpaqueAreaPeriodMs);
  std::printf("  one window render with its input area: %.2f ms (median)\n", median(renders));

  dlg.flash.DestroyWindow();
  dlg.DestroyWindow();
  if (compositor > 0) {
    kill(compositor, SIGTERM);
    waitpid(compositor, nullptr, 0);
    g_spawn_close_pid(compositor);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--compositor") {
      options.compositor = true;
    } else if (arg == "--movie" && has_value) {
      options.movie = argv[++i];
    } else if (arg == "--size" && has_value) {
      std::sscanf(argv[++i], "%dx%d", &options.width, &options.height);
    } else if (arg == "--seconds" && has_value) {
      options.seconds = std::max(1.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: colorkey_bench [--movie PATH] [--size WxH] [--seconds N] "
                   "[--compositor]\n");
      return 2;
    }
  }
  return Run(options);
}
