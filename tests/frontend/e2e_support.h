#pragma once
// What the end-to-end tests of the real program share: files, a child
// process with its output in a file, a temporary folder, and pixels of the
// X screen. Include it after the project's headers (Xlib's macros last).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/bitmap.h"

extern char** environ;

namespace e2e {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline platform::CBitmap LoadPng(const std::string& path) {
  const std::string bytes = ReadFile(path);
  platform::CBitmap b;
  b.LoadPng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return b;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

inline Rgb Of(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

// A rectangle of the screen; At() takes coordinates inside it.
class ScreenShot {
 public:
  ScreenShot(Display* display, int x0, int y0, int w, int h) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!image) return;
    pixels_.Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels_.SetPixel(x, y, 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu));
    pixels_.MarkDirty();
    XDestroyImage(image);
  }
  bool ok() const { return !pixels_.IsNull(); }
  int width() const { return pixels_.Width(); }
  int height() const { return pixels_.Height(); }
  Rgb At(int x, int y) const { return Of(pixels_.GetPixel(x, y)); }
  bool Save(const std::string& path) const {
    return ok() &&
           cairo_surface_write_to_png(pixels_.surface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
  }

 private:
  platform::CBitmap pixels_;
};

// A program started with extra environment, its standard output and error
// going to one file; killed when still running at destruction.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Start(const std::string& program, const std::vector<std::string>& env_add,
             const std::string& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_add.begin(), env_add.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  // The exit status, or nullopt when it has not ended within `seconds`.
  std::optional<int> Wait(int seconds) {
    for (int i = 0; i <= seconds * 10; ++i) {
      int status = 0;
      if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (i < seconds * 10) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// A fresh folder under /tmp named after `prefix`, removed with everything in
// it at destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace e2e
