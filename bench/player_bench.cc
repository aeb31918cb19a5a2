// The movie player's costs: time from loading a movie to its first call,
// peak memory of the player's processes (this program and WebKit's web and
// network processes), and CPU while the movie idles. Needs an X display
// (bench/run.sh runs it under Xvfb).
//
//   player_bench [--movie PATH] [--size WxH] [--runs N] [--idle SECONDS]
//                [--no-spare] [--before MS]
//
// The launcher makes a spare player at start-up that the first movie control
// adopts; --before is the time between start-up and that control (the
// update dialog's), --no-spare makes the control's player from nothing.
//
// Every run is a fresh process (a cold start, as the launcher has), all runs
// sharing one web data and cache directory, so a second run shows what
// WebKit keeps between starts. Prints one "run" line per run and the
// medians with the targets: first call < 1.5 s, peak memory < 450 MB, idle
// CPU < 20% of a core. LAUNCHER_PLAYER_RENDERER (canvas, webgl, wgpu-webgl)
// overrides the renderer the player asks Ruffle for; JSC_* variables reach
// WebKit's JavaScript engine. A child run (--child) marks its phases on
// standard error with the monotonic clock, for slicing a profile of it.

#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flash/gtk/install_player.h"
#include "flash/gtk/player_files.h"
#include "flash/gtk/web_player.h"
#include "flash/movie_loading.h"
#include "flash/player_peer.h"
#include "flash/script_bridge.h"
#include "flash/shockwave_flash.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Named in the page's policy only; nothing connects to it.
constexpr int kBenchServerPort = 45999;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Options {
  std::string movie = std::string(LAUNCHER_MOVIES_DIR) + "/game_test.swf";
  int width = 640;
  int height = 480;
  int runs = 3;
  double idle_seconds = 5;
  bool child = false;
  bool spare = true;      // a player made at start-up, as the launcher does
  int before_ms = 3000;   // from start-up to the movie control (the update dialog)
  bool reference = true;  // Chromium's figures beside ours
  double cpu_limit = 20;  // idle CPU target, % of a core (0: none)
};

// ---- /proc: the process tree, CPU ticks and peak resident memory ---------

// Empty when the file cannot be read (a process that ended meanwhile: its
// /proc files fail on read, which the stream reports by throwing).
std::string ReadFile(const std::string& path) {
  try {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    return {};
  }
}

struct ProcStat {
  int ppid = 0;
  long long ticks = 0;  // user + system
};

bool ReadStat(int pid, ProcStat* out) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  if (fields.size() < 13) return false;  // fields from state (3) on
  out->ppid = std::atoi(fields[1].c_str());
  out->ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
  return true;
}

// `root` and all its descendants.
std::vector<int> ProcessTree(int root = getpid()) {
  std::map<int, int> parent;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      const int pid = std::atoi(entry->d_name);
      ProcStat stat;
      if (pid > 0 && ReadStat(pid, &stat)) parent[pid] = stat.ppid;
    }
    closedir(dir);
  }
  std::vector<int> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

long long TreeTicks(const std::vector<int>& tree) {
  long long total = 0;
  for (int pid : tree) {
    ProcStat stat;
    if (ReadStat(pid, &stat)) total += stat.ticks;
  }
  return total;
}

