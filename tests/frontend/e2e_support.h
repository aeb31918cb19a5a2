#pragma once
// What the end-to-end tests of the real program share: files, a temporary
// folder, and pixels of the X screen (the program runs as a
// test_support::ChildProcess). Include it after the project's headers
// (Xlib's macros last).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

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

// A fresh folder under the temporary folder named after `prefix`, removed
// with everything in it at destruction.
using test_support::TempDir;

}  // namespace e2e
