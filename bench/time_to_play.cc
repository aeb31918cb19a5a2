// Time to play, one run: starts a packed launcher (whose settings go
// straight to the game) and reports, in milliseconds from its start,
//   update_ms  the update dialog shown (its window mapped on the X server),
//   game_ms    the game window shown (the next top-level window mapped),
//   call_ms    the game movie's first call to the host (its socket to the
//              launcher's file server opened: the log line
//              "websocket ...: opened"),
//   update_cpu_ms, game_cpu_ms  the CPU time the launcher's main thread
//              (which does all the work up to a window shown) had used
//              when each window was seen mapped: unlike the times from
//              start, these hardly move with the machine's load,
// and, with --memory, the peak proportional memory (PSS) of the launcher
// and its web processes from the game window shown until a second after
// the call. A memory sample walks /proc and reads the tree's smaps: 10-25
// ms of CPU each and the web process's memory-map lock, on two cores about
// 90 ms later first call at a sample every 100 ms; a run that measures
// memory is therefore not one whose times are taken. The launcher runs
// with LAUNCHER_LOG=1; its log goes to --log. It is ended after the run.
//
//   time_to_play --launcher PROGRAM [--log FILE] [--timeout SECONDS] [--memory]
//
// Prints one line: update_ms=.. game_ms=.. call_ms=.. pss_mb=..
// update_cpu_ms=.. game_cpu_ms=.. (-1: not seen or not measured). Exit
// status 0 when the three times were seen.

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process and all its descendants (by parent pid in /proc).
std::set<pid_t> ProcessTree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      all.emplace_back(pid, parent);
    }
    closedir(proc);
  }
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : all)
      if (tree.count(parent) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

// Sum of Pss over the tree, in kB.
long TreePssKb(pid_t root) {
  long total = 0;
  for (pid_t pid : ProcessTree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> value >> unit;
        total += value;
        break;
      }
      std::string rest;
      std::getline(rollup, rest);
    }
  }
  return total;
}

// CPU time used so far by the process's main thread (the first field of
// /proc/PID/schedstat, in nanoseconds), in ms; -1 when unreadable.
double MainThreadCpuMs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long on_cpu_ns = 0;
  if (!(schedstat >> on_cpu_ns)) return -1;
  return static_cast<double>(on_cpu_ns) / 1e6;
}

// A window may be gone by the time its attributes are asked for (a short
// lived one, or a slow run): Xlib's default handler would end the program.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, log_path = "/dev/null";
  int timeout_s = 60;
  bool memory = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--memory") {
      memory = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (arg == "--launcher")
      program = argv[++i];
    else if (arg == "--log")
      log_path = argv[++i];
    else if (arg == "--timeout")
      timeout_s = std::atoi(argv[++i]);
  }
  if (program.empty()) {
    std::fprintf(stderr,
                 "usage: time_to_play --launcher PROGRAM [--log FILE] [--timeout S] [--memory]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "time_to_play: no X display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXError);
  // Top-level windows appear as children of the root (no window manager).
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return 2;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("LAUNCHER_LOG=1");
  env.emplace_back("LAUNCHER_AUTOMATION=ok");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::string arg0 = program;
  char* child_argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, child_argv, envp.data()) != 0) {
    std::fprintf(stderr, "time_to_play: cannot start %s\n", program.c_str());
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_fds[1]);

  std::ofstream log(log_path);
  std::string pending;
  double update_ms = -1, game_ms = -1, call_ms = -1;
  double update_cpu_ms = -1, game_cpu_ms = -1;
  long peak_kb = 0;
  Clock::time_point next_sample = start;
  const int x_fd = ConnectionNumber(display);
  bool log_open = true;
  while (MsSince(start) < timeout_s * 1000.0) {
    if (call_ms >= 0 && MsSince(start) > call_ms + 1000) break;
    // Memory is sampled from the game window on (the peak comes with the
    // player's web processes).
    if (memory && game_ms >= 0 && Clock::now() >= next_sample) {
      peak_kb = std::max(peak_kb, TreePssKb(pid));
      next_sample = Clock::now() + std::chrono::milliseconds(100);
    }
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {log_open ? pipe_fds[0] : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(display, event.xmap.window, &a))
        log << static_cast<long>(MsSince(start)) << " (mapped " << a.width << "x" << a.height
            << ")\n";
      if (update_ms < 0) {
        update_ms = MsSince(start);
        update_cpu_ms = MainThreadCpuMs(pid);
      } else if (game_ms < 0) {
        game_ms = MsSince(start);
        game_cpu_ms = MainThreadCpuMs(pid);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) {
        log_open = false;
        continue;
      }
      const double at = MsSince(start);
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        log << static_cast<long>(at) << " " << line << "\n";
        if (call_ms < 0 && line.find("websocket ") != std::string::npos &&
            line.find(": opened") != std::string::npos) {
          call_ms = at;
        }
      }
    }
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(display);
  std::printf(
      "update_ms=%.0f game_ms=%.0f call_ms=%.0f pss_mb=%.0f update_cpu_ms=%.0f game_cpu_ms=%.0f\n",
      update_ms, game_ms, call_ms, memory ? peak_kb / 1024.0 : -1.0, update_cpu_ms, game_cpu_ms);
  return update_ms >= 0 && game_ms >= 0 && call_ms >= 0 ? 0 : 1;
}