// Peak resident set (VmHWM) in KiB.
long PeakKiB(int pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Proportional set size in KiB now (shared pages split between sharers).
long PssKiB(int pid) {
  std::istringstream rollup(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

std::string Command(int pid) {
  std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// ---- one run ---------------------------------------------------------------

class BenchDialog : public platform::CDialog, public flash::FlashEventSink {
 public:
  void OnFlashCall(int, const std::u16string& request) override {
    if (first_call_ms < 0) first_call_ms = MsSince(load_started);
    // game_test's timer reports ("5", "tick", n).
    if (request.find(u"<string>tick</string>") != std::u16string::npos) ++ticks;
  }
  void OnFSCommand(int, const std::string&, const std::string&) override {
    if (first_call_ms < 0) first_call_ms = MsSince(load_started);
  }
  flash::CShockwaveFlash flash;
  Clock::time_point load_started;
  double first_call_ms = -1;
  double ready_ms = -1;
  int ticks = 0;

  // As the game window does: the movie is drawn only while it can be seen.
  void OnSize(unsigned, int, int) override { flash.FollowOwnerState(); }
  void OnShowWindow(bool) override { flash.FollowOwnerState(); }
};

void Spin(const std::function<bool()>& done, double limit_ms) {
  const auto start = Clock::now();
  const guint wake = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && MsSince(start) < limit_ms) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
}

// Runs the main loop for `ms` with no wake-ups of its own (Spin's polling
// would count in the host's CPU).
void SpinIdle(double ms) {
  bool done = false;
  const guint end = g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  (void)end;
}

// Where a run stands, on standard error with the monotonic clock (the one
// `perf record -k CLOCK_MONOTONIC` stamps its samples with), for profiling
// one phase of a child run.
void Mark(const char* phase) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "phase %s %ld.%06ld\n", phase, static_cast<long>(now.tv_sec),
               now.tv_nsec / 1000);
}

double CpuPercent(long long ticks, double seconds) {
  return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
}

// CPU of the process tree of `root` over `seconds` of the main loop (the
// tree as it stands at the start).
double TreeCpu(int root, double seconds, bool spin_loop) {
  const std::vector<int> tree = ProcessTree(root);
  const long long before = TreeTicks(tree);
  const auto start = Clock::now();
  if (spin_loop) {
    SpinIdle(seconds * 1000);
  } else {
    usleep(static_cast<useconds_t>(seconds * 1e6));
  }
  return CpuPercent(TreeTicks(tree) - before, MsSince(start) / 1000);
}

int RunChild(const Options& options) {
  if (!platform::gtk::Install(nullptr, nullptr)) {
    std::fprintf(stderr, "player_bench: no X display\n");
    return 2;
  }
  // As at start-up: the file server is bound early (its port is part of the
  // player page), then the update dialog runs a while before the game window.
  flash::SetFileServerPort(kBenchServerPort);
  if (!flash::gtk::InstallPlayerFactory(options.spare)) {
    std::fprintf(stderr, "player_bench: the player files are not installed\n");
    return 2;
  }
  // The proportional set of the whole tree, sampled through the start-up
  // (not while idling: reading it costs the kernel a walk of every mapping).
  long peak_pss = 0;
  auto sample_pss = [&] {
    long pss = 0;
    for (int pid : ProcessTree()) pss += PssKiB(pid);
    peak_pss = std::max(peak_pss, pss);
  };
  auto last_sample = Clock::now();
  auto sample_now_and_then = [&] {
    if (MsSince(last_sample) >= 100) {
      sample_pss();
      last_sample = Clock::now();
    }
  };
  Spin(
      [&] {
        sample_now_and_then();
        return false;
      },
      options.before_ms);
  const auto started = Clock::now();
  BenchDialog dlg;
  dlg.MoveWindow(platform::CRect::FromXYWH(0, 0, options.width, options.height));
  if (!dlg.Create(true) ||
      !dlg.flash.Create("", platform::CRect(0, 0, options.width, options.height), &dlg, 170)) {
    std::fprintf(stderr, "player_bench: cannot create the movie control\n");
    return 2;
  }
  static_cast<flash::gtk::WebPlayer*>(dlg.flash.peer())->SetMovieReadyObserver([&](bool ok) {
    if (ok && dlg.ready_ms < 0) dlg.ready_ms = MsSince(dlg.load_started);
  });
  const double create_ms = MsSince(started);
  auto* player = static_cast<flash::gtk::WebPlayer*>(dlg.flash.peer());
  dlg.load_started = Clock::now();
  Mark("load");
  const long long ticks_at_load = TreeTicks(ProcessTree());
  if (!flash::LoadGameMovie(&dlg.flash, options.movie)) {
    std::fprintf(stderr, "player_bench: cannot load %s\n", options.movie.c_str());
    return 2;
  }
  // As the game window does: the parameters at once, held until the movie runs.
  flash::CallMovie(&dlg.flash, flash::MovieCall::kInitGameParams, {"title=bench"});
  double page_ms = -1;
  Spin(
      [&] {
        if (page_ms < 0 && player->page_ready()) page_ms = MsSince(dlg.load_started);
        sample_now_and_then();
        // A movie that never calls (the demo game without its server) is
        // given a few seconds after its first frame.
        return dlg.ready_ms >= 0 &&
               (dlg.first_call_ms >= 0 || MsSince(dlg.load_started) > dlg.ready_ms + 3000);
      },
      90000);
  SpinIdle(1000);  // the movie's first seconds
  sample_pss();
  // CPU time of the start-up: unlike the wall clock, other load on the
  // machine does not inflate it.
  const double startup_cpu_ms = 1000.0 *
                                static_cast<double>(TreeTicks(ProcessTree()) - ticks_at_load) /
                                static_cast<double>(sysconf(_SC_CLK_TCK));

  // Idle: let start-up settle, then count the CPU of the whole tree.
  SpinIdle(1000);
  const std::vector<int> tree = ProcessTree();
  const long long ticks_before = TreeTicks(tree);
  const long long host_before = TreeTicks({getpid()});
  const auto idle_start = Clock::now();
  Mark("idle");
  SpinIdle(options.idle_seconds * 1000);
  const double idle_s = MsSince(idle_start) / 1000;
  const double host_cpu = CpuPercent(TreeTicks({getpid()}) - host_before, idle_s);
  const double cpu = CpuPercent(TreeTicks(tree) - ticks_before, idle_s);

  // Minimised, then hidden (the tray): the movie must run on undrawn. The
  // test movie's timer calls the host once a second meanwhile.
  flash::CallMovie(&dlg.flash, static_cast<flash::MovieCall>(102), {"1000"});
  auto off_screen = [&](int command, double* settling_cpu, double* cpu_out, double* ticks_per_s) {
    dlg.ShowWindow(command);
    Mark(command == platform::kSwMinimize ? "minimised" : "hidden");
    // The web process settles first (it collects and returns memory once
    // its page is hidden); what that costs is told apart.
    *settling_cpu = TreeCpu(getpid(), 3, true);
    const int ticks_before_phase = dlg.ticks;
    const auto start = Clock::now();
    Mark("measured");
    *cpu_out = TreeCpu(getpid(), options.idle_seconds, true);
    Mark("measured-end");
    *ticks_per_s = (dlg.ticks - ticks_before_phase) / (MsSince(start) / 1000);
    dlg.ShowWindow(platform::kSwRestore);
    dlg.ShowWindow(platform::kSwShow);
    SpinIdle(500);
  };
  double minimised_cpu = 0, minimised_ticks = 0, hidden_cpu = 0, hidden_ticks = 0;
  double minimised_settling_cpu = 0, hidden_settling_cpu = 0;
  off_screen(platform::kSwMinimize, &minimised_settling_cpu, &minimised_cpu, &minimised_ticks);
  off_screen(platform::kSwHide, &hidden_settling_cpu, &hidden_cpu, &hidden_ticks);
  flash::CallMovie(&dlg.flash, static_cast<flash::MovieCall>(102), {"0"});

  long host = 0, web = 0, network = 0, other = 0, pss = 0;
  for (int pid : ProcessTree()) {
    const long kib = PeakKiB(pid);
    pss += PssKiB(pid);
    const std::string comm = Command(pid);
    if (pid == getpid()) {
      host += kib;
    } else if (comm.rfind("WebKitWebProces", 0) == 0) {
      web += kib;
    } else if (comm.rfind("WebKitNetworkPr", 0) == 0) {
      network += kib;
    } else {
      other += kib;
    }
  }
  std::printf(
      "run create_ms=%.0f page_ms=%.0f ready_ms=%.0f first_call_ms=%.0f startup_cpu_ms=%.0f "
      "idle_cpu=%.1f idle_cpu_host=%.1f host_mb=%.1f web_mb=%.1f network_mb=%.1f other_mb=%.1f "
      "total_mb=%.1f "
      "pss_now_mb=%.1f peak_pss_mb=%.1f minimised_cpu=%.1f minimised_ticks=%.1f hidden_cpu=%.1f "
      "hidden_ticks=%.1f minimised_settling_cpu=%.1f hidden_settling_cpu=%.1f\n",
      create_ms, page_ms, dlg.ready_ms, dlg.first_call_ms, startup_cpu_ms, cpu, host_cpu,
      host / 1024.0, web / 1024.0, network / 1024.0, other / 1024.0,
      (host + web + network + other) / 1024.0, pss / 1024.0, peak_pss / 1024.0, minimised_cpu,
      minimised_ticks, hidden_cpu, hidden_ticks, minimised_settling_cpu, hidden_settling_cpu);
  std::fflush(stdout);
  dlg.flash.DestroyWindow();
  dlg.DestroyWindow();
  return 0;
}

// ---- the reference: the same Ruffle files and movie in Chromium ------------

// A plain page with the player page's Ruffle settings: the movie fills a
// WIDTHxHEIGHT box; its calls to JsCallClient are counted, and
// _InitGameParams is sent once the movie registered it, as the game window
// does.
std::string ReferencePage(const Options& options) {
  const std::string size = "width:" + std::to_string(options.width) +
                           "px;height:" + std::to_string(options.height) + "px";
  const std::string port = std::to_string(kBenchServerPort);
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>reference</title>
<style>html,body{margin:0;padding:0;overflow:hidden}#stage{)" +
         size + R"(}#stage>*{display:block;width:100%;height:100%}</style>
<script>
const report = (kind) => fetch("/event?" + kind, {method: "POST"}).catch(() => {});
let calls = 0;
window.JsCallClient = function () { if (calls++ === 0) report("call"); };
window.RufflePlayer = {config: {polyfills: false, autoplay: "on", unmuteOverlay: "hidden",
  splashScreen: false, contextMenu: "off", showSwfDownload: false,
  warnOnUnsupportedContent: false, upgradeToHttps: false, openUrlMode: "deny",
  allowFullscreen: false, logLevel: "error"}};
</script>
<script src="ruffle/ruffle.js"></script>
</head><body><div id="stage"></div>
<script>
const player = window.RufflePlayer.newest().createPlayer();
document.getElementById("stage").appendChild(player);
const proxy = "ws://127.0.0.1:)" +
         port + R"(";
player.ruffle().load({url: "movie.swf", allowScriptAccess: true, autoplay: "on",
  splashScreen: false, unmuteOverlay: "hidden", preferredRenderer: "canvas",
  socketProxy: [{host: "127.0.0.1", port: )" +
         port + R"(, proxyUrl: proxy},
                {host: "localhost", port: )" +
         port + R"(, proxyUrl: proxy}]})
  .catch((e) => report("failed"));
const init = setInterval(() => {
  if (!Object.prototype.hasOwnProperty.call(player, "_InitGameParams")) return;
  clearInterval(init);
  player.ruffle().callExternalInterface("_InitGameParams", "title=bench");
  report("ready");
}, 10);
</script></body></html>
)";
}

// Serves the reference page, Ruffle's files and the movie on loopback.
class ReferenceServer {
 public:
  bool Start(const Options& options, const std::string& player_dir) {
    std::ifstream in(options.movie, std::ios::binary);
    std::string movie((std::istreambuf_iterator<char>(in)), {});
    if (movie.empty()) return false;
    server_.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    if (!server_.set_mount_point("/ruffle", player_dir + "/ruffle")) return false;
    const std::string page = ReferencePage(options);
    server_.Get("/", [page](const httplib::Request&, httplib::Response& res) {
      res.set_content(page, "text/html");
    });
    server_.Get("/movie.swf", [movie](const httplib::Request&, httplib::Response& res) {
      res.set_content(movie, "application/x-shockwave-flash");
    });
    server_.Post("/event", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [key, value] : req.params) {
        if (!events_.count(key)) events_[key] = MsSince(started_);
      }
      res.status = 204;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    started_ = Clock::now();
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
  }
  ~ReferenceServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  void Restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    started_ = Clock::now();
  }
  // Milliseconds from Restart to the page's first report of `kind`; -1: none yet.
  double EventMs(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = events_.find(kind);
    return it == events_.end() ? -1 : it->second;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, double> events_;
  Clock::time_point started_ = Clock::now();
};

// The chromium program, or empty.
std::string FindChromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// One reference run: a fresh Chromium (fresh profile) showing the page at
// the movie's size; the same phases and measures as one of our runs.
// Prints a "reference" line; false when Chromium did not show the movie.
bool RunReference(const Options& options, const std::string& chromium, ReferenceServer& server,
                  const std::string& profile, std::map<std::string, double>* out) {
  server.Restart();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  std::vector<std::string> args = {
      chromium,
      "--user-data-dir=" + profile,
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-gpu",
      "--password-store=basic",
      "--autoplay-policy=no-user-gesture-required",
      "--window-position=0,0",
      "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
      "--app=" + url};
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  const auto started = Clock::now();
  long peak_pss = 0;
  auto sample_pss = [&] {
    long pss = 0;
    for (int p : ProcessTree(pid)) pss += PssKiB(p);
    peak_pss = std::max(peak_pss, pss);
  };
  // As ours: until the movie runs (and made its first call, or a few
  // seconds more for a movie that makes none), sampling memory.
  double ready = -1;
  while (MsSince(started) < 90000) {
    ready = server.EventMs("ready");
    if (ready >= 0 && (server.EventMs("call") >= 0 || MsSince(started) > ready + 3000)) break;
    sample_pss();
    usleep(100000);
  }
  bool ok = ready >= 0;
  double cpu = -1;
  if (ok) {
    usleep(1000000);  // the movie's first seconds
    sample_pss();
    usleep(1000000);
    cpu = TreeCpu(pid, options.idle_seconds, false);
    sample_pss();
  }
  // The whole tree goes: the browser, its zygotes and helpers.
  for (int p : ProcessTree(pid)) kill(p, SIGKILL);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::printf("  reference ready_ms=%.0f first_call_ms=%.0f idle_cpu=%.1f peak_pss_mb=%.1f\n",
              ready, server.EventMs("call"), cpu, peak_pss / 1024.0);
  std::fflush(stdout);
  if (!ok) return false;
  (*out)["idle_cpu"] = cpu;
  (*out)["peak_pss_mb"] = peak_pss / 1024.0;
  return true;
}

// ---- the runs ------------------------------------------------------------------

std::map<std::string, double> ParseRun(const std::string& line) {
  std::map<std::string, double> values;
  std::istringstream in(line.substr(4));
  std::string pair;
  while (in >> pair) {
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) values[pair.substr(0, eq)] = std::atof(pair.c_str() + eq + 1);
  }
  return values;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int RunParent(const Options& options, const char* self) {
  char pattern[] = "/tmp/player-bench-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (!home) return 2;
  const std::string data = std::string(home) + "/data";
  const std::string cache = std::string(home) + "/cache";
  std::printf(
      "movie %s, view %dx%d, %d cold runs, idle %.0f s, %s player made at start-up, "
      "control made %d ms after start-up\n",
      options.movie.c_str(), options.width, options.height, options.runs, options.idle_seconds,
      options.spare ? "a spare" : "no", options.before_ms);
  // The reference runs alternate with ours, so both see the same load of
  // the machine.
  const std::string chromium = options.reference ? FindChromium() : std::string();
  const std::string player_dir = flash::gtk::FindPlayerDirectory();
  ReferenceServer reference_server;
  const bool reference =
      !chromium.empty() && !player_dir.empty() && reference_server.Start(options, player_dir);
  if (options.reference && !reference) {
    std::printf("no reference: %s\n", chromium.empty() ? "chromium is not installed "
                                                         "(bash bench/player_setup.sh)"
                                                       : "its page cannot be served");
  } else if (reference) {
    std::printf("reference: %s --disable-gpu, the same Ruffle files and movie in a plain page\n",
                chromium.c_str());
  }
  std::vector<std::map<std::string, double>> runs;
  std::vector<std::map<std::string, double>> references;
  for (int i = 0; i < options.runs; ++i) {
    if (reference) {
      std::map<std::string, double> values;
      const std::string profile = std::string(home) + "/chromium-" + std::to_string(i);
      if (RunReference(options, chromium, reference_server, profile, &values)) {
        references.push_back(values);
      }
    }
    const std::string command =
        "XDG_DATA_HOME='" + data + "' XDG_CACHE_HOME='" + cache + "' '" + self +
        "' --child --movie '" + options.movie + "' --size " + std::to_string(options.width) + "x" +
        std::to_string(options.height) + " --idle " + std::to_string(options.idle_seconds) +
        " --before " + std::to_string(options.before_ms) + (options.spare ? "" : " --no-spare") +
        " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 2;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
      const std::string line = buffer;
      if (line.rfind("run ", 0) == 0) {
        std::printf("  %s", line.c_str());
        runs.push_back(ParseRun(line));
      }
    }
    pclose(pipe);
  }
  const std::string cache_listing = "du -sh '" + cache + "' 2>/dev/null";
  std::printf("web cache after the runs: ");
  std::fflush(stdout);
  std::system(cache_listing.c_str());
  std::system(("rm -rf '" + std::string(home) + "'").c_str());
  if (runs.empty()) {
    std::printf("player_bench: no run finished\n");
    return 1;
  }
  auto median = [&](const char* key) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.at(key));
    return Median(v);
  };
  const double first_call = median("first_call_ms");
  const double memory = median("total_mb");
  const double peak_pss = median("peak_pss_mb");
  const double cpu = median("idle_cpu");
  auto verdict = [](bool ok) { return ok ? "met   " : "MISSED"; };
  std::printf(
      "medians: ready %.0f ms, first call %.0f ms (start-up CPU %.0f ms), peak memory %.0f MB "
      "(sum of peak resident sets: host %.0f, web %.0f, network %.0f; shared library pages count "
      "in each; proportional set: peak during start-up %.0f MB, after the idle time %.0f MB), "
      "idle CPU %.1f%% (host %.1f%%)\n",
      median("ready_ms"), first_call, median("startup_cpu_ms"), memory, median("host_mb"),
      median("web_mb"), median("network_mb"), peak_pss, median("pss_now_mb"), cpu,
      median("idle_cpu_host"));
  std::printf("  %s first call after load < 1500 ms: %.0f ms\n",
              verdict(first_call >= 0 && first_call < 1500), first_call);
  std::printf("  %s peak memory < 450 MB, sum of peak resident sets: %.0f MB\n",
              verdict(memory < 450), memory);
  std::printf("  %s peak proportional set <= 350 MB: %.0f MB\n", verdict(peak_pss <= 350),
              peak_pss);
  if (options.cpu_limit > 0) {
    std::printf("  %s idle CPU < %.0f%% of a core: %.1f%%\n", verdict(cpu < options.cpu_limit),
                options.cpu_limit, cpu);
  }
  const double minimised = median("minimised_cpu");
  const double hidden = median("hidden_cpu");
  std::printf("  %s minimised: CPU < 3%% of a core: %.1f%%\n", verdict(minimised < 3), minimised);
  std::printf("  %s hidden in the tray: CPU < 3%% of a core: %.1f%%\n", verdict(hidden < 3),
              hidden);
  std::printf(
      "         (both from 3 s after the window went; the first 3 s, while WebKit returns "
      "memory: %.1f%% minimised, %.1f%% hidden)\n",
      median("minimised_settling_cpu"), median("hidden_settling_cpu"));
  const double minimised_ticks = median("minimised_ticks");
  const double hidden_ticks = median("hidden_ticks");
  if (minimised_ticks > 0 || hidden_ticks > 0) {
    // The test movie's timer asks for a call a second.
    std::printf(
        "  %s the movie runs on off screen: its timer called the host %.2f/s minimised, %.2f/s "
        "hidden (1/s asked)\n",
        verdict(minimised_ticks >= 0.8 && hidden_ticks >= 0.8), minimised_ticks, hidden_ticks);
  }
  if (references.empty()) return 0;
  auto reference_median = [&](const char* key) {
    std::vector<double> v;
    for (const auto& r : references) v.push_back(r.at(key));
    return Median(v);
  };
  const double ref_cpu = reference_median("idle_cpu");
  const double ref_pss = reference_median("peak_pss_mb");
  std::printf("  %s idle CPU <= Chromium's: ours %.1f%%, Chromium %.1f%%, ratio %.2f\n",
              verdict(cpu <= ref_cpu), cpu, ref_cpu, ref_cpu > 0 ? cpu / ref_cpu : 0.0);
  std::printf("         peak proportional set: ours %.0f MB, Chromium %.0f MB, ratio %.2f\n",
              peak_pss, ref_pss, ref_pss > 0 ? peak_pss / ref_pss : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--child") {
      options.child = true;
    } else if (arg == "--no-spare") {
      options.spare = false;
    } else if (arg == "--no-reference") {
      options.reference = false;
    } else if (arg == "--cpu-limit" && has_value) {
      options.cpu_limit = std::atof(argv[++i]);
    } else if (arg == "--before" && has_value) {
      options.before_ms = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--movie" && has_value) {
      options.movie = argv[++i];
    } else if (arg == "--size" && has_value) {
      std::sscanf(argv[++i], "%dx%d", &options.width, &options.height);
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--idle" && has_value) {
      options.idle_seconds = std::max(1.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: player_bench [--movie PATH] [--size WxH] [--runs N] [--idle SECONDS] "
                   "[--no-spare] [--before MS] [--no-reference] [--cpu-limit PCT]\n");
      return 2;
    }
  }
  const std::string self = platform::GetExecutablePath();
  return options.child ? RunChild(options)
                       : RunParent(options, self.empty() ? argv[0] : self.c_str());
}
